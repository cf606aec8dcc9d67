// The chip image files (.epr, .bin, Intel HEX, JSON) on arbitrary bytes: the first byte picks the
// format, the rest is the file. A refusal says why; an image that decodes is written again in the
// same format and reads back the same.
#include "ChipImage.h"
#include "FuzzSupport.h"

using namespace kv;
using namespace kv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    static constexpr ImageFormat Formats[] = {ImageFormat::Epr, ImageFormat::Bin, ImageFormat::Hex, ImageFormat::Json};
    const ImageFormat format = Formats[data[0] % 4];
    const QString name = QStringLiteral("input");

    ImageFileError error;
    const auto image = DecodeChipImage(Bytes(data + 1, size - 1), format, name, &error);
    if (!image) {
        KV_FUZZ_CHECK(!error.message.isEmpty() && error.file == name && error.line >= 0, "a refusal says why");
        // The key walk follows every object Qt's parser takes.
        KV_FUZZ_CHECK(!error.message.contains(QLatin1String("cannot be told apart")), "JSON keys are found");
        return 0;
    }
    KV_FUZZ_CHECK(image->romId.isEmpty() || format == ImageFormat::Json, "only JSON carries a ROM ID");

    const auto again = DecodeChipImage(EncodeChipImage(*image, format), format, name, &error);
    KV_FUZZ_CHECK(again.has_value(), "an encoded image decodes");
    KV_FUZZ_CHECK(*again == *image, "an encoded image reads back the same");
    return 0;
}
