/*
 * Exercises the data log from its line formats up to the main window. DataLog::SampleLine and
 * DataLog::HeaderText are checked byte for byte. The LogCommands fixture drives DataLogCommands
 * with a scripted prompt and a clock the test moves: start() names a file and triggers the menu
 * command, LogData() appends one sample line, and a second trigger closes the log. FileFaults
 * makes writes stop part way, to show that a failed start or sample leaves old data whole. Later
 * tests check that the Logging Options dialog stores its choice in the state and the ini file, and
 * that the File menu starts a log through a Harness.
 */
#include "DataLog.h"
#include "AnswerDialog.h"
#include "DataLogCommands.h"
#include "FileFaults.h"
#include "Harness.h"
#include "LoggingOptionsDialog.h"
#include "MainWindow.h"
#include "MonitorState.h"
#include "PageSet.h"
#include "ProfileDocument.h"
#include "RegisterViewPage.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>

using namespace kv;
using namespace kv::testkit;

namespace {

// Builds a register list in the form the state and the log lines use: each name padded to 8
// characters and followed by a tab, so {"DCR","TEMP"} gives "DCR     \tTEMP    \t".
QString logged(std::initializer_list<const char*> names) {
    QString out;
    for (const char* n : names)
        out += DataLog::Pad(QString::fromLatin1(n), 8) + QLatin1Char('\t');
    return out;
}

// The fields are the sample number padded to 8, the time of day and the elapsed seconds padded to
// 11 each, then each logged register padded to 8; every field ends in a tab and the line in CR LF.
TEST(DataLogLines, SampleLineIsPaddedTabSeparatedAndEndsInCrLf) {
    MonitorRegisters r;
    r.DCR = 0;
    r.TEMP = -12;
    // 0x48 is 4*16+8 = 72, and registers are written in decimal, so this value appears as "72" in
    // the MODE/WOE column; TEMP keeps its sign as "-12".
    r.ModeWoe = 0x48;
    EXPECT_EQ(DataLog::SampleLine(1, QStringLiteral("10:12:57 PM"), 2, r, logged({"DCR", "TEMP"})),
              QByteArray("1       \t10:12:57 PM\t2          \t0       \t-12     \r\n"));
    // The time of day is cut to 11 characters, shorter ones padded; no register ends in the tab.
    EXPECT_EQ(DataLog::SampleLine(12, QStringLiteral("10:12:57 PM CET"), 0, r, QString()),
              QByteArray("12      \t10:12:57 PM\t0          \t\r\n"));
    EXPECT_EQ(DataLog::SampleLine(3, QStringLiteral("9:05:01"), 10, r, logged({"MODE/WOE"})),
              QByteArray("3       \t9:05:01    \t10         \t72      \r\n"));
}

TEST(DataLogLines, HeaderBlockAndTitleLine) {
    const QDateTime moment(QDate(2024, 3, 5), QTime(22, 12, 57));
    // The ROM ID text is copied as given, trailing space included, and the column titles take the
    // same widths as the sample fields: "Sample" to 8, "Stamp" and "Elapsed(s)" to 11.
    const QList<QByteArray> lines =
        DataLog::HeaderText(moment, QStringLiteral("E2 00 00 01 23 45 67 09 "), logged({"DCR", "MODE/WOE"}))
            .split('\n');
    ASSERT_EQ(lines.size(), 7); // six lines and the end after the last
    EXPECT_EQ(lines[0], QByteArray("kv5510 Version: 1.0.2\tCorvane kv5520 Battery Monitor\r"));
    // The second line is only checked for its closing tab before the CR.
    EXPECT_TRUE(lines[1].endsWith("\t\r"));
    EXPECT_EQ(lines[2], QByteArray("ROM ID: E2 00 00 01 23 45 67 09 \r"));
    EXPECT_EQ(lines[3], QByteArray("\r"));
    EXPECT_EQ(lines[4], QByteArray("Sample  \tStamp      \tElapsed(s) \tDCR     \tMODE/WOE\t\r"));
    EXPECT_EQ(lines[5], QByteArray("\r"));
}

// The log commands on a bare window, with a clock the test moves.
class LogCommands : public ::testing::Test {
protected:
    // The window title and menu text are set here so tests can see logging change them and closing
    // restore them.
    LogCommands() {
        window.setWindowTitle(QStringLiteral("kv5510 Evaluation Software"));
        mnuLog = new QAction(QStringLiteral("Start Data &Log"), &window);
        DataLogCommands::Hooks hooks;
        hooks.romIdText = [] { return QStringLiteral("00 00 00 00 00 00 00 3C "); };
        // The hook reads the clock member on each call, so moving clock between LogData calls sets
        // each sample's time and elapsed seconds exactly.
        hooks.now = [this] { return clock; };
        commands = new DataLogCommands(state, prompt, &window, mnuLog, QStringLiteral("DK5510.ini"), hooks);
        // The options a log needs; a test that is about them changes them.
        state.LoggedRegisters = logged({"CCR"});
        state.LogInterval = 5;
    }
    // Queues the file name that the next file request receives, then triggers the command; the
    // path is returned whether or not the log opened.
    QString start(const QString& name = QStringLiteral("run.LOG")) {
        QString path = dir.filePath(name);
        prompt.queueFileName(path);
        commands->onDataLogTriggered();
        return path;
    }
    // The header is six lines, so samples start at piece 6, and the empty piece after the final
    // '\n' is left out. For example, a header and two samples split into 9 pieces, which gives
    // mid(6, 2). Each kept line still ends in '\r'.
    QList<QByteArray> samples(const QString& path) {
        QList<QByteArray> lines = readFile(path).split('\n');
        return lines.mid(6, lines.size() - 7);
    }

