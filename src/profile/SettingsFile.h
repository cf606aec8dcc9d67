#pragma once

#include <QString>

namespace kv {

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
QString ConfigFolder();

// The settings file name, kept in the configuration folder.
inline const QString SettingsFileName = QStringLiteral("DK5510.ini");
// The simulated bench, beside the settings file.
inline const QString BenchFileName = QStringLiteral("DK5510bench.ini");

// A file name without a folder means the configuration folder; a path is taken as it is.
QString ProfilePath(const QString& fileName);

// Reads a key the way every setting is read: a value of at most 60 characters, cut at the first
// ";" (and then trimmed); an absent or empty key gives the default, which is then written into
// the file unless it is empty. Failures count as an absent key and writes fail silently.
QString ReadIniValue(const QString& section, const QString& key, const QString& defaultValue, const QString& fileName);

class ProfileDocument;
// The same read from a document already loaded: at most 60 characters, cut at the first ";" and
// then trimmed; an absent or empty key gives an empty text. Writes nothing.
QString IniValue(const ProfileDocument& doc, const QString& section, const QString& key);

// "True"/"False" in any letter case, or a number (0 is false). Anything else cannot be converted.
bool ParseBoolean(const QString& text, bool* ok);

} // namespace kv
