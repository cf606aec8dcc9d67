#include "ProgValues.h"

namespace kv::cli {

namespace {

constexpr std::uint64_t LastSerial = 0xFFFFFFFFFFFFull; // 48 bits

} // namespace

std::optional<std::uint64_t> ParseSerial(const QString& text) {
    bool ok = false;
    const QString t = text.trimmed();
    const qulonglong value =
        t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16) : t.toULongLong(&ok, 10);
    if (!ok || value > LastSerial)
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> ParseByte(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool ok = false;
    const uint value = t.toUInt(&ok, 16);
    if (!ok || t.isEmpty() || t.size() > 2 || value > 0xFF)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

QString SerialText(std::uint64_t serial) {
    return QStringLiteral("%1 (0x%2)")
        .arg(serial)
        .arg(serial, 12, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QLatin1String("0X"), QLatin1String("0x"));
}

} // namespace kv::cli
