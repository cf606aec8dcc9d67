/*
 * Drives the data page's EPROM-file commands through a Harness: it triggers menu actions by object
 * name, queues file names and answers in the harness's prompt, and then checks the dialogs
 * requested, the messages shown, the grid cells and the file bytes. Saves refuse an incomplete
 * grid before any dialog, write FF for the XX cells of a half-size part, and keep an existing
 * file's other sections. Opens fill the grid, show XX again beyond a half-size part, name unused
 * sections on the status line, and refuse files over 1 MiB. The .txt variant is reached through
 * the EpromFileCommands handlers directly, and a last test checks how DesktopFileFilter rewrites
 * dialog filters.
 */
#include "DataPage.h"
#include "EpromFileCommands.h"
#include "FileFaults.h"
#include "Harness.h"
#include "MainMenus.h"
#include "MainWindow.h"
#include "PageSet.h"
#include "Prompt.h"
#include "TestFiles.h"

#include <QAction>
#include <QLabel>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::testkit;

namespace {

// This is the message a save gives for an incomplete grid; in these tests, one empty cell is
// enough to bring it.
const QString Incomplete = QStringLiteral("Invalid or incomplete data on EPROM table. Can not save a valid data file.");

// Finds the data page by its object name and dereferences the result at once.
DataPage& page(Harness& h) {
    return *h.find<DataPage>(QStringLiteral("pic2022"));
}

// Fills the grid as a read would: Hex2 of a pattern, "XX" beyond a 512-bit part.
void fillGrid(Harness& h, bool fourPages) {
    // a ^ 0x5A gives 5A at 0, 5B at 1 and 65 at 0x3F, written as upper-case two-digit hex.
    for (int a = 0; a < 128; ++a)
        page(h).setCellText(a, (!fourPages && a >= 0x40)
                                   ? QStringLiteral("XX")
                                   : QStringLiteral("%1").arg(a ^ 0x5A, 2, 16, QLatin1Char('0')).toUpper());
}

} // namespace

// On a fresh, empty grid the save stops at the message, and no file dialog is requested.
TEST(EpromFile, SaveRefusesAnIncompleteGridBeforeAnyDialog) {
    Harness h;
    h.selectPage(1);
    h.trigger(QStringLiteral("mnuSaveOtpFile"));
    EXPECT_EQ(h.prompt().texts(), QStringList{Incomplete});
    EXPECT_TRUE(h.prompt().fileRequests().isEmpty());
}

TEST(EpromFile, HalfSizeRoundTripStoresFfAndShowsXxAgain) {
    // Memory Size=False in [System] makes the part half size, so the cells from 0x40 on hold XX.
    Harness h({"[System]\nMemory Size=False\n", std::nullopt, true});
    h.selectPage(1);
    fillGrid(h, false);
    const QString path = h.config().file(QStringLiteral("half.epr"));
    h.prompt().queueFileName(path);
    h.trigger(QStringLiteral("mnuSaveOtpFile"));
    EXPECT_TRUE(h.prompt().texts().isEmpty());
    ASSERT_EQ(h.prompt().fileRequests().size(), 1);
    EXPECT_EQ(h.prompt().fileRequests().front().title, QStringLiteral("Store EPROM Data File"));
    const QByteArray text = readFile(path);
    // The saved file stores FF for each XX cell, and reopening turns those FF back into XX because
    // the part is still half size.
    EXPECT_TRUE(text.startsWith("[Device]\nName=DK5510\n\n[EPROM Data]\n0=5A\n1=5B\n"));
    EXPECT_TRUE(text.contains("\n3F=65\n40=FF\n"));
    EXPECT_TRUE(text.endsWith("\n7F=FF\n"));

    // The cells are cleared first, so every value seen after the open comes from the file.
    for (int a = 0; a < 128; ++a)
        page(h).setCellText(a, QString());
    h.prompt().queueFileName(path);
    h.trigger(QStringLiteral("mnuOpenOtpFile"));
    EXPECT_TRUE(h.prompt().texts().isEmpty());
    EXPECT_EQ(h.prompt().fileRequests().back().title, QStringLiteral("Open EPROM Data File"));
    EXPECT_EQ(page(h).cellText(0x00), QStringLiteral("5A"));
    EXPECT_EQ(page(h).cellText(0x3F), QStringLiteral("65"));
    EXPECT_EQ(page(h).cellText(0x40), QStringLiteral("XX"));
    EXPECT_EQ(page(h).cellText(0x7F), QStringLiteral("XX"));
}

