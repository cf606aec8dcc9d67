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

using namespace kv;
using Fault = FileFaults::Fault;

namespace {

// Every name in the folder, sorted.
QStringList everything(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

const QByteArray OldText("[System]\r\nMemory Size=True\r\n");
const QByteArray NewText = QByteArray("[System]\r\nMemory Size=False\r\n").repeated(400);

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
            EXPECT_EQ(error, QString::fromLatin1(row.reason));
            EXPECT_EQ(QFileInfo::exists(path), existing);
            EXPECT_EQ(readFile(path), existing ? OldText : QByteArray());
            EXPECT_EQ(everything(dir.path()), existing ? QStringList{QStringLiteral("DK5510.ini")} : QStringList());
        }
    }
}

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

TEST(DurableFile, ShortAndInterruptedWritesStillWriteEverything) {
    TempConfig dir;
    const QString path = dir.file(QStringLiteral("x.ini"));
    FileFaults faults(Fault::ShortWrites);
    QString error;
    ASSERT_TRUE(WriteFileDurably(path, OldText, &error)) << error.toStdString();
    EXPECT_EQ(readFile(path), OldText);
    EXPECT_GT(faults.writeSizes().size(), OldText.size() / 3);
}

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
    // The temporary file was one of the pattern the start-up clears away.
    ASSERT_EQ(faults.created().size(), 1);
    EXPECT_TRUE(IsTemporaryNameFor(QFileInfo(QFile::decodeName(faults.created().front())).fileName(),
                                   QStringLiteral("DK5510.ini")));
}

TEST(DurableFile, ARealFullDiskKeepsTheOldFile) {
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "needs root and leave to mount a small file system";
    const QString path = disk.file(QStringLiteral("DK5510.ini"));
    ASSERT_TRUE(WriteFileDurably(path, OldText));
    ASSERT_TRUE(disk.fill());

    QString error;
    EXPECT_FALSE(WriteFileDurably(path, NewText, &error));
    EXPECT_EQ(error, QStringLiteral("No space left on device"));
    EXPECT_FALSE(WriteProfileString(QStringLiteral("System"), QStringLiteral("Memory Size"),
                                    QString(NewText.size(), QLatin1Char('x')), path, &error));
    EXPECT_EQ(error, QStringLiteral("No space left on device"));
    EXPECT_EQ(readFile(path), OldText);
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
    EXPECT_EQ(faults.writeSizes(), QList<qsizetype>{5});

    // The disk takes part of the line and then has no room: the part is taken back.
    faults.set(Fault::WritePartWay, ENOSPC);
    EXPECT_FALSE(AppendRecord(path, "two two two\r\n", &error));
    EXPECT_EQ(error, QStringLiteral("No space left on device"));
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

TEST(LeftoverTemporaries, OnlyOurOwnPatternBesideOurOwnFilesIsRemoved) {
    TempConfig dir;
    const QStringList removed = {QStringLiteral(".DK5510.ini.kvtmp-AbC123"),
                                 QStringLiteral(".DK5510bench.ini.kvtmp-x1Y2z3")};
    const QStringList kept = {
        QStringLiteral("DK5510.ini"),
        QStringLiteral(".notes.ini.kvtmp-AbC123"),  // not one of our files
        QStringLiteral(".DK5510.ini.kvtmp-AbC12"),  // not the pattern
        QStringLiteral(".DK5510.ini.kvtmp-AbC12!"), // not the pattern
        QStringLiteral("DK5510.ini.kvtmp-AbC123"),  // not the pattern
        QStringLiteral(".DK5510.ini.kvtmp-AbC123.bak"),
    };
    for (const QString& name : removed + kept)
        writeFile(dir.file(name), "x");
    // Never a folder, never through a link.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral(".DK5510.ini.kvtmp-Dir123")));
    ASSERT_TRUE(
        QFile::link(dir.file(QStringLiteral("DK5510.ini")), dir.file(QStringLiteral(".DK5510.ini.kvtmp-Lnk123"))));

    EXPECT_EQ(RemoveLeftoverTemporaries(dir.path(), {QStringLiteral("DK5510.ini"), QStringLiteral("DK5510bench.ini")}),
              2);
    QStringList expected =
        kept + QStringList{QStringLiteral(".DK5510.ini.kvtmp-Dir123"), QStringLiteral(".DK5510.ini.kvtmp-Lnk123")};
    expected.sort();
    EXPECT_EQ(everything(dir.path()), expected);
    EXPECT_EQ(readFile(dir.file(QStringLiteral("DK5510.ini"))), QByteArray("x"));
}

} // namespace