    TempConfig config;
    QTemporaryDir dir;
    QWidget window;
    QAction* mnuLog = nullptr;
    MonitorState state;
    ScriptedPrompt prompt;
    DataLogCommands* commands = nullptr;
    // A fixed starting moment; tests advance it with addSecs so elapsed values are whole seconds.
    QDateTime clock{QDate(2024, 3, 5), QTime(10, 0, 0)};
};

// Without registers and an interval a log would hold its header alone: Start Data Log says so and
// opens Logging Options; cancelled there, no log starts.
TEST_F(LogCommands, NoLogStartsBeforeTheOptionsChooseRegistersAndAnInterval) {
    struct Case {
        const char* name;
        QString registers;
        // An empty optional means no interval has been chosen, which counts as missing just like
        // an empty register list.
        std::optional<double> interval;
    };
    // Every refused start opens Logging Options, and this answer cancels it, so the options stay
    // as each case set them and the log stays refused.
    AnswerDialog<LoggingOptionsDialog> options([](LoggingOptionsDialog& dialog) { dialog.onCancelClicked(); });
    int opened = 0;
    for (const Case& c : {Case{"no options yet", QString(), std::nullopt},
                          Case{"registers, no interval", logged({"CCR"}), std::nullopt},
                          Case{"interval, no register", QString(), 5.0}}) {
        prompt.clear();
        state.LoggedRegisters = c.registers;
        state.LogInterval = c.interval;
        commands->onDataLogTriggered();
        // Each case opens the dialog once more, so the count rises by one per case.
        EXPECT_EQ(options.opened(), ++opened) << c.name;
        EXPECT_FALSE(commands->logging()) << c.name;
        EXPECT_FALSE(commands->logTimer()->isActive()) << c.name;
        EXPECT_EQ(prompt.texts(),
                  QStringList{QStringLiteral("Choose the registers and the interval in Logging Options first.")})
            << c.name;
        EXPECT_TRUE(prompt.fileRequests().isEmpty()) << c.name; // no file named, none written
        EXPECT_EQ(window.windowTitle(), QStringLiteral("kv5510 Evaluation Software")) << c.name;
        EXPECT_EQ(mnuLog->text(), QStringLiteral("Start Data &Log")) << c.name;
    }
    // None of the refused starts created a file in the folder.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// The options chosen in the dialog that Start Data Log opened, the log starts as asked.
TEST_F(LogCommands, OptionsChosenWhenAskedStartTheLog) {
    state.LoggedRegisters.clear();
    state.LogInterval.reset();
    AnswerDialog<LoggingOptionsDialog> options([](LoggingOptionsDialog& dialog) {
        dialog.findChild<QCheckBox*>(QStringLiteral("chkLog(1)"))->setChecked(true); // CCR
        dialog.findChild<QComboBox*>(QStringLiteral("cboLog"))->setCurrentIndex(4);  // 30 s
        dialog.onOkClicked();
    });
    const QString path = start();
    EXPECT_EQ(options.opened(), 1);
    ASSERT_TRUE(commands->logging());
    // Index 4 of the interval list is 30 s, so the timer runs every 30000 ms; options chosen
    // inside the start take effect for that same log.
    EXPECT_EQ(commands->logTimer()->interval(), 30000);
    EXPECT_EQ(prompt.fileRequests().size(), 1);
    EXPECT_TRUE(readFile(path).contains("\tCCR     \t"));
}

TEST_F(LogCommands, SamplesCountFromOneAgainAfterARestart) {
    // This value is above 32767, yet it must appear unchanged as 33000 in the sample line.
    state.registers.CCR = 33000;
    const QString path = start();
    // An interval of 5 s gives a timer of 5000 ms.
    EXPECT_EQ(commands->logTimer()->interval(), 5000);
    EXPECT_TRUE(commands->logTimer()->isActive());
    clock = clock.addSecs(5);
    commands->LogData();
    clock = clock.addSecs(5);
    commands->LogData();
    QList<QByteArray> lines = samples(path);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("2       \t"));
    // Two steps of 5 s after the start give 10 elapsed seconds.
    EXPECT_TRUE(lines[1].endsWith("\t10         \t33000   \r"));

    commands->onDataLogTriggered(); // close
    EXPECT_FALSE(commands->logging());
    EXPECT_FALSE(commands->logTimer()->isActive());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("kv5510 Evaluation Software"));
    EXPECT_EQ(mnuLog->text(), QStringLiteral("Start Data &Log"));

