#include "DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

// Process-wide: every writer reaches the disk through the free functions below, and a test puts
// its failing calls in their way here (SetFileSystemCalls) without threading them through.
FileSystemCalls systemCalls;
FileSystemCalls* currentCalls = &systemCalls;

const QByteArray TemporaryMark = QByteArrayLiteral(".kvtmp-");
constexpr int RandomLength = 6;
// Keeps ".<name>.kvtmp-<pid>-XXXXXX" within the 255 bytes a file name may have.
constexpr int MaxBaseLength = 200;
constexpr int MaxPidDigits = 10;
// A temporary from before the names carried the writer's process id is taken for a dead writer's
// once it has not changed for this long: no save takes minutes.
constexpr time_t UnnamedWriterAge = time_t(10) * 60;

QByteArray temporaryPrefix(const QString& fileName) {
    return '.' + QFile::encodeName(fileName).left(MaxBaseLength) + TemporaryMark;
}

bool isNameLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// What the name of one of our temporaries says: where its ".kvtmp-" mark ends, and its writer's
// process id (0 for a name from before the names carried one).
struct TemporaryName {
    qsizetype prefixLength;
    pid_t writer;
};

// Reads ".<name>.kvtmp-<pid>-XXXXXX", or the older ".<name>.kvtmp-XXXXXX"; nothing else.
std::optional<TemporaryName> parseTemporaryName(const QByteArray& name) {
    const qsizetype size = name.size();
    const qsizetype random = size - RandomLength;
    if (random < 1 || name[0] != '.')
        return std::nullopt;
    for (qsizetype i = random; i < size; ++i)
        if (!isNameLetter(name[i]))
            return std::nullopt;
    qsizetype markEnd = random;
    pid_t writer = 0;
    if (random >= 2 && name[random - 1] == '-' && name[random - 2] >= '0' && name[random - 2] <= '9') {
        qsizetype digits = random - 1;
        while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
            --digits;
        const QByteArray number = name.mid(digits, random - 1 - digits);
        bool ok = false;
        const qlonglong pid = number.toLongLong(&ok);
        if (!ok || number.size() > MaxPidDigits || number[0] == '0' || pid <= 0 || pid > INT_MAX)
            return std::nullopt;
        markEnd = digits;
        writer = pid_t(pid);
    }
    const qsizetype base = markEnd - TemporaryMark.size() - 1;
    if (base < 1 || base > MaxBaseLength ||
        name.mid(markEnd - TemporaryMark.size(), TemporaryMark.size()) != TemporaryMark)
        return std::nullopt;
    return TemporaryName{markEnd, writer};
}

// kill(pid, 0) asks without sending: a process of another user answers "not permitted".
bool processAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

QByteArray randomSuffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out;
    for (int i = 0; i < RandomLength; ++i)
        out += letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
    return out;
}

bool failed(QString* error, int errorNumber) {
    if (error)
        *error = qt_error_string(errorNumber);
    return false;
}

