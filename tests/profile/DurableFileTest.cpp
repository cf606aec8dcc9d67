/*
 * Tests durable whole-file replacement, appending of line records, and the sweeping of leftover
 * temporaries. FileFaults makes a chosen step fail with a chosen errno, and it records the write
 * sizes and the files created. TempConfig gives each case a fresh folder. The tests check three
 * things: the returned error text, the bytes left at the path, and the folder listing, which shows
 * that no temporary survives a failure.
 */
#include "DurableFile.h"
#include "FileFaults.h"
#include "ProfileDocument.h"
#include "SmallDisk.h"
#include "TempConfig.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

using namespace kv;
using Fault = FileFaults::Fault;

namespace {

// Every name in the folder, sorted.
QStringList everything(const QString& folder) {
    // Hidden is needed because temporaries start with a dot, so a leftover would not show in a
    // default listing. Sorting makes the comparison independent of directory order.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

const QByteArray OldText("[System]\r\nMemory Size=True\r\n");
// 29 bytes repeated 400 times gives 11600 bytes, so the write is large compared with OldText's 28.
const QByteArray NewText = QByteArray("[System]\r\nMemory Size=False\r\n").repeated(400);

// Each injected step failure is tried twice: once over an existing file and once where none
// exists. Afterwards the path must hold exactly the old bytes or still be absent, and no temporary
// may remain.
TEST(DurableFile, AFailureAtAnyStepLeavesTheOldFileAndNoTemporary) {
    struct Row {
        Fault fault;
        int error;
        const char* reason;
    };
    const Row rows[] = {
        {Fault::Create, EACCES, "Permission denied"},    {Fault::WritePartWay, ENOSPC, "No space left on device"},
        {Fault::Flush, EIO, "Input/output error"},       {Fault::Close, EIO, "Input/output error"},
        {Fault::Rename, EROFS, "Read-only file system"},
    };
    for (const Row& row : rows) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::string(row.reason) + (existing ? ", replacing a file" : ", a new file"));
            TempConfig dir;
            const QString path = dir.file(QStringLiteral("DK5510.ini"));
            if (existing)
                writeFile(path, OldText);
            FileFaults faults(row.fault, row.error);
            QString error;
            EXPECT_FALSE(WriteFileDurably(path, NewText, &error));
            // The expected text is the system's message for the injected errno, e.g. ENOSPC gives
            // "No space left on device".
            EXPECT_EQ(error, QString::fromLatin1(row.reason));
            EXPECT_EQ(QFileInfo::exists(path), existing);
            // In the new-file case the file is absent, and the test expects readFile to give empty
            // bytes for it.
            EXPECT_EQ(readFile(path), existing ? OldText : QByteArray());
            EXPECT_EQ(everything(dir.path()), existing ? QStringList{QStringLiteral("DK5510.ini")} : QStringList());
        }
    }
}

// After the rename the new contents are already at the path. Even so, a folder flush that fails
// still makes the call return false.
TEST(DurableFile, AFolderThatCannotBeFlushedIsAFailureAfterTheRename) {
    TempConfig dir;
    const QString path = dir.file(QStringLiteral("DK5510.ini"));
    writeFile(path, OldText);
    FileFaults faults(Fault::FlushFolder, EIO);
    QString error;
    EXPECT_FALSE(WriteFileDurably(path, NewText, &error));
    EXPECT_EQ(error, QStringLiteral("Input/output error"));
    EXPECT_EQ(readFile(path), NewText);
    EXPECT_EQ(everything(dir.path()), QStringList{QStringLiteral("DK5510.ini")});
}

// With ShortWrites, OldText is 28 bytes and 28 / 3 is 9. More than nine write calls means the
// writer kept looping on partial counts until every byte went out.
TEST(DurableFile, ShortAndInterruptedWritesStillWriteEverything) {
    TempConfig dir;
    const QString path = dir.file(QStringLiteral("x.ini"));
    FileFaults faults(Fault::ShortWrites);
    QString error;
    ASSERT_TRUE(WriteFileDurably(path, OldText, &error)) << error.toStdString();
    EXPECT_EQ(readFile(path), OldText);
    EXPECT_GT(faults.writeSizes().size(), OldText.size() / 3);
}

