#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace kv {

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config. A folder whose name is not
// UTF-8 is still that folder, whatever its bytes: it is created if missing and given as a path
// under /proc/self/fd that leads to it.
QString ConfigFolder();

// A file or folder named by the system's bytes (a command-line argument, an environment value)
// as a path Qt's file classes reach that very file by. Qt spells file names as UTF-8 text, so a
// name that is not UTF-8 would come back as a look-alike; such a name is given as a link, in a
// private folder removed at the end, that points to it (keeping the name's suffix, which may
// tell a file's format). The durable writer follows the link to the name it points to.
QString PathFromBytes(const QByteArray& bytes);

// The settings file name, kept in the configuration folder.
inline const QString SettingsFileName = QStringLiteral("DK5510.ini");

// A file name without a folder means the configuration folder; a path is taken as it is.
QString ProfilePath(const QString& fileName);

// Reads a key the way every setting is read: a value of at most 60 characters, cut at the first
// ";" (and then trimmed); an absent or empty key gives the default, which is then written into
// the file (with WriteIniValue) unless it is empty. A read that fails counts as an absent key.
QString ReadIniValue(const QString& section, const QString& key, const QString& defaultValue, const QString& fileName);

// Writes one setting. A write that fails leaves the file as it was and is passed, with its
// reason, to the settings failure handler.
bool WriteIniValue(const QString& section, const QString& key, const QString& value, const QString& fileName);
// Writes several keys of one section in one go: all of them are saved or none is.
bool WriteIniValues(const QString& section, const QList<std::pair<QString, QString>>& values, const QString& fileName);

// Who hears of a setting that could not be saved, with the reason ("No space left on device").
// The program installs one that tells the user; with none, failures go unheard. An empty
// function removes it.
void SetSettingsFailureHandler(std::function<void(const QString& reason)> handler);

class ProfileDocument;
// The same read from a document already loaded: at most 60 characters, cut at the first ";" and
// then trimmed; an absent or empty key gives an empty text. Writes nothing.
QString IniValue(const ProfileDocument& doc, const QString& section, const QString& key);

// "True"/"False" in any letter case, or a number (0 is false). Anything else cannot be converted.
bool ParseBoolean(const QString& text, bool* ok);

} // namespace kv