// A link is replaced by nothing: the file it leads to is the one to write. Resolved as the
// system's bytes: a link may lead to a name that is not UTF-8, which no text names (the stand-in
// links of PathFromBytes do just that).
QByteArray writeTarget(const QString& path) {
    QByteArray link = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    struct stat st {};
    if (::lstat(link.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return link;
    if (char* resolved = ::realpath(link.constData(), nullptr)) {
        QByteArray target(resolved);
        std::free(resolved);
        return target;
    }
    // A link to a file not made yet: where it points, from the link's folder.
    QByteArray target(PATH_MAX, '\0');
    const ssize_t size = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (size <= 0)
        return link;
    target.truncate(size);
    return target.startsWith('/') ? target : link.left(link.lastIndexOf('/') + 1) + target;
}

bool writeAll(FileSystemCalls& fs, int fd, const QByteArray& bytes, int* errorNumber) {
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = fs.write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A regular file that takes nothing without saying why is out of room.
            *errorNumber = n < 0 ? errno : ENOSPC;
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

int syncRetrying(FileSystemCalls& fs, int fd) {
    int result;
    do
        result = fs.fsync(fd);
    while (result != 0 && errno == EINTR);
    return result;
}

// Where the last whole record of the file open at fd ends: just after its last line feed, 0 when
// it has none. Reads backwards from size in blocks: a long file whose last line is short costs one.
bool wholeRecordsEnd(int fd, off_t size, off_t* end) {
    char block[4096];
    off_t at = size;
    while (at > 0) {
        const off_t start = std::max<off_t>(0, at - off_t(sizeof block));
        const ssize_t n = ::pread(fd, block, size_t(at - start), start);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break; // cut shorter meanwhile: nothing past here to look at
        for (ssize_t i = n; i > 0; --i) {
            if (block[i - 1] == '\n') {
                *end = start + i;
                return true;
            }
        }
        at = start;
    }
    *end = 0;
    return true;
}

} // namespace

int FileSystemCalls::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

ssize_t FileSystemCalls::write(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
}

int FileSystemCalls::fsync(int fd) {
    return ::fsync(fd);
}

int FileSystemCalls::close(int fd) {
    return ::close(fd);
}

int FileSystemCalls::rename(const char* from, const char* to) {
    return ::rename(from, to);
}

FileSystemCalls* SetFileSystemCalls(FileSystemCalls* calls) {
    FileSystemCalls* previous = currentCalls == &systemCalls ? nullptr : currentCalls;
    currentCalls = calls ? calls : &systemCalls;
    return previous;
}

bool WriteFileDurably(const QString& path, const QByteArray& bytes, QString* error) {
    FileSystemCalls& fs = *currentCalls;
    const QByteArray targetPath = writeTarget(path);
    const qsizetype slash = targetPath.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? targetPath.left(slash) : QByteArrayLiteral("/");
    const QString targetName = QFile::decodeName(targetPath.mid(slash + 1));

    struct stat old {};
    const bool replacing = ::stat(targetPath.constData(), &old) == 0;
    // The umask only takes bits away, so the file is never more open than the one it replaces.
    const mode_t mode = replacing ? (old.st_mode & 07777) : 0666;

    QByteArray temporary;
    int fd = -1;
    // Before the new temporary, so a disk that a killed save filled has that room again.
    RemoveTemporariesIn(folder);
    const QByteArray prefix = temporaryPrefix(targetName) + QByteArray::number(qint64(::getpid())) + '-';
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder + '/' + prefix + randomSuffix();
        fd = fs.open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && !((errno == EEXIST || errno == EINTR) && attempt < 100))
            return failed(error, errno);
    }
    if (replacing) {
        // Best effort: a file system without owners or modes keeps what it gives.
        ::fchmod(fd, old.st_mode & 07777);
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only the owner or root may hand a file over; the new file stays ours.
        }
    }

    const auto abandon = [&](int errorNumber) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
        return failed(error, errorNumber);
    };
    int errorNumber = 0;
    if (!writeAll(fs, fd, bytes, &errorNumber))
        return abandon(errorNumber);
    if (syncRetrying(fs, fd) != 0)
        return abandon(errno);
    const int closed = fs.close(fd);
    fd = -1; // closed even when close reports an error
    if (closed != 0)
        return abandon(errno);
    if (fs.rename(temporary.constData(), targetPath.constData()) != 0)
        return abandon(errno);

    // The rename lives in the folder; until the folder is on the disk a power cut may undo it.
    const int folderFd = fs.open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folderFd < 0)
        return failed(error, errno);
    const int synced = syncRetrying(fs, folderFd);
    const int syncError = errno;
    ::close(folderFd);
    // Some file systems cannot flush a folder at all; they have nothing more to write.
    if (synced != 0 && syncError != EINVAL && syncError != ENOTSUP)
        return failed(error, syncError);
    return true;
}