TEST(EpromFile, OpenTakesValuesAsWrittenWithTheSettingsRules) {
    Harness h;
    h.selectPage(1);
    // Lower-case section and key names are accepted, a trailing comment is stripped from a value,
    // and key 1A is left out on purpose.
    QByteArray file = "[device]\nname=DK5510\n[eprom data]\n";
    for (int a = 0; a < 128; ++a)
        if (a != 0x1A)
            file += QByteArray::number(a, 16).toUpper() + "=" + (a == 0x10 ? "3C ; the header byte" : "A5") + "\n";
    const QString path = h.config().file(QStringLiteral("gap.epr"));
    writeFile(path, file);
    h.prompt().queueFileName(path);
    h.trigger(QStringLiteral("mnuOpenOtpFile"));
    EXPECT_TRUE(h.prompt().texts().isEmpty());
    EXPECT_EQ(page(h).cellText(0x10), QStringLiteral("3C"));
    // The key missing from the file leaves cell 1A empty.
    EXPECT_EQ(page(h).cellText(0x1A), QString());
    EXPECT_EQ(page(h).cellText(0x7F), QStringLiteral("A5"));
    // The gap at 1A makes the grid incomplete again.
    h.trigger(QStringLiteral("mnuSaveOtpFile"));
    EXPECT_EQ(h.prompt().texts(), QStringList{Incomplete});
}

