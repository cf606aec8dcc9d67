#pragma once

#include <QString>
#include <QTemporaryDir>

// A file system of 64 KiB of its own (tmpfs) in a temporary folder, to be filled up for real.
// Mounting needs root; where it is not allowed mounted() is false and the test skips.
class SmallDisk {
public:
    SmallDisk();
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // Takes all the room that is left with a file of its own; true once a write found no room.
    bool fill();
    // Gives that room back.
    void makeRoom();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