bool AppendRecord(const QString& path, const QByteArray& record, QString* error) {
    FileSystemCalls& fs = *currentCalls;
    const QByteArray name = QFile::encodeName(path);
    // Read as well as write, to find the end of the last whole record; a file that may only be
    // written is still appended to.
    bool readable = true;
    int fd;
    do
        fd = fs.open(name.constData(), O_RDWR | O_APPEND | O_CLOEXEC, 0);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        do
            fd = fs.open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC, 0);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0)
        return failed(error, errno);
    const auto giveUp = [&](int errorNumber) {
        ::close(fd);
        return failed(error, errorNumber);
    };
    // Appenders through here take turns, so none takes another's record, still being written, for
    // a cut one.
    int locked;
    do
        locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    struct stat before {};
    if (::fstat(fd, &before) != 0)
        return giveUp(errno);
    if (readable && locked == 0 && before.st_size > 0) {
        // A program killed while the kernel wrote its record can leave the file ending inside it;
        // the new record starts on a line of its own, after the last whole one.
        off_t whole = 0;
        if (!wholeRecordsEnd(fd, before.st_size, &whole))
            return giveUp(errno);
        if (whole < before.st_size) {
            if (::ftruncate(fd, whole) != 0)
                return giveUp(errno);
            before.st_size = whole;
        }
    }
    ssize_t written;
    do
        written = fs.write(fd, record.constData(), size_t(record.size()));
    while (written < 0 && errno == EINTR);
    int errorNumber = written < 0 ? errno : 0;
    if (written >= 0 && written < record.size()) {
        // The disk took part of the line without saying why: the rest either completes it or
        // gives the reason.
        const qsizetype remaining = record.size() - written;
        const ssize_t rest = fs.write(fd, record.constData() + written, size_t(remaining));
        if (rest == remaining)
            written = record.size();
        else
            errorNumber = rest < 0 ? errno : ENOSPC;
    }
    if (written != record.size()) {
        if (::ftruncate(fd, before.st_size) != 0) {
            // Nothing more can be done: the next append cuts the part the disk took.
        }
        return giveUp(errorNumber);
    }
    if (fs.close(fd) != 0)
        return failed(error, errno);
    return true;
}

LimitedRead ReadFileLimited(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* reason) {
    bytes->clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = f.errorString();
        return f.exists() ? LimitedRead::Unreadable : LimitedRead::Missing;
    }
    if (f.size() > maxBytes)
        return LimitedRead::TooLarge;
    // A read allocates all it asks for: ask for what the file holds (and one byte more, to see
    // the end), then in modest steps for a file that gives no size.
    qint64 step = std::max<qint64>(f.size() + 1, 4096);
    for (;;) {
        const QByteArray part = f.read(std::min<qint64>(maxBytes + 1 - bytes->size(), step));
        step = qint64(64) << 10;
        if (part.isEmpty())
            break;
        *bytes += part;
        if (bytes->size() > maxBytes)
            return LimitedRead::TooLarge;
    }
    if (f.error() != QFileDevice::NoError) {
        if (reason)
            *reason = f.errorString();
        return LimitedRead::Unreadable;
    }
    return LimitedRead::Read;
}

bool IsTemporaryNameFor(const QString& name, const QString& fileName) {
    const QByteArray encoded = QFile::encodeName(name);
    const std::optional<TemporaryName> parsed = parseTemporaryName(encoded);
    return parsed && parsed->writer > 0 && encoded.left(parsed->prefixLength) == temporaryPrefix(fileName);
}

int RemoveLeftoverTemporaries(const QString& folder) {
    return RemoveTemporariesIn(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder));
}

int RemoveTemporariesIn(const QByteArray& path) {
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<TemporaryName> parsed = parseTemporaryName(QByteArray(entry->d_name));
        // A live writer's temporary is the save it is in the middle of; this process's own too.
        if (!parsed || (parsed->writer > 0 && processAlive(parsed->writer)))
            continue;
        struct stat st {};
        // Never through a link, never anything but a plain file.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (parsed->writer == 0 && now - st.st_mtime < UnnamedWriterAge)
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace kv
