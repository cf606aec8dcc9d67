#pragma once

#include "DurableFile.h"

#include <QByteArrayList>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The system's file calls with one of them made to fail, as a full or failing disk makes them
// fail; in place of the system's for the life of the object. Link kv_profile to use it.
class FileFaults final : public kv::FileSystemCalls {
public:
    enum class Fault {
        None,
        Create,          // a new file cannot be made (a read-only folder)
        WritePartWay,    // the first write takes 3 bytes, every later one fails
        FirstWriteShort, // the first write takes 3 bytes, every later one all it is given
        ShortWrites,     // every other write is interrupted, the rest take 3 bytes each
        Flush,           // flushing a file fails
        Close,           // closing a file reports an error
        Rename,          // renaming fails
        FlushFolder,     // flushing a folder fails
    };

    explicit FileFaults(Fault fault = Fault::None, int error = ENOSPC) { set(fault, error); }
    ~FileFaults() override { kv::SetFileSystemCalls(m_previous); }
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

    void set(Fault fault, int error = ENOSPC) {
        m_fault = fault;
        m_error = error;
        m_partTaken = false;
    }
    // The size of every write asked for, in order.
    const QList<qsizetype>& writeSizes() const { return m_writeSizes; }
    // Every file opened to be created.
    const QByteArrayList& created() const { return m_created; }

    int open(const char* path, int flags, mode_t mode) override {
        if (flags & O_CREAT) {
            if (m_fault == Fault::Create)
                return fail();
            m_created << QByteArray(path);
        }
        return FileSystemCalls::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* data, size_t size) override {
        m_writeSizes << qsizetype(size);
        if (m_fault == Fault::WritePartWay || m_fault == Fault::FirstWriteShort) {
            if (m_partTaken)
                return m_fault == Fault::WritePartWay ? fail() : FileSystemCalls::write(fd, data, size);
            m_partTaken = true;
            return FileSystemCalls::write(fd, data, std::min<size_t>(size, 3));
        }
        if (m_fault == Fault::ShortWrites) {
            m_interrupt = !m_interrupt;
            if (m_interrupt) {
                errno = EINTR;
                return -1;
            }
            return FileSystemCalls::write(fd, data, std::min<size_t>(size, 3));
        }
        return FileSystemCalls::write(fd, data, size);
    }
    int fsync(int fd) override {
        struct stat st {};
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        if ((m_fault == Fault::Flush && !folder) || (m_fault == Fault::FlushFolder && folder))
            return fail();
        return FileSystemCalls::fsync(fd);
    }
    int close(int fd) override {
        const int result = FileSystemCalls::close(fd);
        return m_fault == Fault::Close ? fail() : result;
    }
    int rename(const char* from, const char* to) override {
        return m_fault == Fault::Rename ? fail() : FileSystemCalls::rename(from, to);
    }

private:
    int fail() const {
        errno = m_error;
        return -1;
    }

    kv::FileSystemCalls* m_previous = kv::SetFileSystemCalls(this);
    Fault m_fault = Fault::None;
    int m_error = ENOSPC;
    bool m_partTaken = false;
    bool m_interrupt = false;
    QList<qsizetype> m_writeSizes;
    QByteArrayList m_created;
};