    // The file from the first run still exists, so the restart asks to overwrite it; afterwards
    // numbering starts at 1 and elapsed time at 0 again, so one 5 s step reads 5.
    prompt.queueAnswer(PromptAnswer::Yes); // overwrite
    start();
    clock = clock.addSecs(5);
    commands->LogData();
    lines = samples(path);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("1       \t"));
    EXPECT_TRUE(lines[0].endsWith("\t5          \t33000   \r"));
}

TEST_F(LogCommands, ExistingFileNoAsksAgainAndCancelOpensNothing) {
    // An empty file exists under the chosen name. No asks for a name again, and Cancel at the
    // second overwrite question ends the start with no log and the file untouched.
    QFile(dir.filePath("old.LOG")).open(QIODevice::WriteOnly);
    prompt.queueFileName(dir.filePath("old.LOG"));
    prompt.queueAnswer(PromptAnswer::No);
    prompt.queueFileName(dir.filePath("old.LOG"));
    prompt.queueAnswer(PromptAnswer::Cancel);
    commands->onDataLogTriggered();
    EXPECT_FALSE(commands->logging());
    EXPECT_EQ(prompt.fileRequests().size(), 2);
    ASSERT_EQ(prompt.messages().size(), 2);
    EXPECT_EQ(prompt.messages()[0].title, QStringLiteral("Overwrite File"));
    EXPECT_EQ(prompt.messages()[0].text, QStringLiteral("File Exists, Overwrite?"));
    EXPECT_EQ(prompt.messages()[0].buttons, PromptButtons::YesNoCancel);
    EXPECT_TRUE(readFile(dir.filePath("old.LOG")).isEmpty());
}

TEST_F(LogCommands, FailuresShowTheirBoxesAndLeaveTheLogClosed) {
    // Opening fails because the folder does not exist; a Warning box names the error and no log
    // starts.
    start(QStringLiteral("missing/run.LOG"));
    EXPECT_FALSE(commands->logging());
    ASSERT_EQ(prompt.messages().size(), 1);
    EXPECT_EQ(prompt.messages()[0].title, QStringLiteral("kv5520 Error"));
    EXPECT_TRUE(prompt.messages()[0].text.startsWith(QStringLiteral("Error Opening Log File: ")));
    EXPECT_EQ(prompt.messages()[0].icon, PromptIcon::Warning);

    // A log whose folder disappears while it runs.
    prompt.clear();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    start(QStringLiteral("sub/run.LOG"));
    ASSERT_TRUE(commands->logging());
    // Once the folder is gone, the next sample fails; the log closes, its timer stops, and the
    // menu text and title are restored.
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("sub"))).removeRecursively());
    commands->LogData();
    ASSERT_EQ(prompt.messages().size(), 1);
    EXPECT_EQ(prompt.messages()[0].title, QStringLiteral("kv5520 System Error"));
    EXPECT_TRUE(prompt.messages()[0].text.startsWith(QStringLiteral("Error Logging Data: ")));
    EXPECT_FALSE(commands->logging());
    EXPECT_FALSE(commands->logTimer()->isActive());
    EXPECT_EQ(mnuLog->text(), QStringLiteral("Start Data &Log"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("kv5510 Evaluation Software"));
}

