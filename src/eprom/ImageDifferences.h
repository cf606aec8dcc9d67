#pragma once

#include "ChipImage.h"

#include <QString>

#include <vector>

namespace kv {

// The status bytes that may be programmed: the page write protection (00) and the four
// redirection bytes (01 to 04). Bytes 05 to 07 are the chip's own and are not compared.
inline constexpr int ProgrammableStatusBytes = 5;

// One address where two images differ.
struct ByteDifference {
    enum class Area { Data, Status };
    Area area = Area::Data;
    int address = 0;
    std::uint8_t chip = 0xFF;
    std::uint8_t image = 0xFF;
    QString reason; // for a conflict: why the chip cannot take the image's byte
};

// "data 0x1A" or "status 0x03".
QString AddressText(const ByteDifference& difference);

// Every data address, and status address 00 to 04 when both images have status bytes, where the
// chip and the image differ; only the addresses the image holds (see ChipImage::held): the chip's
// bytes elsewhere are left as they are.
std::vector<ByteDifference> Differences(const ChipImage& chip, const ChipImage& image);
// Every address whose image byte the chip cannot take: a bit would have to go from 0 to 1, or the
// byte lies in a page the chip has write-protected.
std::vector<ByteDifference> Conflicts(const ChipImage& chip, const ChipImage& image);
// How many bytes programming the image over the chip changes.
int ChangedBytes(const ChipImage& chip, const ChipImage& image);

} // namespace kv
