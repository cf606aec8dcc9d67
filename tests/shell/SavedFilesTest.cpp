// What the user is told when a file the tool keeps cannot be saved, what start-up clears away, and
// which file a name from the file prompts reaches.
#include "Application.h"
#include "Communication.h"
#include "DataPage.h"
#include "FileFaults.h"
#include "Harness.h"
#include "LoggingOptionsDialog.h"
#include "MainWindow.h"
#include "MonitorState.h"
#include "SettingsFile.h"
#include "SimBench.h"
#include "TestFiles.h"

#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::testkit;
using Fault = FileFaults::Fault;

namespace {

// Sets all 128 cells of the data page to the same byte text, so each write to the chip has known
// contents.
void fillGrid(Harness& h, const QString& byte) {
    auto& page = *h.find<DataPage>(QStringLiteral("pic2022"));
    for (int a = 0; a < 128; ++a)
        page.setCellText(a, byte);
}

TEST(SettingsSave, AFailureIsToldOnceWithItsReasonAndTheFileStays) {
    // EROFS is injected at the rename step, so the expected reason below is the system's text for
    // that error number.
    FileFaults faults(Fault::Rename, EROFS);
    const QByteArray settings("[Other]\nA=1\n");
    // Start-up already saves the settings, so the failure and its one message come from
    // constructing the harness.
    Harness h({settings, BenchFile({MakeRomId(0x09, 1)}), true});
    EXPECT_TRUE(h.window().isVisible());
    EXPECT_EQ(h.prompt().texts(), QStringList{QStringLiteral("Settings could not be saved: Read-only file system")});
    EXPECT_EQ(h.prompt().messages().front().icon, PromptIcon::Warning);

    // Every later settings write fails as well, and is not told again.
    MonitorState state;
    // A later save through another path, the logging options' OK, fails as well but must add no
    // message.
    LoggingOptionsDialog options(state, SettingsFileName);
    options.onOkClicked();
    EXPECT_EQ(h.prompt().texts().size(), 1);
    // A failed save leaves the earlier file byte for byte as it was.
    EXPECT_EQ(h.config().read(SettingsFileName), settings);
}

TEST(BenchSave, AFailureIsToldOnceAndThePanelSaysNotSavedUntilASaveWorks) {
    Harness h({QByteArray(), BenchFile({MakeRomId(0x09, 7)}), true});
    const QByteArray before = h.config().read(kv::sim::BenchFileName);
    auto* panel = h.find<QLabel>(QStringLiteral("Panel(1)"));
    h.selectPage(1);
    // Records whether any message appeared while the programming pulse was on. The warning must
    // wait until the pulse is off.
    bool toldDuringPulse = false;
    h.prompt().onMessage = [&](const ScriptedPrompt::Message&) {
        toldDuringPulse = toldDuringPulse || h.comm().ProgrammingPulseOn();
    };

    // The write stops part way with ENOSPC, which is a different failure point from the rename.
    FileFaults faults(Fault::WritePartWay, ENOSPC);
    fillGrid(h, QStringLiteral("F0"));
    h.click(QStringLiteral("cmdWriteMemory"));
    EXPECT_EQ(h.prompt().texts(), QStringList{QStringLiteral("The simulated bench could not be saved: No space left on "
                                                             "device. Changes to the chips last only until the program "
                                                             "ends.")});
    EXPECT_EQ(h.prompt().messages().front().icon, PromptIcon::Warning);
    EXPECT_FALSE(toldDuringPulse);
    EXPECT_EQ(panel->text(), QStringLiteral("Simulated bench: 1 chip (not saved)"));
    // The partly written data does not replace the saved bench file.
    EXPECT_EQ(h.config().read(kv::sim::BenchFileName), before);

    // A save that works clears the panel; it writes what the failed ones could not.
    faults.set(Fault::None);
    fillGrid(h, QStringLiteral("30"));
    h.click(QStringLiteral("cmdWriteMemory"));
    EXPECT_EQ(panel->text(), QStringLiteral("Simulated bench: 1 chip"));
    EXPECT_TRUE(
        h.config().read(kv::sim::BenchFileName).contains("\nPage 3=" + QByteArray("30 ").repeated(31) + "30\n"));

    // Failing again shows in the panel, without a second message.
    faults.set(Fault::Rename, EROFS);
    fillGrid(h, QStringLiteral("00"));
    h.click(QStringLiteral("cmdWriteMemory"));
    EXPECT_EQ(panel->text(), QStringLiteral("Simulated bench: 1 chip (not saved)"));
    EXPECT_EQ(h.prompt().texts().size(), 1);
}

TEST(FilePrompts, ANameWithATrailingBlankSavesAndOpensThatNameAndNoOther) {
    Harness h;
    h.selectPage(1);
    auto& page = *h.find<DataPage>(QStringLiteral("pic2022"));
    const QString plain = h.config().file(QStringLiteral("old.epr"));
    // The same name plus a trailing space is a different file, and it must stay different through
    // both prompts.
    const QString blank = plain + QLatin1Char(' ');
    const QByteArray untouched("[EPROM Data]\n0=00\n");
    writeFile(plain, untouched);

    fillGrid(h, QStringLiteral("5A"));
    h.prompt().queueFileName(blank);
    h.trigger(QStringLiteral("mnuSaveOtpFile"));
    // If the name were trimmed, saving would reach the existing plain file and ask about
    // overwriting it. No prompt shows that the new name was used.
    EXPECT_TRUE(h.prompt().texts().isEmpty()); // a new file: no overwrite question
    EXPECT_TRUE(readFile(blank).contains("\n0=5A\n"));
    // The plain file keeps the contents it had before.
    EXPECT_EQ(readFile(plain), untouched);

    h.prompt().queueFileName(plain);
    h.trigger(QStringLiteral("mnuOpenOtpFile"));
    // The plain file's single "0=00" entry loads as "00". The blank-named file then loads the "5A"
    // that was saved to it.
    EXPECT_EQ(page.cellText(0x00), QStringLiteral("00"));
    h.prompt().queueFileName(blank);
    h.trigger(QStringLiteral("mnuOpenOtpFile"));
    EXPECT_EQ(page.cellText(0x00), QStringLiteral("5A"));
    EXPECT_TRUE(h.prompt().texts().isEmpty());
}

TEST(StartUp, RemovesWhatKilledSavesLeftInTheSettingsFolderAndNothingElse) {
    TempConfig config;
    // Uses the id of a process that has ended, so files carrying it count as left by a save that
    // was killed.
    const QString dead = QString::number(endedProcessId());
    // Leftovers are the dot-prefixed name of a kept file, then ".kvtmp-", a dead process id and a
    // suffix. Both the settings file and the bench file are covered.
    const QStringList leftovers = {QStringLiteral(".DK5510.ini.kvtmp-%1-Ab12Cd").arg(dead),
                                   QStringLiteral(".DK5510bench.ini.kvtmp-%1-Zz09Yy").arg(dead)};
    // These stay in place. One carries the live test process's own id, one has no leading dot, and
    // one is an unrelated file.
    const QStringList others = {QStringLiteral(".DK5510.ini.kvtmp-%1-Ab12Cd").arg(::getpid()),
                                QStringLiteral("DK5510.ini.kvtmp-%1-Ab12Cd").arg(dead), QStringLiteral("notes.txt")};
    for (const QString& name : leftovers + others)
        config.write(name, "half a file");
    VirtualClock clock;
    ScriptedPrompt prompt;
    Application app({&clock, &prompt, nullptr, QString()});
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(config.file(name))) << name.toStdString();
    for (const QString& name : others)
        EXPECT_EQ(config.read(name), QByteArray("half a file")) << name.toStdString();
    // The cleanup runs without telling the user anything.
    EXPECT_TRUE(prompt.texts().isEmpty());
}

} // namespace
