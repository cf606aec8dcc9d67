#pragma once

#include <QString>

#include <cstdint>

namespace kv {

// One step of the single-wire bus CRC-8 (x^8 + x^5 + x^4 + 1, least significant bit first):
// folds one data byte into the running value.
std::uint8_t Crc8Step(std::uint8_t data, std::uint8_t crc);

// The CRC-8 of a run of bytes, starting from 0.
template <typename Range> std::uint8_t Crc8(const Range& bytes) {
    std::uint8_t crc = 0;
    for (auto b : bytes)
        crc = Crc8Step(static_cast<std::uint8_t>(b), crc);
    return crc;
}

// A value as upper-case hexadecimal, at least two digits: 5 -> "05", 171 -> "AB".
QString Hex2(int value);
// Sixteen uppercase hex digits, e.g. "00000000000000A5".
QString Hex16(std::uint64_t value);

// Marker returned by ValidateHexByte for a text that is not a hexadecimal byte.
inline constexpr int InvalidHexByte = 999;

// The value of a text of one to three hexadecimal digits that is at most 0xFF, or 999.
int ValidateHexByte(const QString& text);

// The value of a text read by its leading hexadecimal digits, either case: "1G" -> 1, "" -> 0,
// "zz" -> 0, " 5" -> 0 (a text that starts with anything else reads as 0, the same everywhere).
// Values beyond 32 bits saturate at 0xFFFFFFFF.
std::uint32_t HexLeadingValue(const QString& text);

} // namespace kv
