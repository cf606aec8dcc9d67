#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace kv {

// The system calls behind every file the tool writes. The program uses the system's own; a test
// installs a subclass that makes one of them fail (part-way through a write, at the flush, at the
// rename) to show what a full disk or a failing drive leaves behind. Each call behaves as its
// POSIX namesake: -1 and errno on failure.
class FileSystemCalls {
public:
    virtual ~FileSystemCalls() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void* data, size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
};

// Puts calls in place of the system's (nullptr puts the system's back) and returns the ones it
// replaced. For tests; the program never changes them.
FileSystemCalls* SetFileSystemCalls(FileSystemCalls* calls);

// Replaces the file at path with bytes so that it holds either its old contents or all of the new
// ones, whatever happens: the bytes go to a temporary file beside it (".<name>.kvtmp-<pid>-XXXXXX",
// named with this process's id, with the old file's permissions), which is flushed to the disk,
// closed and renamed over the file, and the folder is flushed so that the rename itself is kept.
// True only after all of that. On failure the temporary file is removed, the old file is left byte
// for byte, and *error holds the system's reason ("No space left on device"). Only a failure to
// flush the folder comes after the rename: the file then holds the new contents, but the disk may
// not have them yet. A link is followed: the file it names is replaced and the link stays.
// Every save first clears the folder of the temporaries that killed writers left
// (RemoveLeftoverTemporaries).
bool WriteFileDurably(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Appends one record (a log line, ending in a line feed) to an existing file with a single write.
// A write the disk takes only in part is cut back off. A kill can still cut a record the kernel was
// writing (a write that crosses a page may stop between the pages), so a file that does not end in
// a line feed is first cut back to the end of its last whole line: the file holds whole records
// only after every append. Appenders take turns (an exclusive lock on the file while they check
// and write). On failure *error holds the reason.
bool AppendRecord(const QString& path, const QByteArray& record, QString* error = nullptr);

// How reading a whole file under a size limit ended.
enum class LimitedRead { Read, Missing, Unreadable, TooLarge };

// Reads the whole file into *bytes. A file larger than maxBytes is refused by the size the file
// system gives before any of it is read, and no more than maxBytes + 1 bytes are ever read (a
// device file gives no size, a file may grow meanwhile). For Missing and Unreadable, *reason
// holds the system's reason.
LimitedRead ReadFileLimited(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* reason = nullptr);

// True for the name of a temporary file WriteFileDurably makes for fileName.
bool IsTemporaryNameFor(const QString& name, const QString& fileName);

// Removes from folder the temporary files that WriteFileDurably left when its process was killed
// during a save, whatever file they were for. Only regular files of that exact pattern whose
// writer is gone: the process id in the name belongs to no live process (one of another user's
// counts as live). A name from before the names carried the process id is taken for a dead
// writer's once it has not changed for ten minutes. Returns how many were removed.
int RemoveLeftoverTemporaries(const QString& folder);
// The same for a folder named by its bytes, as the writer has it.
int RemoveTemporariesIn(const QByteArray& path);

} // namespace kv
