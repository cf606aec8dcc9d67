/*
 * Parses and formats the values the command line gives, and finds where the production log lives.
 * File names are kept as their bytes through PathFromBytes, while free text is decoded as the
 * system's text. LogLocation creates the default data folder, as bytes, before naming the SQLite
 * file in it.
 */
#include "ProgValues.h"

#include "ProductionLog.h"
#include "SettingsFile.h"

#include <QFile>

#include <sys/stat.h>

namespace kv::cli {

namespace {

// The largest serial number of 48 bits.
constexpr std::uint64_t LastSerial = 0xFFFFFFFFFFFFull; // 48 bits
const QByteArray SqlitePrefix = QByteArrayLiteral("sqlite:");

// Creates the folder named by these bytes and those above it.
void MakeFolders(const QByteArray& bytes) {
    // The search starts at index 1, so the leading '/' of an absolute path is not taken as a
    // folder. Each ancestor is made in turn and mkdir errors, such as an existing folder, are
    // ignored. "/a/b/c" makes "/a", "/a/b", then "/a/b/c".
    for (qsizetype slash = bytes.indexOf('/', 1); slash >= 0; slash = bytes.indexOf('/', slash + 1))
        ::mkdir(bytes.left(slash).constData(), 0777);
    ::mkdir(bytes.constData(), 0777);
}

} // namespace

std::optional<std::uint64_t> ParseSerial(const QString& text) {
    bool ok = false;
    const QString t = text.trimmed();
    // A "0x" prefix reads the rest as hex, where "0x" alone fails as empty text; anything else is
    // read as decimal. Values over 48 bits are refused below.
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
    // Empty text and more than two digits are refused, so "0FF" fails even though its value is
    // 255.
    if (!ok || t.isEmpty() || t.size() > 2 || value > 0xFF)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

QString SerialHex(std::uint64_t serial) {
    // Twelve hex digits cover 48 bits. Only the digits are uppercased, so 123 gives
    // "0x00000000007B".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(serial, 12, 16, QLatin1Char('0')).toUpper();
}

QString SerialText(std::uint64_t serial) {
    // The decimal value first, then the hex form in brackets.
    return QStringLiteral("%1 (%2)").arg(serial).arg(SerialHex(serial));
}

QString FileArgument(const std::string& bytes) {
    return PathFromBytes(QByteArray::fromStdString(bytes));
}

QString FileNameText(const std::string& bytes, bool output) {
    if (bytes == StandardStream)
        return output ? QStringLiteral("standard output") : QStringLiteral("standard input");
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

QString TextArgument(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// Other_Control covers C0, DEL and C1, so a tab gives "U+0009"; the digits are padded to at least
// four.
std::optional<QString> ControlCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("U+") +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return std::nullopt;
}

QString LogLocation(const std::string& db) {
    const QByteArray given = QByteArray::fromStdString(db);
    // After a sqlite: prefix, the path keeps its bytes while the prefix stays as text.
    if (given.startsWith(SqlitePrefix))
        return QString::fromLatin1(SqlitePrefix) + PathFromBytes(given.mid(SqlitePrefix.size()));
    // Any other --db is decoded as system text.
    if (!given.isEmpty())
        return TextArgument(db);
    QByteArray data = qgetenv("XDG_DATA_HOME");
    if (data.isEmpty()) {
        const QByteArray home = qgetenv("HOME");
        // With neither variable set, the log's own default location is used.
        if (home.isEmpty())
            return ProductionLog::defaultLocation();
        data = home + "/.local/share";
    }
    // Made by its bytes first: a link to a folder that does not exist yet leads nowhere.
    MakeFolders(data);
    // The data folder as bytes, then the application's folder and file name under it.
    return QString::fromLatin1(SqlitePrefix) + PathFromBytes(data) + QStringLiteral("/kv5510/production.sqlite");
}

} // namespace kv::cli
