/*
 * Tests the flash and RAM panel file commands, which write and read text files with [Device],
 * [Flash Data] and [Ram Data] sections. ImageFileCommands works over the two panels and a
 * ScriptedPrompt. The prompt hands out file names and answers in the order they were queued, and
 * it records every file request and message. Each test therefore queues what the command will ask
 * for before triggering it, then checks the saved text, the grids after an open, the messages
 * shown, and whether each panel's Write All button ended up enabled.
 */
#include "FlashPage.h"
#include "ImageFileCommands.h"
#include "RamPage.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;
using kv::testkit::ScriptedPrompt;

namespace {

// The two panels and their file commands, over a scripted prompt and a scratch folder.
class ImageFiles : public ::testing::Test {
protected:
    FlashPage flash;
    RamPage ram;
    ScriptedPrompt prompt;
    // Declared after flash, ram and prompt because members are built in declaration order and the
    // commands hold on to all three.
    ImageFileCommands files{flash, ram, prompt};
    // The scratch folder and everything in it is removed when the fixture is destroyed.
    QTemporaryDir dir;

    // Only builds a path inside the scratch folder: no file is created.
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Write All is enabled by a successful flash open or save, so its state shows whether a
    // command went through.
    bool writeFlashEnabled() const {
        return flash.findChild<QPushButton*>(QStringLiteral("cmdWriteAllFlash"))->isEnabled();
    }
    bool writeRamEnabled() const { return ram.findChild<QPushButton*>(QStringLiteral("cmdWriteAllRam"))->isEnabled(); }
};

} // namespace

TEST_F(ImageFiles, FlashSavedAndOpenedAgain) {
    // Any text goes in and out unchanged; an empty cell still gets its key.
    for (int a = 0; a < FlashPage::Addresses; ++a)
        flash.setCellText(a, QStringLiteral("%1").arg(a ^ 0xA5, 2, 16, QLatin1Char('0')).toUpper());
    // Address 0x10 would have held B5 from the loop; a non-hex text checks that cells are not
    // validated.
    flash.setCellText(0x05, QString());
    flash.setCellText(0x10, QStringLiteral("zz"));
    const QString path = file("image.txt");
    prompt.queueFileName(path);
    files.onSaveFlashFileAsTriggered();
    // No message at all: the file did not exist yet, so there was no overwrite question.
    EXPECT_TRUE(prompt.texts().isEmpty());
    ASSERT_EQ(prompt.fileRequests().size(), 1);
    EXPECT_TRUE(prompt.fileRequests().front().save);
    EXPECT_EQ(prompt.fileRequests().front().title, QStringLiteral("Store Flash File"));
    EXPECT_EQ(prompt.fileRequests().front().filter, QStringLiteral("Flash/Ram Files (*.txt);;All Files (*.*)"));
    EXPECT_TRUE(writeFlashEnabled());
    const QByteArray text = readFile(path);
    // Keys are hex without leading zeros, and a blank line separates the sections; the loop gives
    // 0 -> A5 and 1 -> A4.
    EXPECT_TRUE(text.startsWith("[Device]\nName=kv5520\n\n[Flash Data]\n0=A5\n1=A4\n"));
    EXPECT_TRUE(text.contains("\n5=\n"));
    EXPECT_TRUE(text.contains("\nF=AA\n10=zz\n"));
    // The flash section stops at DF (0xDF ^ 0xA5 = 7A); addresses from E0 belong to [Ram Data], as
    // the RAM save shows.
    EXPECT_TRUE(text.endsWith("\nDF=7A\n"));
    EXPECT_FALSE(text.contains("E0="));

    // Every cell is overwritten first, so a reopen that skipped any address would leave "--"
    // behind.
    for (int a = 0; a < FlashPage::Addresses; ++a)
        flash.setCellText(a, QStringLiteral("--"));
    prompt.queueFileName(path);
    files.onOpenFlashFileTriggered();
    EXPECT_TRUE(prompt.texts().isEmpty());
    EXPECT_FALSE(prompt.fileRequests().back().save);
    EXPECT_EQ(prompt.fileRequests().back().title, QStringLiteral("Open Flash File"));
    // The grid's own corners: address 0 at row 1, column 3; DF at row 14, column 18.
    EXPECT_EQ(flash.grid()->item(1, 3)->text(), QStringLiteral("A5"));
    EXPECT_EQ(flash.grid()->item(14, 18)->text(), QStringLiteral("7A"));
    EXPECT_EQ(flash.cellText(0x05), QString());
    EXPECT_EQ(flash.cellText(0x10), QStringLiteral("zz"));
    // 0x7F ^ 0xA5 = DA checks an address from the middle of the grid.
    EXPECT_EQ(flash.cellText(0x7F), QStringLiteral("DA"));
}