// The real file is given mode 0640 and reached through a symlink. After the replace, the link is
// still a link, the target holds the new bytes with its mode unchanged, and only the target's own
// name remains in its folder.
TEST(DurableFile, ReplacingKeepsTheModeAndFollowsALink) {
    TempConfig dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("kept")));
    const QString real = dir.file(QStringLiteral("kept/DK5510.ini"));
    writeFile(real, OldText);
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    const QString link = dir.file(QStringLiteral("DK5510.ini"));
    ASSERT_TRUE(QFile::link(real, link));

    FileFaults faults;
    QString error;
    ASSERT_TRUE(WriteFileDurably(link, NewText, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(real), NewText);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(everything(dir.file(QStringLiteral("kept"))), QStringList{QStringLiteral("DK5510.ini")});
    // The temporary file carries its writer's process id, which tells a later save it is not a
    // leftover while this process lives.
    ASSERT_EQ(faults.created().size(), 1);
    // created() holds the encoded full path of the temporary, so only its file name is checked.
    const QString temporary = QFileInfo(QFile::decodeName(faults.created().front())).fileName();
    EXPECT_TRUE(temporary.startsWith(QStringLiteral(".DK5510.ini.kvtmp-%1-").arg(::getpid())))
        << temporary.toStdString();
    EXPECT_TRUE(IsTemporaryNameFor(temporary, QStringLiteral("DK5510.ini")));
    // "DK5510" is a prefix of "DK5510.ini", but the temporary is not counted as belonging to it.
    EXPECT_FALSE(IsTemporaryNameFor(temporary, QStringLiteral("DK5510")));
}

TEST(DurableFile, ARealFullDiskKeepsTheOldFile) {
    SmallDisk disk;
    // Without a mounted small file system there is no real full disk to test, so the case is
    // skipped.
    if (!disk.mounted())
        GTEST_SKIP() << "needs root and leave to mount a small file system";
    const QString path = disk.file(QStringLiteral("DK5510.ini"));
    ASSERT_TRUE(WriteFileDurably(path, OldText));
    ASSERT_TRUE(disk.fill());

    QString error;
    EXPECT_FALSE(WriteFileDurably(path, NewText, &error));
    EXPECT_EQ(error, QStringLiteral("No space left on device"));
    // A profile write of the same size into the full disk fails with the same text.
    EXPECT_FALSE(WriteProfileString(QStringLiteral("System"), QStringLiteral("Memory Size"),
                                    QString(NewText.size(), QLatin1Char('x')), path, &error));
    EXPECT_EQ(error, QStringLiteral("No space left on device"));
    EXPECT_EQ(readFile(path), OldText);
    // "filler" is the file that fill() used to take the free space.
    EXPECT_EQ(everything(disk.path()), QStringList({QStringLiteral("DK5510.ini"), QStringLiteral("filler")}));

    disk.makeRoom();
    EXPECT_TRUE(WriteFileDurably(path, NewText, &error)) << error.toStdString();
    EXPECT_EQ(readFile(path), NewText);
}

TEST(AppendRecord, AddsWholeLinesOnlyWithOneWriteEach) {
    TempConfig dir;
    const QString path = dir.file(QStringLiteral("run.LOG"));
    writeFile(path, "head\r\n");
    FileFaults faults;
    QString error;
    ASSERT_TRUE(AppendRecord(path, "one\r\n", &error));
    // The first append goes out as a single 5-byte write, which is "one\r\n".
    EXPECT_EQ(faults.writeSizes(), QList<qsizetype>{5});

    // The disk takes part of the line and then has no room: the part is taken back.
    faults.set(Fault::WritePartWay, ENOSPC);
    EXPECT_FALSE(AppendRecord(path, "two two two\r\n", &error));
    EXPECT_EQ(error, QStringLiteral("No space left on device"));
    // After the partial write fails, the file is back to its earlier bytes.
    EXPECT_EQ(readFile(path), QByteArray("head\r\none\r\n"));

    // A part taken without a reason, the rest taken at the second try: the line is whole.
    faults.set(Fault::FirstWriteShort);
    EXPECT_TRUE(AppendRecord(path, "three\r\n", &error));
    EXPECT_EQ(readFile(path), QByteArray("head\r\none\r\nthree\r\n"));

    // A log that has gone is not made again without its header.
    EXPECT_FALSE(AppendRecord(dir.file(QStringLiteral("gone.LOG")), "x\r\n", &error));
    EXPECT_EQ(error, QStringLiteral("No such file or directory"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("gone.LOG"))));
}

