/*
 * Compares a chip's read image with an image to be programmed into it. Differences collects each
 * address the image holds where the two bytes disagree. Conflicts keeps only the differences the
 * chip cannot take and records the reason, and ChangedBytes counts all the differences.
 */
#include "ImageDifferences.h"

#include "HexText.h"

namespace kv {

using protocol::MemorySize;
using protocol::PageSize;
using Area = ByteDifference::Area;

namespace {

// A clear bit n in status byte 0 marks page n as protected, so 0xFD protects page 1 only. When no
// status bytes were read, no page counts as protected.
bool PageProtected(const ChipImage& chip, int page) {
    return chip.status && !(((*chip.status)[0] >> page) & 1u);
}

} // namespace

QString AddressText(const ByteDifference& difference) {
    return QStringLiteral("%1 0x%2").arg(
        difference.area == Area::Data ? QStringLiteral("data") : QStringLiteral("status"), Hex2(difference.address));
}

std::vector<ByteDifference> Differences(const ChipImage& chip, const ChipImage& image) {
    std::vector<ByteDifference> out;
    for (int a = 0; a < MemorySize; ++a)
        if (image.holdsData(a) && chip.data[a] != image.data[a])
            out.push_back({Area::Data, a, chip.data[a], image.data[a], {}});
    if (image.status && chip.status)
        for (int a = 0; a < ProgrammableStatusBytes; ++a)
            if (image.holdsStatus(a) && (*chip.status)[a] != (*image.status)[a])
                out.push_back({Area::Status, a, (*chip.status)[a], (*image.status)[a], {}});
    return out;
}

std::vector<ByteDifference> Conflicts(const ChipImage& chip, const ChipImage& image) {
    std::vector<ByteDifference> out;
    for (auto difference : Differences(chip, image)) {
        // These are the bits the image sets that the chip has clear: chip 0x0F and image 0x1F give
        // 0x10. A byte that only clears bits is a conflict only in a protected data page.
        const std::uint8_t raise = difference.image & ~difference.chip;
        if (raise) {
            difference.reason = QStringLiteral("bits %1 would have to go from 0 to 1").arg(Hex2(raise));
        } else if (difference.area == Area::Data && PageProtected(chip, difference.address / PageSize)) {
            difference.reason = QStringLiteral("page %1 is write-protected").arg(difference.address / PageSize);
        } else {
            continue;
        }
        out.push_back(difference);
    }
    return out;
}

int ChangedBytes(const ChipImage& chip, const ChipImage& image) {
    return int(Differences(chip, image).size());
}

} // namespace kv
