#include "SettingsFile.h"

#include "ProfileDocument.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace kv {

QString ConfigFolder() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return xdg;
    return QDir::home().filePath(QStringLiteral(".config"));
}

QString ProfilePath(const QString& fileName) {
    if (fileName.contains(QLatin1Char('/')))
        return fileName;
    return QDir(ConfigFolder()).filePath(fileName);
}

static QString cutValue(QString value) {
    value = value.left(60);
    const auto semi = value.indexOf(QLatin1Char(';'));
    if (semi >= 0)
        value = value.left(semi).trimmed();
    return value;
}

QString IniValue(const ProfileDocument& doc, const QString& section, const QString& key) {
    return cutValue(doc.value(section, key, QString()));
}

QString ReadIniValue(const QString& section, const QString& key, const QString& defaultValue, const QString& fileName) {
    const QString path = ProfilePath(fileName);
    const QString value = GetProfileString(section, key, QString(), path);
    if (!value.isEmpty())
        return cutValue(value);
    if (!defaultValue.isEmpty()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        WriteProfileString(section, key, defaultValue, path);
    }
    return defaultValue;
}

bool ParseBoolean(const QString& text, bool* ok) {
    const QString t = text.trimmed();
    *ok = true;
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool isNumber = false;
    const double number = t.toDouble(&isNumber);
    // "nan", "inf" and "-inf" convert but are words, not numbers: text like any other.
    if (isNumber && std::isfinite(number))
        return number != 0;
    *ok = false;
    return false;
}

} // namespace kv
