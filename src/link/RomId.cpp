/*
 * Converts ROM IDs to and from text. RomIdText writes the bytes from last to first in one of three
 * layouts. ParseRomId removes separators, checks for exactly 16 hexadecimal digits and rebuilds
 * the bytes through FromLeadingDigits, with an optional CRC-8 check. IsBlankRomId recognises an
 * unprogrammed ID.
 */
#include "RomId.h"

#include "HexText.h"

#include <algorithm>
#include <span>

namespace kv {

QString RomIdText(const RomId& id, RomIdLayout layout) {
    QString text;
    text.reserve(3 * qsizetype(id.size()));
    // k counts down from the size to 1 and reads byte k - 1, so the CRC byte comes out first and
    // the family code last; starting at 1 keeps the unsigned counter from wrapping below zero.
    for (auto k = id.size(); k >= 1; --k) {
        if (layout == RomIdLayout::Spaced && k != id.size())
            text += QLatin1Char(' ');
        text += Hex2(id[k - 1]);
        if (layout == RomIdLayout::Window)
            text += QLatin1Char(' ');
    }
    return text;
}

namespace {

RomId FromLeadingDigits(const QString& digits) {
    RomId id{};
    // Character pair k fills byte RomIdSize - 1 - k, undoing RomIdText's order: in
    // "E200000123456709" the first pair, E2, lands in id.back(), the CRC slot.
    for (int k = 0; k < protocol::RomIdSize; ++k)
        id[protocol::RomIdSize - 1 - k] = static_cast<std::uint8_t>(HexLeadingValue(digits.mid(2 * qsizetype(k), 2)));
    return id;
}

} // namespace

std::optional<RomId> ParseRomId(const QString& text, QString* error, RomIdCheck check) {
    if (check == RomIdCheck::LeadingDigits)
        return FromLeadingDigits(text);
    QString digits;
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char(':') && c != QLatin1Char('-'))
            digits += c;
    const auto isHex = [](QChar c) {
        return c.isDigit() || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F'));
    };
    if (digits.size() != 2 * qsizetype(protocol::RomIdSize) || !std::all_of(digits.begin(), digits.end(), isHex)) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a ROM ID: give its 16 hexadecimal digits as `search` prints them")
                         .arg(text);
        return std::nullopt;
    }
    const RomId id = FromLeadingDigits(digits);
    // The CRC is computed even for DigitsOnly, where a mismatch is let through.
    const std::uint8_t crc = Crc8(std::span(id.data(), id.size() - 1));
    if (check == RomIdCheck::Crc && crc != id.back()) {
        if (error)
            *error = QStringLiteral("ROM ID %1 fails its CRC-8 check (its first byte would be %2): check the digits")
                         .arg(RomIdText(id, RomIdLayout::Digits), Hex2(crc));
        return std::nullopt;
    }
    return id;
}

bool IsBlankRomId(const RomId& id) {
    return std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0xFF; });
}

} // namespace kv
