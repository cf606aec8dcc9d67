#pragma once

#include "ChipProtocol.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace kv {

// A chip's ROM ID in bus order: family code first, the 48-bit serial number least significant
// byte first, the CRC-8 of the first seven bytes last. The tool shows it the other way round
// (see RomIdText).
using RomId = std::array<std::uint8_t, protocol::RomIdSize>;

// How a ROM ID is written: always CRC byte first and family code last, as the tool shows it.
enum class RomIdLayout {
    Window, // "E2 00 00 01 23 45 67 09 ": each byte followed by a blank (the ROM CMD page, Search ID)
    Spaced, // "E2 00 00 01 23 45 67 09": blanks between the bytes (the bench file)
    Digits, // "E200000123456709" (the programmer)
};
QString RomIdText(const RomId& id, RomIdLayout layout = RomIdLayout::Window);

// How strictly ParseRomId reads a text.
enum class RomIdCheck {
    Crc,          // 16 hexadecimal digits (blanks, ":" and "-" between them allowed), the last
                  // byte the CRC-8 of the others
    DigitsOnly,   // the same 16 digits, any CRC byte (a blank or partly programmed ID ROM)
    LeadingDigits // as typed for Select Device, blanks already removed: each pair of characters
                  // read by its leading hexadecimal digits, 0 for a missing pair or one that
                  // starts with another character; never fails
};
// The ROM ID a text shows (CRC byte first); nothing, with *error saying why, when it is not one.
std::optional<RomId> ParseRomId(const QString& text, QString* error, RomIdCheck check = RomIdCheck::Crc);

// True for an ID ROM never programmed: every byte still FF.
bool IsBlankRomId(const RomId& id);

} // namespace kv