TEST_F(ImageFiles, FlashFileWithoutDeviceSectionOpensAllTheSame) {
    const QString path = file("bare.txt");
    // The section name is in lower case, there is no [Device] section, and a trailing "; noted"
    // comment is dropped from the value.
    writeFile(path, "[flash data]\n0=12\nA=3C ; noted\nDF=EE\n");
    prompt.queueFileName(path);
    // Write All starts disabled, so the enable seen afterwards comes from this open.
    ASSERT_FALSE(writeFlashEnabled());
    files.onOpenFlashFileTriggered();
    EXPECT_TRUE(prompt.texts().isEmpty());
    EXPECT_EQ(flash.cellText(0x00), QStringLiteral("12"));
    EXPECT_EQ(flash.cellText(0x0A), QStringLiteral("3C"));
    // An address the file never names opens as an empty cell.
    EXPECT_EQ(flash.cellText(0x01), QString());
    EXPECT_EQ(flash.cellText(0xDF), QStringLiteral("EE"));
    EXPECT_TRUE(writeFlashEnabled());
}

TEST_F(ImageFiles, RamOpenOfAFlashOnlyFileEmptiesEveryRamCell) {
    for (int a = RamPage::FirstAddress; a < RamPage::FirstAddress + RamPage::Addresses; ++a)
        ram.setCellText(a, QStringLiteral("11"));
    const QString path = file("flash.txt");
    // E0 and FF appear only under [Flash Data], so none of them count as RAM cells.
    writeFile(path, "[Device]\nName=kv5520\n[Flash Data]\n0=01\nE0=02\nFF=03\n");
    prompt.queueFileName(path);
    files.onOpenRamFileTriggered();
    EXPECT_TRUE(prompt.texts().isEmpty());
    // The RAM open asks with the same dialog title as the flash open.
    EXPECT_EQ(prompt.fileRequests().front().title, QStringLiteral("Open Flash File"));
    for (int a = RamPage::FirstAddress; a < RamPage::FirstAddress + RamPage::Addresses; ++a)
        EXPECT_EQ(ram.cellText(a), QString()) << a;
    // Write All RAM is enabled even though every RAM cell came back empty.
    EXPECT_TRUE(writeRamEnabled());
}

TEST_F(ImageFiles, FlashSaveIntoARamFileKeepsItsRamData) {
    for (int a = RamPage::FirstAddress; a < RamPage::FirstAddress + RamPage::Addresses; ++a)
        ram.setCellText(a, QStringLiteral("%1").arg(a, 2, 16).toUpper());
    const QString path = file("both.txt");
    prompt.queueFileName(path);
    files.onSaveRamFileAsTriggered();
    EXPECT_EQ(prompt.fileRequests().front().title, QStringLiteral("Store Ram File"));
    EXPECT_FALSE(writeRamEnabled()); // a RAM save enables nothing
    const QByteArray ramText = readFile(path);
    EXPECT_EQ(ramText.left(ramText.indexOf("E1=")), QByteArray("[Device]\nName=kv5520\n\n[Ram Data]\nE0=E0\n"));
    EXPECT_TRUE(ramText.endsWith("\nFF=FF\n"));
    // gg's corners: E0 at row 1, column 1; FF at row 2, column 16.
    EXPECT_EQ(ram.grid()->item(1, 1)->text(), QStringLiteral("E0"));
    EXPECT_EQ(ram.grid()->item(2, 16)->text(), QStringLiteral("FF"));

    flash.setCellText(0x00, QStringLiteral("5A"));
    prompt.queueFileName(path);
    // Yes answers the overwrite question that the existing file raises.
    prompt.queueAnswer(PromptAnswer::Yes);
    files.onSaveFlashFileAsTriggered();
    EXPECT_EQ(prompt.texts(), QStringList{QStringLiteral("File Exists, Overwrite?")});
    const QByteArray text = readFile(path);
    // The flash save leaves the RAM text in front untouched and appends its own section after a
    // blank line.
    EXPECT_TRUE(text.startsWith(ramText));
    EXPECT_TRUE(text.contains("\n\n[Flash Data]\n0=5A\n1=\n"));

    // The grid is cleared so that the values seen afterwards can only come from the file.
    for (int a = RamPage::FirstAddress; a < RamPage::FirstAddress + RamPage::Addresses; ++a)
        ram.setCellText(a, QString());
    prompt.queueFileName(path);
    files.onOpenRamFileTriggered();
    EXPECT_EQ(ram.cellText(0xE0), QStringLiteral("E0"));
    EXPECT_EQ(ram.cellText(0xFF), QStringLiteral("FF"));
}