// Each repeated line is 18 bytes. 4096 / 18 = 227 lines, which is 4086 bytes; 10 more bytes make
// exactly 4096. The file therefore ends on a 4 KiB boundary inside a line, and the trim keeps
// everything up to the last newline.
TEST(AppendRecord, AFileEndingInACutLineIsCutBackToItsLastWholeLineFirst) {
    // A kill during an append can stop the kernel at a page boundary, inside the line.
    const QByteArray page = QByteArray("0123456789abcdef\r\n").repeated(4096 / 18) + "0123456789";
    struct Row {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    // A lone CR counts as part of a cut line: "two\r" is dropped whole. A file with no newline at
    // all is emptied before "new\r\n" goes in.
    const Row rows[] = {
        {"whole lines", "head\r\none\r\n", "head\r\none\r\nnew\r\n"},
        {"cut inside a line", "head\r\none\r\ntw", "head\r\none\r\nnew\r\n"},
        {"cut between CR and LF", "head\r\ntwo\r", "head\r\nnew\r\n"},
        {"no whole line", "hea", "new\r\n"},
        {"cut at a page boundary", page, page.left(page.lastIndexOf('\n') + 1) + "new\r\n"},
        {"a cut line longer than a page", "head\r\n" + QByteArray(9000, 'x'), "head\r\nnew\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempConfig dir;
        const QString path = dir.file(QStringLiteral("run.LOG"));
        writeFile(path, row.before);
        FileFaults faults;
        QString error;
        ASSERT_TRUE(AppendRecord(path, "new\r\n", &error)) << error.toStdString();
        EXPECT_EQ(readFile(path), row.after);
        // The recorded writes are only the 5-byte record, so cutting back a partial line adds no
        // recorded write.
        EXPECT_EQ(faults.writeSizes(), QList<qsizetype>{5}); // still one write for the record
    }
}

// Sets a file's modification time this many seconds into the past.
void age(const QString& path, int seconds) {
    // utimes takes the access time and the modification time, and both are set to now minus the
    // given seconds.
    const struct timeval then = {::time(nullptr) - seconds, 0};
    const struct timeval times[2] = {then, then};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

TEST(LeftoverTemporaries, ASaveRemovesWhatDeadWritersLeftBesideItAndNothingElse) {
    TempConfig dir;
    const QString dead = QString::number(endedProcessId());
    const QString self = QString::number(::getpid());
    // The names built with the dead id are expected to go. So is an old name that carries no
    // process id at all.
    const QStringList removed = {
        QStringLiteral(".DK5510.ini.kvtmp-%1-AbC123").arg(dead), // the file being saved
        QStringLiteral(".image.epr.kvtmp-%1-x1Y2z3").arg(dead),  // any other file in the folder
        QStringLiteral(".run.LOG.kvtmp-QwErTy"),                 // no process id, and old
    };
    // The look-alikes differ by one detail each: a five-character or non-alphanumeric tail, a
    // leading zero in the id, no leading dot, an empty base name, an extra suffix, another tag, or
    // no dash after the id. Each one must be left in place.
    const QStringList kept = {
        QStringLiteral(".image.epr.kvtmp-%1-AbC123").arg(self), // a live writer's
        QStringLiteral(".image.epr.kvtmp-1-AbC123"),            // another user's live writer
        QStringLiteral(".run.LOG.kvtmp-Fresh1"),                // no process id, but recent
        QStringLiteral(".image.epr.kvtmp-%1-AbC12").arg(dead),  // look-alikes
        QStringLiteral(".image.epr.kvtmp-%1-AbC12!").arg(dead),
        QStringLiteral(".image.epr.kvtmp-0%1-AbC123").arg(dead),
        QStringLiteral("image.epr.kvtmp-%1-AbC123").arg(dead),
        QStringLiteral("..kvtmp-%1-AbC123").arg(dead),
        QStringLiteral(".image.epr.kvtmp-%1-AbC123.bak").arg(dead),
        QStringLiteral(".image.epr.tmp-%1-AbC123").arg(dead),
        QStringLiteral(".image.epr.kvtmp-%1AbC123").arg(dead),
    };
    for (const QString& name : removed + kept)
        writeFile(dir.file(name), "half a file");
    // A day old, this name with no id counts as abandoned. The same pattern written just now
    // (Fresh1) is kept.
    age(dir.file(QStringLiteral(".run.LOG.kvtmp-QwErTy")), 24 * 3600);
    // Never a folder, never through a link, even with a dead writer's name.
    const QString folder = QStringLiteral(".DK5510.ini.kvtmp-%1-Dir123").arg(dead);
    const QString link = QStringLiteral(".DK5510.ini.kvtmp-%1-Lnk123").arg(dead);
    ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
    // A folder and a symlink both carry a dead writer's name, yet both must survive the sweep.
    ASSERT_TRUE(QFile::link(dir.file(kept.front()), dir.file(link)));

    // The save itself runs the sweep over its folder; no separate call is made.
    ASSERT_TRUE(WriteFileDurably(dir.file(QStringLiteral("DK5510.ini")), OldText));
    QStringList expected = kept + QStringList{QStringLiteral("DK5510.ini"), folder, link};
    expected.sort();
    EXPECT_EQ(everything(dir.path()).join(QLatin1Char('\n')).toStdString(),
              expected.join(QLatin1Char('\n')).toStdString());
    // The link's target is still whole, so the sweep did not delete through the link.
    EXPECT_EQ(readFile(dir.file(kept.front())), QByteArray("half a file"));
    // What is left is for the next writer to decide: a second sweep finds nothing more.
    EXPECT_EQ(RemoveLeftoverTemporaries(dir.path()), 0);
}

} // namespace
