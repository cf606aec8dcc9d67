#include "SettingsFile.h"

#include "ProfileDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cmath>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kv {

namespace {

#ifdef Q_OS_LINUX
bool sameFolder(int fd, const QByteArray& bytes) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(bytes.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Creates the folder and those above it, as QDir::mkpath does for names Qt can spell.
void makeFolders(const QByteArray& bytes) {
    for (qsizetype slash = bytes.indexOf('/', 1); slash >= 0; slash = bytes.indexOf('/', slash + 1))
        ::mkdir(bytes.left(slash).constData(), 0777);
    ::mkdir(bytes.constData(), 0777);
}
#endif

// The folder named by these bytes, as a path Qt's file classes reach it by. Qt keeps file names
// as text and hands them to the system as UTF-8, so a name whose bytes are not UTF-8 would come
// back with its odd bytes replaced: another folder, created and used without a word. Such a
// folder is opened by its bytes instead and reached through its descriptor's entry in
// /proc/self/fd, which the kernel resolves to that very folder.
QString folderPath(const QByteArray& bytes) {
    QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) == bytes)
        return text;
#ifdef Q_OS_LINUX
    // Process-wide and held open for the life of the program: a path given out earlier must go
    // on naming the folder it named, so a descriptor is never closed and its number never reused.
    static QMutex mutex;
    static QHash<QByteArray, int> held;
    const QMutexLocker lock(&mutex);
    int fd = held.value(bytes, -1);
    if (fd < 0 || !sameFolder(fd, bytes)) {
        makeFolders(bytes);
        fd = ::open(bytes.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            held.insert(bytes, fd);
    }
    // A folder that cannot be made or opened gets a path no one can create: reads find nothing
    // and writes fail, as in any folder the user cannot write to.
    return QStringLiteral("/proc/self/fd/%1").arg(fd >= 0 ? QString::number(fd) : QStringLiteral("none"));
#else
    return text;
#endif
}

#ifdef Q_OS_UNIX
// The links PathFromBytes hands out, in a folder of this process's own; removed, links only and
// never what they point to, when the program ends.
class StandInLinks {
public:
    ~StandInLinks() {
        for (const QByteArray& link : std::as_const(m_links))
            ::unlink(link.constData());
        if (!m_folder.isEmpty())
            ::rmdir(m_folder.constData());
    }

    QString linkTo(const QByteArray& target, const QByteArray& suffix) {
        const QMutexLocker lock(&m_mutex);
        if (const auto known = m_links.constFind(target); known != m_links.constEnd())
            return QFile::decodeName(*known);
        if (m_folder.isEmpty()) {
            QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/kv5510-names-XXXXXX";
            if (!::mkdtemp(pattern.data()))
                return NoPath;
            m_folder = pattern;
        }
        const QByteArray link = m_folder + '/' + QByteArray::number(m_links.size() + 1) + suffix;
        if (::symlink(target.constData(), link.constData()) != 0)
            return NoPath;
        m_links.insert(target, link);
        return QFile::decodeName(link);
    }

private:
    // A path no one can create: reads find nothing and writes fail.
    inline static const QString NoPath = QStringLiteral("/proc/self/fd/none/name");
    QMutex m_mutex;
    QByteArray m_folder;
    QHash<QByteArray, QByteArray> m_links;
};
#endif

} // namespace

QString PathFromBytes(const QByteArray& bytes) {
    QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) == bytes)
        return text;
#ifdef Q_OS_UNIX
    // The link lives elsewhere: it must point to the name from the root.
    QByteArray target = bytes;
    if (!target.startsWith('/')) {
        if (char* cwd = ::getcwd(nullptr, 0)) {
            target = QByteArray(cwd) + '/' + target;
            std::free(cwd);
        }
    }
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    QByteArray suffix = dot > 0 ? name.mid(dot) : QByteArray();
    if (QFile::encodeName(QFile::decodeName(suffix)) != suffix)
        suffix.clear();
    static StandInLinks links;
    return links.linkTo(target, suffix);
#else
    return text;
#endif
}

QString ConfigFolder() {
    // The bytes the environment holds: qEnvironmentVariable() would replace those that are not
    // UTF-8.
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return folderPath(xdg);
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty())
        return QDir::home().filePath(QStringLiteral(".config"));
    if (!home.endsWith('/'))
        home += '/';
    return folderPath(home + ".config");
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
    // A settings file the tool cannot read, one over the size limit included, reads as absent
    // keys; the write of the default then fails in the same way, so the user's file is never
    // replaced by one holding only the defaults.
    const QString path = ProfilePath(fileName);
    const QString value = GetProfileString(section, key, QString(), path);
    if (!value.isEmpty())
        return cutValue(value);
    if (!defaultValue.isEmpty())
        WriteIniValue(section, key, defaultValue, fileName);
    return defaultValue;
}

namespace {

std::function<void(const QString&)>& failureHandler() {
    // Process-wide: settings are written through free functions from anywhere in the program,
    // and the one handler the program installs tells the user of every failure.
    static std::function<void(const QString&)> handler;
    return handler;
}

} // namespace

void SetSettingsFailureHandler(std::function<void(const QString& reason)> handler) {
    failureHandler() = std::move(handler);
}

bool WriteIniValue(const QString& section, const QString& key, const QString& value, const QString& fileName) {
    return WriteIniValues(section, {{key, value}}, fileName);
}

bool WriteIniValues(const QString& section, const QList<std::pair<QString, QString>>& values, const QString& fileName) {
    const QString path = ProfilePath(fileName);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString reason;
    ProfileDocument doc;
    if (doc.load(path)) {
        for (const auto& [key, value] : values)
            doc.setValue(section, key, value);
        if (doc.save(path, &reason))
            return true;
    } else {
        // Writing the keys into an empty document would throw every other line away.
        reason = QStringLiteral("the file could not be read, so it was left as it is");
    }
    if (failureHandler())
        failureHandler()(reason);
    return false;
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