// A file written by another program may say more than the grid takes: it still opens, and the
// status line names what was passed over, so a misspelt section is not taken for a used one.
TEST(EpromFile, OpenNamesWhatTheGridDidNotTake) {
    struct Case {
        const char* tail;
        const char* line;
    };
    // Each case appends a tail to a complete file, and [Device] keys such as "Made by" are never
    // named. The status line names [Status Data] ahead of the key that came before it in the file.
    // Past three names it gives the rest as a count, so four sections give "and 1 more".
    const Case cases[] = {
        {"", "Opened board.epr into the grid; nothing was programmed."},
        {"[Status Date]\n0=FE\n", "Opened board.epr; section [Status Date] was not used: nothing was programmed."},
        {"Note=spare\n[Status Data]\n0=FE\n",
         "Opened board.epr; section [Status Data] and key \"Note\" in section [EPROM Data] were not used: nothing "
         "was programmed."},
        {"[A]\n[B]\n[C]\n[D]\n",
         "Opened board.epr; section [A], section [B], section [C] and 1 more were not used: nothing was programmed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        Harness h;
        h.selectPage(1);
        QByteArray file = "[Device]\nName=DK5510\nMade by=line 4\n[EPROM Data]\n";
        for (int a = 0; a < 128; ++a)
            file += QByteArray::number(a, 16).toUpper() + "=A5\n";
        const QString path = h.config().file(QStringLiteral("board.epr"));
        writeFile(path, file + c.tail);
        h.prompt().queueFileName(path);
        h.trigger(QStringLiteral("mnuOpenOtpFile"));
        EXPECT_TRUE(h.prompt().texts().isEmpty());
        EXPECT_EQ(page(h).cellText(0x7F), QStringLiteral("A5"));
        EXPECT_EQ(h.find<QLabel>(QStringLiteral("stbMessage"))->text(), QLatin1String(c.line));
    }
}

// With no file name queued, the dialog counts as cancelled and nothing is shown. An empty name and
// a name with no file behind it both give "File Does Not Exist".
TEST(EpromFile, OpenCancelledOrMissing) {
    Harness h;
    h.selectPage(1);
    h.trigger(QStringLiteral("mnuOpenOtpFile")); // cancelled: nothing
    EXPECT_TRUE(h.prompt().texts().isEmpty());
    for (const QString& name : {QString(QLatin1String("")), h.config().file(QStringLiteral("none.epr"))}) {
        // Clearing between passes limits the message check to this pass alone.
        h.prompt().clear();
        h.prompt().queueFileName(name);
        h.trigger(QStringLiteral("mnuOpenOtpFile"));
        EXPECT_EQ(h.prompt().texts(), QStringList{QStringLiteral("File Does Not Exist")});
    }
}

TEST(EpromFile, OpenRefusesAFileOverOneMebibyteAndLeavesGridAndFile) {
    struct Row {
        const char* name;
        const char* section;
        bool epr;
    };
    // The .epr route goes through the menu item, while the .txt route goes through the handler,
    // whose section is [Eprom Data].
    for (const Row& row : {Row{"big.epr", "EPROM Data", true}, Row{"big.txt", "Eprom Data", false}}) {
        SCOPED_TRACE(row.name);
        Harness h;
        h.selectPage(1);
        page(h).setCellText(0x00, QStringLiteral("11"));
        const QString path = h.config().file(QString::fromLatin1(row.name));
        const QByteArray head = QByteArray("[") + row.section + "]\n0=A5\n";
        for (const qint64 size : {qint64(1) << 20, (qint64(1) << 20) + 1}) {
            // Each text is exactly size bytes: head, ';', size - head.size() - 2 fill bytes and
            // '\n'. The ';' makes the fill a comment line. A size of 2^20 bytes opens, and 2^20 +
            // 1 is refused.
            const QByteArray text = head + ';' + QByteArray(size - head.size() - 2, 'x') + '\n';
            writeFile(path, text);
            h.prompt().clear();
            h.prompt().queueFileName(path);
            if (row.epr)
                h.trigger(QStringLiteral("mnuOpenOtpFile"));
            else
                h.window().pages().epromFiles().onOpenDataFileTriggered();
            if (size == qint64(1) << 20) {
                EXPECT_TRUE(h.prompt().texts().isEmpty());
                EXPECT_EQ(page(h).cellText(0x00), QStringLiteral("A5"));
                // Cell 0 goes back to 11 so the refused pass can show that the grid did not
                // change.
                page(h).setCellText(0x00, QStringLiteral("11"));
                continue;
            }
            ASSERT_EQ(h.prompt().messages().size(), 1);
            // The message names the file by its name alone, not by its full path.
            EXPECT_EQ(h.prompt().texts().front(),
                      QStringLiteral("Error Opening Eprom Data File: The file %1 cannot be read: it is larger than "
                                     "1 MiB.")
                          .arg(QString::fromLatin1(row.name)));
            EXPECT_EQ(h.prompt().messages().front().title, QStringLiteral("DK5510 File Error"));
            EXPECT_EQ(page(h).cellText(0x00), QStringLiteral("11"));
            EXPECT_EQ(readFile(path), text);
        }
    }
}

TEST(EpromFile, SavingOverAFileAsksAndKeepsItsOtherSections) {
    Harness h;
    h.selectPage(1);
    fillGrid(h, true);
    const QString path = h.config().file(QStringLiteral("old.epr"));
    writeFile(path, "; my notes\n[Bench]\nBoard=3\n[EPROM Data]\n0=00\n");

    // No: the dialog comes again; Cancel: nothing is written.
    h.prompt().queueFileName(path);
    h.prompt().queueAnswer(PromptAnswer::No);
    h.prompt().queueFileName(path);
    h.prompt().queueAnswer(PromptAnswer::Cancel);
    h.trigger(QStringLiteral("mnuSaveOtpFile"));
    EXPECT_EQ(h.prompt().fileRequests().size(), 2);
    ASSERT_EQ(h.prompt().messages().size(), 2);
    EXPECT_EQ(h.prompt().messages().front().text, QStringLiteral("File Exists, Overwrite?"));
    EXPECT_EQ(h.prompt().messages().front().title, QStringLiteral("Overwrite File"));
    EXPECT_EQ(h.prompt().messages().front().icon, PromptIcon::Warning);
    EXPECT_EQ(h.prompt().messages().front().buttons, PromptButtons::YesNoCancel);
    EXPECT_EQ(readFile(path), QByteArray("; my notes\n[Bench]\nBoard=3\n[EPROM Data]\n0=00\n"));

    h.prompt().clear();
    h.prompt().queueFileName(path);
    h.prompt().queueAnswer(PromptAnswer::Yes);
    // With Yes, the comment and [Bench] stay in front, the [EPROM Data] keys are rewritten in
    // place, and [Device], absent before, is added after a blank line.
    h.trigger(QStringLiteral("mnuSaveOtpFile"));
    const QByteArray text = readFile(path);
    EXPECT_TRUE(text.startsWith("; my notes\n[Bench]\nBoard=3\n[EPROM Data]\n0=5A\n1=5B\n"));
    EXPECT_TRUE(text.contains("\n\n[Device]\nName=DK5510\n"));
}

TEST(EpromFile, ASaveTheDiskRefusesSaysWhyAndLeavesTheOldFile) {
    Harness h;
    h.selectPage(1);
    fillGrid(h, true);
    const QString path = h.config().file(QStringLiteral("old.epr"));
    writeFile(path, "[EPROM Data]\n0=00\n");
    // The fault set here makes the save's write fail part way with ENOSPC, which the message gives
    // in the system's words. The old file must be left whole.
    FileFaults faults(FileFaults::Fault::WritePartWay, ENOSPC);
    h.prompt().queueFileName(path);
    h.prompt().queueAnswer(PromptAnswer::Yes); // overwrite
    h.trigger(QStringLiteral("mnuSaveOtpFile"));
    EXPECT_EQ(h.prompt().texts().last(), QStringLiteral("Error Saving Eprom Data File: The file old.epr cannot be "
                                                        "written: No space left on device."));
    EXPECT_EQ(h.prompt().messages().last().title, QStringLiteral("DK5510 File Error"));
    EXPECT_EQ(readFile(path), QByteArray("[EPROM Data]\n0=00\n"));
}

TEST(EpromFile, TextVariantKeepsEveryAddressAndChecksNothing) {
    // Even for a half-size part, the .txt save writes every address, writes an empty cell as "0=",
    // and refuses nothing.
    Harness h({"[System]\nMemory Size=False\n", std::nullopt, true});
    h.selectPage(1);
    page(h).setCellText(0x41, QStringLiteral("7E"));
    const QString path = h.config().file(QStringLiteral("grid.txt"));
    h.prompt().queueFileName(path);
    // Its menu items stay hidden and disabled; the handler is reached directly.
    h.window().pages().epromFiles().onSaveDataFileTriggered();
    EXPECT_TRUE(h.prompt().texts().isEmpty());
    const QByteArray text = readFile(path);
    EXPECT_TRUE(text.contains("[Eprom Data]\n0=\n"));
    EXPECT_TRUE(text.contains("\n41=7E\n"));
}

namespace {

// "*.*" becomes "*" in every filter, alone or beside another pattern, so names without a dot are
// listed; filters without it stay as they were.
TEST(FileDialogs, AllFilesListsNamesWithoutADot) {
    const std::pair<const char*, const char*> rows[] = {
        {"Data Files (*.epr);;All Files (*.*)", "Data Files (*.epr);;All Files (*)"},
        {"Flash/Ram Files (*.txt);;All Files (*.*)", "Flash/Ram Files (*.txt);;All Files (*)"},
        {"Datalog Files (*.LOG);;All Files (*)", "Datalog Files (*.LOG);;All Files (*)"},
        {"Images (*.txt *.*)", "Images (*.txt *)"},
        {"No pattern", "No pattern"},
    };
    for (const auto& [given, shown] : rows)
        EXPECT_EQ(DesktopFileFilter(QString::fromLatin1(given)), QString::fromLatin1(shown)) << given;
}

} // namespace