TEST_F(LogCommands, AnOldLogIsReplacedWholeOrNotAtAll) {
    const QString path = dir.filePath(QStringLiteral("old.LOG"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("yesterday's samples\r\n");
    old.close();
    {
        // The fault applies only inside this block. Every write stops part way with ENOSPC, so the
        // new header cannot be written whole.
        FileFaults faults(FileFaults::Fault::WritePartWay, ENOSPC);
        prompt.queueAnswer(PromptAnswer::Yes); // overwrite
        start(QStringLiteral("old.LOG"));
    }
    EXPECT_FALSE(commands->logging());
    EXPECT_EQ(prompt.texts().last(), QStringLiteral("Error Opening Log File: No space left on device"));
    // The old contents survive the failed overwrite, and the listing, hidden files included, shows
    // that no other file was left behind.
    EXPECT_EQ(readFile(path), QByteArray("yesterday's samples\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.LOG")});
}

TEST_F(LogCommands, EachSampleIsOneWholeWriteAndAFailedOneLeavesWholeLines) {
    const QString path = start();
    const QByteArray header = readFile(path);
    ASSERT_TRUE(header.endsWith("\r\n\r\n"));
    // With no fault set, FileFaults only records write sizes; one write whose size equals the
    // added bytes shows the sample went out in a single write.
    FileFaults faults;
    commands->LogData();
    const QByteArray withOne = readFile(path);
    ASSERT_EQ(faults.writeSizes(), QList<qsizetype>{withOne.size() - header.size()});

    // The system's error text ends the message. The log closes, and the file keeps only the whole
    // first sample.
    faults.set(FileFaults::Fault::WritePartWay, ENOSPC);
    commands->LogData();
    EXPECT_EQ(prompt.texts(), QStringList{QStringLiteral("Error Logging Data: No space left on device")});
    EXPECT_FALSE(commands->logging());
    EXPECT_EQ(readFile(path), withOne);
}

TEST_F(LogCommands, ASampleCutByAKillIsDroppedAndTheNextStartsOnALineOfItsOwn) {
    state.registers.CCR = 33000;
    const QString path = start();
    commands->LogData();
    commands->LogData();
    // What a kill during the second sample's write can leave: the file ends inside that line.
    QByteArray cut = readFile(path);
    // Chopping 4 bytes removes the CR LF and two of the three padding spaces after 33000, so the
    // file ends inside the second sample's line.
    cut.chop(4);
    writeFile(path, cut);
    commands->LogData();
    const QList<QByteArray> lines = samples(path);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("1       \t"));
    // The cut second sample is gone entirely, and numbering goes on at 3 rather than restarting.
    EXPECT_TRUE(lines[1].startsWith("3       \t"));
    EXPECT_TRUE(lines[1].endsWith("\t33000   \r"));
}