TEST_F(ImageFiles, OverwriteQuestionNoAsksAgainAndCancelWritesNothing) {
    const QString path = file("old.txt");
    const QByteArray old = "; bench notes\n[Flash Data]\n0=00\n";
    writeFile(path, old);
    flash.setCellText(0x00, QStringLiteral("77"));
    prompt.queueFileName(path);
    // No leads to a second file request; Cancel then ends the save without writing anything.
    prompt.queueAnswer(PromptAnswer::No);
    prompt.queueFileName(path);
    prompt.queueAnswer(PromptAnswer::Cancel);
    files.onSaveFlashFileAsTriggered();
    EXPECT_EQ(prompt.fileRequests().size(), 2);
    ASSERT_EQ(prompt.messages().size(), 2);
    for (const auto& m : prompt.messages()) {
        EXPECT_EQ(m.text, QStringLiteral("File Exists, Overwrite?"));
        EXPECT_EQ(m.title, QStringLiteral("Overwrite File"));
        EXPECT_EQ(m.icon, PromptIcon::Warning);
        EXPECT_EQ(m.buttons, PromptButtons::YesNoCancel);
    }
    // Byte for byte unchanged, including the comment line the command never wrote.
    EXPECT_EQ(readFile(path), old);
    EXPECT_FALSE(writeFlashEnabled());
}

TEST_F(ImageFiles, OpenCancelledOrMissingChangesNothing) {
    flash.setCellText(0x00, QStringLiteral("12"));
    files.onOpenFlashFileTriggered(); // cancelled
    EXPECT_TRUE(prompt.texts().isEmpty());
    // A blank name, a missing file and a folder are all reported as not existing.
    for (const QString& name : {QStringLiteral("  "), file("none.txt"), dir.path()}) {
        prompt.clear();
        prompt.queueFileName(name);
        files.onOpenFlashFileTriggered();
        EXPECT_EQ(prompt.texts(), QStringList{QStringLiteral("File Does Not Exist")}) << name.toStdString();
        EXPECT_EQ(prompt.messages().front().title, QStringLiteral("kv5510 Evaluation Software"));
    }
    EXPECT_EQ(flash.cellText(0x00), QStringLiteral("12"));
    EXPECT_FALSE(writeFlashEnabled());
}

TEST_F(ImageFiles, OpenRefusesAFileOverOneMebibyteAndLeavesGridAndFile) {
    struct Row {
        const char* section;
        int address;
        // Each row calls its own open command through a member-function pointer.
        void (ImageFileCommands::*open)();
        const char* error;
    };
    flash.setCellText(0x00, QStringLiteral("11"));
    ram.setCellText(0xE0, QStringLiteral("22"));
    const Row rows[] = {
        {"Flash Data", 0x00, &ImageFileCommands::onOpenFlashFileTriggered, "Error Opening Flash File: "},
        {"Ram Data", 0xE0, &ImageFileCommands::onOpenRamFileTriggered, "Error Opening Ram File: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.section);
        // Addresses below E0 are flash cells; the others are RAM cells.
        const auto cell = [&] { return row.address < 0xE0 ? flash.cellText(row.address) : ram.cellText(row.address); };
        const QString before = cell();
        const QByteArray head =
            QByteArray("[") + row.section + "]\n" + QByteArray::number(row.address, 16).toUpper() + "=A5\n";
        // The size is head + 1 (';') + ((1 << 20) + 1 - head - 2) + 1 (newline) = (1 << 20) + 1
        // bytes, exactly one byte over 1 MiB.
        const QByteArray text = head + ';' + QByteArray((1 << 20) + 1 - head.size() - 2, 'x') + '\n';
        writeFile(file("big.txt"), text);
        prompt.clear();
        prompt.queueFileName(file("big.txt"));
        (files.*row.open)();
        ASSERT_EQ(prompt.messages().size(), 1);
        EXPECT_EQ(prompt.texts().front(),
                  QString::fromLatin1(row.error) +
                      QStringLiteral("The file big.txt cannot be read: it is larger than 1 MiB."));
        EXPECT_EQ(prompt.messages().front().title, QStringLiteral("kv5520 File Error"));
        // The refused open changes neither the grid cell nor the file on disk.
        EXPECT_EQ(cell(), before);
        EXPECT_EQ(readFile(file("big.txt")), text);
        // One byte less, and it opens.
        writeFile(file("big.txt"), text.left(head.size()) + ';' + QByteArray((1 << 20) - head.size() - 2, 'x') + '\n');
        prompt.clear();
        prompt.queueFileName(file("big.txt"));
        (files.*row.open)();
        EXPECT_TRUE(prompt.texts().isEmpty());
        EXPECT_EQ(cell(), QStringLiteral("A5"));
    }
    // Write All Flash was enabled by the flash row's second, successful open.
    EXPECT_TRUE(writeFlashEnabled());
}

TEST_F(ImageFiles, ASaveThatFailsSaysSoAndEnablesNothing) {
    // The folder does not exist, so writing the file fails.
    prompt.queueFileName(file("no-such-folder/image.txt"));
    files.onSaveFlashFileAsTriggered();
    ASSERT_EQ(prompt.messages().size(), 1);
    EXPECT_TRUE(prompt.messages().front().text.startsWith(QStringLiteral("Error Saving Flash File: ")));
    EXPECT_EQ(prompt.messages().front().title, QStringLiteral("kv5520 File Error"));
    EXPECT_EQ(prompt.messages().front().icon, PromptIcon::Warning);
    EXPECT_FALSE(writeFlashEnabled());
}
