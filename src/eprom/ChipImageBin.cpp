// The raw image file: the 128 data bytes, then optionally the 8 status bytes.
#include "ChipImageFormats.h"

#include <algorithm>

namespace kv::chipimage {

// Only two sizes are taken. A larger file is checked first so that it gets its own message; any
// other size then fails the second test. For example, 128 bytes give an image without status
// bytes, 136 give one with them, and 130 are refused.
std::optional<ChipImage> decodeBin(const QByteArray& bytes, const Failure& fail) {
    const auto size = bytes.size();
    if (size > ImageSize)
        return fail(0, QStringLiteral("it holds %1 bytes, larger than the chip's %2 data bytes (%3 with status bytes)")
                           .arg(size)
                           .arg(DataSize)
                           .arg(ImageSize));
    if (size != DataSize && size != ImageSize)
        return fail(0, QStringLiteral("it holds %1 bytes; an image holds the chip's %2 data bytes (%3 with status "
                                      "bytes)")
                           .arg(size)
                           .arg(DataSize)
                           .arg(ImageSize));
    ChipImage image;
    // By this point the size is DataSize or ImageSize, so the first DataSize bytes are present to
    // copy.
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()), DataSize, image.data.begin());
    // The trailing StatusSize bytes exist only in the full-size file, so status stays empty for a
    // 128-byte one.
    if (size == ImageSize) {
        StatusBytes status{};
        std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + DataSize, StatusSize, status.begin());
        image.status = status;
    }
    return image;
}

// The held bits are not consulted: every data byte is written, then the status bytes when present,
// for 128 or 136 bytes in all.
QByteArray encodeBin(const ChipImage& image) {
    QByteArray out(reinterpret_cast<const char*>(image.data.data()), DataSize);
    if (image.status)
        out.append(reinterpret_cast<const char*>(image.status->data()), StatusSize);
    return out;
}

} // namespace kv::chipimage
