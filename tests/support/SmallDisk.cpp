/*
 * Mounts a 64 KiB tmpfs over a temporary folder so a test can run out of room for real: fill()
 * takes the room with one filler file, makeRoom() deletes it, and the destructor detaches the
 * mount.
 */
#include "SmallDisk.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString FillerName = QStringLiteral("filler");

} // namespace

SmallDisk::SmallDisk() {
    m_mounted = m_dir.isValid() && ::geteuid() == 0 &&
                ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                        "size=64k,mode=0755") == 0;
}

SmallDisk::~SmallDisk() {
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

bool SmallDisk::fill() {
    const int fd =
        ::open(QFile::encodeName(file(FillerName)).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    bool full = false;
    // At most 1024 blocks of 4 KiB are tried; the loop stops at the first write refused with
    // ENOSPC, and any other result keeps it going.
    for (int i = 0; i < 1024 && !full; ++i) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        full = n < 0 && errno == ENOSPC;
    }
    ::close(fd);
    return full;
}

void SmallDisk::makeRoom() {
    QFile::remove(file(FillerName));
}
