/*
 * Tests what SimBench does when saving its bench file fails. FileFaults makes the next file
 * operations fail with a chosen errno, while SmallDisk fills a real small file system. The chip
 * keeps each change in memory, saveError and description show the failure, and the notice listener
 * hears the full message once per bench, with an empty notice for every later save. A save that
 * works again writes every change made meanwhile.
 */
#include "BusScript.h"
#include "FileFaults.h"
#include "Kv5510Device.h"
#include "SimBench.h"
#include "SmallDisk.h"
#include "TempConfig.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sim;
using Fault = FileFaults::Fault;

namespace {

const QString BenchName = QStringLiteral("DK5510bench.ini");

// The exact notice for a failed save, with the system's error text in the middle.
QString notSaved(const char* reason) {
    return QStringLiteral("The simulated bench could not be saved: %1. Changes to the chips last only until the "
                          "program ends.")
        .arg(QString::fromLatin1(reason));
}

// GroupSize bytes counting up from first. Each group differs, so bytes saved in the wrong place
// show.
Bytes group(std::uint8_t first) {
    Bytes out;
    for (int i = 0; i < protocol::GroupSize; ++i)
        out.push_back(static_cast<std::uint8_t>(first + i));
    return out;
}

Bytes firstBytes(const SimBench& bench, int count) {
    const auto& memory = bench.deviceAs<Kv5510Device>(0)->memory();
    return Bytes(memory.begin(), memory.begin() + count);
}

// A failed save made while the programming pulse is on is told only once the pulse ends.
TEST(SimBenchSave, AFailedSaveIsToldOnceAfterThePulseAndLaterSavesCatchUp) {
    TempConfig dir;
    const QString path = dir.file(BenchName);
    SimBench bench(path); // the default bench, written at once
    const QByteArray before = readFile(path);
    ASSERT_FALSE(before.isEmpty());
    QStringList heard;
    bench.setNoticeListener([&heard](const QString& notice) { heard << notice; });
    BusScript bus(bench);

    // The fault lasts as long as this object or until set changes it. Here each write stops part
    // way with ENOSPC.
    FileFaults faults(Fault::WritePartWay, ENOSPC);
    bus.armGroup(0x00, group(0x10));
    bench.setProgrammingPulse(true);
    EXPECT_TRUE(heard.isEmpty()); // nobody is told while the pulse is on
    EXPECT_EQ(bench.saveError(), QStringLiteral("No space left on device"));
    EXPECT_EQ(bench.description(), QStringLiteral("Simulated bench: 1 chip (not saved)"));
    bench.setProgrammingPulse(false);
    EXPECT_EQ(heard, QStringList{notSaved("No space left on device")});
    EXPECT_EQ(bus.receive(protocol::GroupSize), group(0x10)); // the chip holds it all the same

    // Failing again is heard, but not told again.
    bus.writeGroup(0x08, group(0x20));
    // A second failure still reaches the listener, but only as an empty notice.
    EXPECT_EQ(heard, (QStringList{notSaved("No space left on device"), QString()}));
    EXPECT_EQ(readFile(path), before);
    // Only the bench file is left in the directory, so a failed save leaves no temporary or hidden
    // file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{BenchName});

    // The next save that works writes the earlier changes too.
    faults.set(Fault::None);
    bus.writeGroup(0x10, group(0x30));
    // The save that works is heard as well, which makes three notices.
    EXPECT_EQ(heard.size(), 3);
    EXPECT_EQ(bench.saveError(), QString());
    EXPECT_EQ(bench.description(), QStringLiteral("Simulated bench: 1 chip"));
    Bytes expected = group(0x10);
    for (const Bytes& more : {group(0x20), group(0x30)})
        expected.insert(expected.end(), more.begin(), more.end());
    // The reload holds all three groups in order at bytes 0 to 23, including the two whose own
    // saves failed.
    EXPECT_EQ(firstBytes(SimBench(path), 24), expected);

    // Once told is once for the bench.
    faults.set(Fault::Rename, EROFS);
    bus.writeGroup(0x18, group(0x40));
    EXPECT_EQ(bench.saveError(), QStringLiteral("Read-only file system"));
    EXPECT_EQ(heard.size(), 4);
    EXPECT_EQ(heard.back(), QString());
}

// When the file cannot even be created, the full message goes to loadMessage. The listener only
// ever hears empty notices, and the file never appears.
TEST(SimBenchSave, ABenchFileThatCannotBeCreatedIsToldByTheLoadOnly) {
    TempConfig dir;
    const QString path = dir.file(BenchName);
    FileFaults faults(Fault::Create, EACCES);
    SimBench bench(path);
    EXPECT_EQ(bench.loadMessage(), notSaved("Permission denied"));
    EXPECT_EQ(bench.description(), QStringLiteral("Simulated bench: 1 chip (not saved)"));
    QStringList heard;
    bench.setNoticeListener([&heard](const QString& notice) { heard << notice; });
    BusScript(bench).writeGroup(0x00, group(0x10));
    EXPECT_EQ(heard, QStringList{QString()});
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(SimBenchSave, ARealFullDiskKeepsTheBenchFileWhole) {
    SmallDisk disk;
    // Mounting a small file system needs privileges, so the test is skipped when it cannot run.
    if (!disk.mounted())
        GTEST_SKIP() << "needs root and leave to mount a small file system";
    const QString path = disk.file(BenchName);
    SimBench bench(path);
    const QByteArray before = readFile(path);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(disk.fill());

    BusScript bus(bench);
    bus.writeGroup(0x00, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(bench.saveError(), QStringLiteral("No space left on device"));
    // A save on a full disk leaves the earlier file intact rather than cut short.
    EXPECT_EQ(readFile(path), before);

    // Once there is room, the next write saves, and the reload shows its bytes.
    disk.makeRoom();
    bus.writeGroup(0x00, {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(bench.saveError(), QString());
    EXPECT_EQ(firstBytes(SimBench(path), 3), (Bytes{0x00, 0x01, 0xFF}));
}

} // namespace