TEST_F(LogCommands, OptionsOkStoresTheChoiceAndShowsItAgain) {
    state.LoggedRegisters.clear();
    state.LogInterval.reset();
    {
        LoggingOptionsDialog dialog(state, QStringLiteral("DK5510.ini"));
        // With no interval chosen, the list shows no selection (index -1).
        EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("cboLog"))->currentIndex(), -1);
        dialog.findChild<QCheckBox*>(QStringLiteral("chkLog(1)"))->setChecked(true);
        dialog.findChild<QCheckBox*>(QStringLiteral("chkLog(5)"))->setChecked(true);
        dialog.findChild<QComboBox*>(QStringLiteral("cboLog"))->setCurrentIndex(4);
        dialog.onOkClicked();
    }
    // OK stores the ticked registers in register order, padded and tab-ended, and the interval as
    // 30.0. It also writes each register as True or False and the Log Rate to the ini file's
    // Logging section.
    EXPECT_EQ(state.LoggedRegisters, QStringLiteral("CCR     \tMODE/WOE\t"));
    EXPECT_EQ(state.LogInterval, 30.0);
    const QString ini = config.file(QStringLiteral("DK5510.ini"));
    EXPECT_EQ(GetProfileString(QStringLiteral("Logging"), QStringLiteral("CCR"), QString(), ini),
              QStringLiteral("True"));
    EXPECT_EQ(GetProfileString(QStringLiteral("Logging"), QStringLiteral("MODE/WOE"), QString(), ini),
              QStringLiteral("True"));
    EXPECT_EQ(GetProfileString(QStringLiteral("Logging"), QStringLiteral("DCR"), QString(), ini),
              QStringLiteral("False"));
    EXPECT_EQ(GetProfileString(QStringLiteral("Logging"), QStringLiteral("Log Rate"), QString(), ini),
              QStringLiteral("30"));

    // A new dialog reads back the stored choice. Cancel discards the extra tick on chkLog(0), so
    // the state keeps CCR and MODE/WOE.
    LoggingOptionsDialog again(state, QStringLiteral("DK5510.ini"));
    EXPECT_EQ(again.findChild<QComboBox*>(QStringLiteral("cboLog"))->currentText(), QStringLiteral("30"));
    EXPECT_TRUE(again.findChild<QCheckBox*>(QStringLiteral("chkLog(5)"))->isChecked());
    EXPECT_FALSE(again.findChild<QCheckBox*>(QStringLiteral("chkLog(0)"))->isChecked());
    again.findChild<QCheckBox*>(QStringLiteral("chkLog(0)"))->setChecked(true);
    again.onCancelClicked();
    EXPECT_EQ(state.LoggedRegisters, QStringLiteral("CCR     \tMODE/WOE\t"));
}

// Through the main window: the File menu item with the hidden pages opt-in, the ROM ID label.
TEST(DataLogWindow, StartDataLogFromTheFileMenu) {
    // Show Hidden Pages=True in the System section is the opt-in that makes the log menu items
    // visible.
    Harness h({QByteArray("[System]\nShow Hidden Pages=True\n"), std::nullopt, true});
    QAction* mnuLog = h.action(QStringLiteral("mnuLog"));
    ASSERT_TRUE(mnuLog->isVisible());
    EXPECT_TRUE(h.action(QStringLiteral("mnuSpacer3"))->isVisible());
    EXPECT_NE(h.action(QStringLiteral("mnuLoggingOptions")), nullptr);
    h.click(QStringLiteral("Command11")); // "Read ID"
    // Before the options are chosen the log refuses to start, and Logging Options opens.
    AnswerDialog<LoggingOptionsDialog> cancel([](LoggingOptionsDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), QStringLiteral("frmLogOptions"));
        dialog.onCancelClicked();
    });
    h.trigger(QStringLiteral("mnuLog"));
    EXPECT_EQ(cancel.opened(), 1);
    EXPECT_EQ(h.prompt().texts(),
              QStringList{QStringLiteral("Choose the registers and the interval in Logging Options first.")});
    EXPECT_EQ(h.window().windowTitle(), QStringLiteral("kv5510 Evaluation Software"));
    MonitorState& options = h.window().pages().registers()->state();
    // The options are set directly in the Register View page's state, so the next trigger starts
    // the log without opening the dialog.
    options.LoggedRegisters = QStringLiteral("CCR     \t");
    options.LogInterval = 2;
    const QString path = h.config().file(QStringLiteral("bench.LOG"));
    h.prompt().queueFileName(path);
    h.trigger(QStringLiteral("mnuLog"));
    EXPECT_EQ(cancel.opened(), 1); // chosen: no dialog
    EXPECT_TRUE(h.window().windowTitle().endsWith(QStringLiteral(" [LOGGING]")));
    const QString romId = h.find<QLabel>(QStringLiteral("lblRomId"))->text();
    ASSERT_TRUE(romId.endsWith(QStringLiteral("01 23 45 67 09 ")));
    // The header's third line carries the ROM ID exactly as the label shows it after Read ID.
    EXPECT_EQ(readFile(path).split('\n').value(2),
              (QStringLiteral("ROM ID: ") + romId + QStringLiteral("\r")).toLatin1());
    // A second trigger closes the running log and removes the [LOGGING] mark from the title.
    h.trigger(QStringLiteral("mnuLog"));
    EXPECT_EQ(h.window().windowTitle(), QStringLiteral("kv5510 Evaluation Software"));
}

} // namespace
