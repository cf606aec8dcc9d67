/*
 * Formats values as upper-case hex, parses short hex texts, and computes the bus CRC-8 one byte at
 * a time.
 */
#include "HexText.h"

namespace kv {

std::uint8_t Crc8Step(std::uint8_t data, std::uint8_t crc) {
    // There are eight rounds, least significant bit first. The feedback is the low bit of data xor
    // crc. When it is set, the constant is folded in before the shift, and the feedback then
    // enters at the top bit.
    for (int i = 0; i < 8; ++i) {
        const unsigned feedback = (data ^ crc) & 1u;
        if (feedback)
            crc ^= 0x18;
        crc = static_cast<std::uint8_t>(((crc >> 1) | (feedback << 7)) & 0xFF);
        data >>= 1;
    }
    return crc;
}

QString Hex16(std::uint64_t value) {
    return QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0')).toUpper();
}

QString Hex2(int value) {
    // Values above 0xFF give more than two digits, so 300 gives "12C".
    QString s = QString::number(static_cast<unsigned>(value), 16).toUpper();
    if (s.size() == 1)
        s.prepend(QLatin1Char('0'));
    return s;
}

static int hexDigit(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    return -1;
}

int ValidateHexByte(const QString& text) {
    // Three digits are allowed so that leading zeros pass: "0FF" gives 255, while "100" fails the
    // range check and gives 999.
    if (text.isEmpty() || text.size() > 3)
        return InvalidHexByte;
    int value = 0;
    for (QChar c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return InvalidHexByte;
        value = value * 16 + d;
    }
    return value > 0xFF ? InvalidHexByte : value;
}

std::uint32_t HexLeadingValue(const QString& text) {
    std::uint64_t value = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            break;
        value = value * 16 + static_cast<unsigned>(d);
        // The running value is 64-bit, so it cannot overflow before this check saturates it.
        if (value > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace kv
