#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kv::cli {

// The values the command line gives as text: serial numbers and bytes.

// A serial number, decimal or 0x hex, 0 to 2^48 - 1; nothing otherwise.
std::optional<std::uint64_t> ParseSerial(const QString& text);
// One byte as one or two hex digits, with or without 0x; nothing otherwise.
std::optional<std::uint8_t> ParseByte(const QString& text);
// "4660 (0x000000001234)".
QString SerialText(std::uint64_t serial);

} // namespace kv::cli
