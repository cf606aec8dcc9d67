// The bus trace window on the whole program: View, "Bus Trace" opens it; a DATA "Read" shows and
// saves exactly the steps the recorder kept; the filter, Pause, Clear and the saves' failures.
#include "BusTraceWindow.h"
#include "Application.h"
#include "BusStepRecorder.h"
#include "BusTraceModel.h"
#include "BusWaveform.h"
#include "DataPage.h"
#include "DeviceOperation.h"
#include "FileFaults.h"
#include "Harness.h"
#include "HexText.h"
#include "MainWindow.h"
#include "PageSet.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <utility>

using namespace kv;
using namespace kv::testkit;

namespace {

struct TraceWindow {
    Harness h;
    BusStepRecorder& recorder;
    BusTraceWindow* window = nullptr;
    QTemporaryDir folder;

    TraceWindow() : recorder(h.app().steps()) {
        h.selectPage(1); // DATA
        h.trigger(QStringLiteral("mnuBusTrace"));
        window = h.find<BusTraceWindow>(QStringLiteral("frmBusTrace"));
    }
    BusTraceModel& model() { return window->model(); }
    // A click on a control of the window, or else of the main window,
    // then what the window's timer does next.
    void run(const char* name) {
        if (auto* own = window->findChild<QWidget*>(QString::fromLatin1(name)))
            QTest::mouseClick(own, Qt::LeftButton);
        else
            h.click(QString::fromLatin1(name));
        window->refresh();
    }
    QString cell(int row, int column) { return model().data(model().index(row, column), Qt::DisplayRole).toString(); }
    QString path(const char* name) { return folder.filePath(QString::fromLatin1(name)); }
    QByteArray save(const char* name) {
        h.prompt().queueFileName(path(name));
        run("cmdSave");
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString countLine() { return h.find<QLabel>(QStringLiteral("lblStepCount"))->text(); }
};

// What a step is, field by field, as the recorder has it: operation, chip, ms, step, meaning.
QStringList Fields(const BusStepRecorder& recorder, const BusStep& step) {
    const BusOperation& op = recorder.operation(step.operation);
    const QString ms = step.operation ? QString::number(recorder.millisecondsIntoOperation(step), 'f', 3) : QString();
    return {op.name, op.chip, ms, StepText(step), step.meaning};
}

// RFC 4180 records: quoted fields may hold commas, quotes (doubled) and line ends.
QList<QStringList> ParseCsv(const QString& text) {
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += text[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << std::exchange(field, QString());
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            ++i;
            fields << std::exchange(field, QString());
            records << std::exchange(fields, QStringList());
        } else {
            field += c;
        }
    }
    EXPECT_TRUE(field.isEmpty() && fields.isEmpty()) << "the last record has no CR LF";
    return records;
}

} // namespace

TEST(BusTraceWindow, ViewBusTraceOpensOneWindowBesideTheMainOneAndEscapeClosesIt) {
    Harness h;
    QMenuBar* bar = h.window().menuBar();
    ASSERT_GE(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text(), "&File");
    EXPECT_EQ(bar->actions()[1]->text(), "&View");
    QAction* item = h.action(QStringLiteral("mnuBusTrace"));
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));

    item->trigger();
    auto* window = h.find<BusTraceWindow>(QStringLiteral("frmBusTrace"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), "Bus Trace - kv5510 Evaluation Software");
    EXPECT_TRUE(window->refreshing());
    // The start-up's bus steps are there already.
    EXPECT_GT(window->model().rowCount(), 0);
    EXPECT_EQ(window->model().rowCount(), int(h.app().steps().size()));

    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(h.find(QStringLiteral("grdBusSteps")), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->refreshing()); // no work while hidden
    item->trigger();
    EXPECT_EQ(h.find<BusTraceWindow>(QStringLiteral("frmBusTrace")), window);
    EXPECT_EQ(h.window().findChildren<BusTraceWindow*>().size(), 1);

    // Tab goes round the controls in the order they stand.
    const QStringList order = {"cboOperation",  "grdBusSteps", "cmdPause",
                               "cmdClearTrace", "cmdSave",     "cmdSaveWaveform"};
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        QWidget* from = window->findChild<QWidget*>(order[i]);
        ASSERT_NE(from, nullptr) << order[i].toStdString();
        QWidget* next = from->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        EXPECT_EQ(next->objectName(), order[i + 1]) << order[i].toStdString();
    }
}

// The trace of a Read: the window's rows and both saved files hold the recorder's steps, the same
// count, texts and meanings in the same order.
TEST(BusTraceWindow, ADataReadShownAndSavedIsTheRecordersSteps) {
    TraceWindow t;
    t.run("cmdClearTrace");
    t.run("cmdReadMemory");
    const std::size_t n = t.recorder.size();
    ASSERT_GT(n, 100u);
    EXPECT_EQ(t.recorder.operation(t.recorder.at(0).operation).name, "Read");
    EXPECT_EQ(t.countLine(), QStringLiteral("%1 steps kept; 0 older steps dropped").arg(n));

    ASSERT_EQ(t.model().rowCount(), int(n));
    int meanings = 0;
    for (int row = 0; row < int(n); ++row) {
        const BusStep& step = t.recorder.at(std::size_t(row));
        EXPECT_EQ(t.cell(row, BusTraceModel::StepColumn), StepText(step)) << row;
        EXPECT_EQ(t.cell(row, BusTraceModel::MeaningColumn), step.meaning) << row;
        EXPECT_EQ(t.cell(row, BusTraceModel::TimeColumn), Fields(t.recorder, step)[2]) << row;
        meanings += step.meaning.isEmpty() ? 0 : 1;
    }
    EXPECT_GT(meanings, 4); // Skip ROM and a page read command for each page at least
    EXPECT_TRUE(t.cell(0, BusTraceModel::OperationColumn).startsWith(QStringLiteral("Read: ")));

    const QList<QStringList> csv = ParseCsv(QString::fromUtf8(t.save("read.csv")));
    ASSERT_EQ(csv.size(), qsizetype(n) + 1);
    EXPECT_EQ(csv[0], QStringList({"operation", "chip", "time_ms", "step", "meaning"}));
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(csv[qsizetype(i) + 1], Fields(t.recorder, t.recorder.at(i))) << i;

    const QStringList lines = QString::fromUtf8(t.save("read.txt")).split(QLatin1Char('\n'));
    ASSERT_TRUE(lines.last().isEmpty());
    std::size_t i = 0;
    std::uint64_t heading = 0;
    for (qsizetype l = 0; l + 1 < lines.size(); ++l) {
        const QStringList fields = lines[l].split(QLatin1Char('\t'));
        ASSERT_LT(i, n);
        const BusStep& step = t.recorder.at(i);
        if (fields.size() == 1) { // a heading, once for each run of an operation's steps
            EXPECT_EQ(fields[0], OperationText(t.recorder.operation(step.operation)));
            EXPECT_NE(heading, step.operation);
            heading = step.operation;
            continue;
        }
        const QStringList expected = Fields(t.recorder, step);
        EXPECT_EQ(fields, QStringList({expected[0], expected[2], expected[3], expected[4]})) << l;
        EXPECT_EQ(step.operation, heading);
        ++i;
    }
    EXPECT_EQ(i, n);
    EXPECT_TRUE(t.h.prompt().messages().isEmpty()) << t.h.prompt().texts().join('\n').toStdString();
}

// The rows of a Write: every step of a group says what it is, groups counted from 1 as the status
// line counts them, and the pulse as what it is on the simulated bench: the 12 V held on for the
// window's wait.
TEST(BusTraceWindow, AWritesRowsTellEveryStepOfAGroup) {
    TraceWindow t;
    std::array<std::uint8_t, protocol::MemorySize> memory{};
    for (int a = 0; a < protocol::MemorySize; ++a) {
        memory[std::size_t(a)] = static_cast<std::uint8_t>((a * 37 + 11) & 0xFF);
        t.h.window().pages().data()->setCellText(a, Hex2(memory[std::size_t(a)]));
    }
    t.run("cmdClearTrace");
    t.run("cmdWriteMemory");
    ASSERT_EQ(t.model().rowCount(), int(t.recorder.size()));
    QStringList rows;
    for (int row = 0; row < t.model().rowCount(); ++row)
        rows << t.cell(row, BusTraceModel::StepColumn) + "  | " + t.cell(row, BusTraceModel::MeaningColumn);

    const int last = 0x78; // group 16 of 16
    const std::array<std::uint8_t, 3> command{protocol::WriteMemory, last, 0x00};
    const std::span<const std::uint8_t> group(memory.data() + last, protocol::GroupSize);
    QStringList expected{"write 0F  | memory write command", "write 78  | address low byte",
                         "write 00  | memory write 0x0F at 78",
                         "read -> " + Hex2(Crc8(command)) + "  | command CRC byte: good"};
    for (int i = 0; i < protocol::GroupSize; ++i)
        expected << QStringLiteral("write %1  | group 16 byte %2 of 8").arg(Hex2(group[i])).arg(i + 1);
    expected << "read -> " + Hex2(Crc8(group)) + "  | group 16 CRC byte: good"
             << "write A5  | confirm byte: arms the programming pulse"
             << "settle wait 70.0 ms  | the window's wait before the programming pulse"
             << "pulse on  | programming voltage on, held 70 ms by the window's wait"
             << "pulse held 70.0 ms  | the window's wait, programming voltage on"
             << "pulse off after 70.0 ms  | programming voltage off";
    for (int i = 0; i < protocol::GroupSize; ++i)
        expected << QStringLiteral("read -> %1  | group 16 byte %2 of 8 read back").arg(Hex2(group[i])).arg(i + 1);
    expected.last() += "; group 16 of 16 programmed and read back";

    const qsizetype first = rows.indexOf(expected[2]) - 2;
    ASSERT_GE(first, 0) << rows.join('\n').toStdString();
    EXPECT_EQ(rows.mid(first, expected.size()).join('\n').toStdString(), expected.join('\n').toStdString());
    // Every group's is told, the first as group 1.
    EXPECT_TRUE(rows.contains(QStringLiteral("write %1  | group 1 byte 1 of 8").arg(Hex2(memory[0]))));
    EXPECT_EQ(rows.filter(QRegularExpression("; group \\d+ of 16 programmed and read back$")).size(), 16);
    // No byte, bit, wait or pulse of the operation is left without a meaning.
    EXPECT_TRUE(
        rows.filter(QRegularExpression("  \\| $")).filter(QRegularExpression("^(write|read|settle|pulse)")).isEmpty())
        << rows.filter(QRegularExpression("  \\| $")).join('\n').toStdString();
}

// The operation is named once, where its steps begin; the time and step columns fit their texts,
// and a meaning the column cuts shows whole in its tooltip.
TEST(BusTraceWindow, TheOperationIsNamedOnceAndCutTextsShowWholeInTheirTooltips) {
    TraceWindow t;
    t.run("cmdClearTrace");
    t.run("cmdReadMemory");
    const int rows = t.model().rowCount();
    ASSERT_GT(rows, 100);
    EXPECT_TRUE(t.cell(0, BusTraceModel::OperationColumn).startsWith("Read: "));
    QTableView* view = t.window->view();
    const QFontMetrics metrics(view->font());
    for (int row = 1; row < rows; ++row)
        EXPECT_TRUE(t.cell(row, BusTraceModel::OperationColumn).isEmpty()) << row;
    for (int row = 0; row < rows; ++row)
        for (int column : {int(BusTraceModel::TimeColumn), int(BusTraceModel::StepColumn)})
            EXPECT_GT(view->columnWidth(column), metrics.horizontalAdvance(t.cell(row, column))) << row;

    int longest = 0;
    for (int row = 0; row < rows; ++row)
        if (t.cell(row, BusTraceModel::MeaningColumn).size() > t.cell(longest, BusTraceModel::MeaningColumn).size())
            longest = row;
    const QModelIndex meaning = t.model().index(longest, BusTraceModel::MeaningColumn);
    const QString full = t.cell(longest, BusTraceModel::MeaningColumn);
    view->horizontalHeader()->setStretchLastSection(false);
    view->setColumnWidth(BusTraceModel::MeaningColumn, metrics.horizontalAdvance(full) / 2);
    EXPECT_EQ(t.window->tipAt(meaning), full);
    view->setColumnWidth(BusTraceModel::MeaningColumn, metrics.horizontalAdvance(full) * 2);
    EXPECT_EQ(t.window->tipAt(meaning), QString());
    // A row after the first names its operation in the tooltip alone.
    EXPECT_EQ(t.window->tipAt(t.model().index(1, BusTraceModel::OperationColumn)),
              t.cell(0, BusTraceModel::OperationColumn));
}

TEST(BusTraceWindow, TheOperationBoxShowsOnlyTheChosenOperationsSteps) {
    TraceWindow t;
    t.run("cmdReadMemory");
    t.run("cmdReadStatus");
    auto* box = t.h.find<QComboBox>(QStringLiteral("cboOperation"));
    const auto operations = t.recorder.operations();
    ASSERT_EQ(box->count(), qsizetype(operations.size()) + 1);
    EXPECT_EQ(box->itemText(0), "All operations");
    int status = -1;
    for (int i = 0; i < int(operations.size()); ++i) {
        EXPECT_EQ(box->itemText(i + 1), OperationText(*operations[std::size_t(i)]));
        if (operations[std::size_t(i)]->name == "Read Status")
            status = i + 1;
    }
    ASSERT_GT(status, 0);

    box->setCurrentIndex(status);
    const std::uint64_t id = operations[std::size_t(status - 1)]->id;
    std::vector<const BusStep*> expected;
    for (std::size_t i = 0; i < t.recorder.size(); ++i)
        if (t.recorder.at(i).operation == id)
            expected.push_back(&t.recorder.at(i));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(t.model().shownSteps(), expected);
    EXPECT_EQ(t.model().rowCount(), int(expected.size()));
    // What is saved is what is shown.
    EXPECT_EQ(ParseCsv(QString::fromUtf8(t.save("status.csv"))).size(), qsizetype(expected.size()) + 1);

    // Steps of other operations that come later stay out; "All operations" shows every one.
    t.run("cmdReadMemory");
    EXPECT_EQ(t.model().rowCount(), int(expected.size()));
    box->setCurrentIndex(0);
    EXPECT_EQ(t.model().rowCount(), int(t.recorder.size()));
}

TEST(BusTraceWindow, PauseHoldsTheViewWhileTheRecordingGoesOnAndResumeCatchesUp) {
    TraceWindow t;
    t.run("cmdReadMemory");
    QScrollBar* bar = t.window->view()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(t.window->atNewest()); // it follows

    auto* pause = t.h.find<QPushButton>(QStringLiteral("cmdPause"));
    t.run("cmdPause");
    EXPECT_EQ(pause->text(), "Res&ume");
    EXPECT_FALSE(t.window->refreshing());
    EXPECT_TRUE(t.countLine().endsWith(QStringLiteral("; paused, the recording goes on")));
    const int rows = t.model().rowCount();
    const std::uint64_t before = t.recorder.total();
    t.run("cmdReadMemory");
    EXPECT_GT(t.recorder.total(), before);
    EXPECT_EQ(t.model().rowCount(), rows);

    t.run("cmdPause");
    EXPECT_EQ(pause->text(), "&Pause");
    EXPECT_TRUE(t.window->refreshing());
    EXPECT_EQ(t.model().rowCount(), int(t.recorder.size()));
    EXPECT_TRUE(t.window->atNewest());

    // Scrolled up to read an older step, the view stays there as steps come.
    bar->setValue(0);
    t.run("cmdReadMemory");
    EXPECT_EQ(t.model().rowCount(), int(t.recorder.size()));
    EXPECT_EQ(bar->value(), 0);
}

TEST(BusTraceWindow, ClearEmptiesTheRecorderAndTheView) {
    TraceWindow t;
    t.run("cmdReadMemory");
    ASSERT_GT(t.model().rowCount(), 0);
    t.run("cmdClearTrace");
    EXPECT_EQ(t.recorder.size(), 0u);
    EXPECT_EQ(t.model().rowCount(), 0);
    EXPECT_EQ(t.countLine(), "0 steps kept; 0 older steps dropped");
    EXPECT_EQ(t.h.find<QComboBox>(QStringLiteral("cboOperation"))->count(), 1);
}

// A save the disk refuses is told with the system's reason and leaves no file, nor a temporary.
TEST(BusTraceWindow, AFailedSaveIsToldAndLeavesNoFile) {
    TraceWindow t;
    t.run("cmdReadMemory");
    for (const char* name : {"trace.txt", "trace.csv"}) {
        t.h.prompt().clear();
        FileFaults full(FileFaults::Fault::WritePartWay);
        t.save(name);
        ASSERT_EQ(t.h.prompt().messages().size(), 1) << name;
        EXPECT_EQ(t.h.prompt().messages()[0].icon, PromptIcon::Warning);
        EXPECT_EQ(t.h.prompt().messages()[0].text,
                  QStringLiteral("The bus trace could not be saved to %1: No space left on device").arg(t.path(name)));
        EXPECT_TRUE(QDir(t.folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) << name;
    }
    // A folder that is not there.
    t.h.prompt().clear();
    t.save("missing/trace.txt");
    ASSERT_EQ(t.h.prompt().messages().size(), 1);
    EXPECT_TRUE(t.h.prompt().messages()[0].text.startsWith(QStringLiteral("The bus trace could not be saved")));
    EXPECT_FALSE(QFile::exists(t.path("missing/trace.txt")));
}

// "Save Waveform..." writes the waveform of the steps shown (the chosen operation's), or says why
// there is none; it never leaves an empty file as if it had succeeded.
TEST(BusTraceWindow, SaveWaveformWritesTheShownStepsWaveform) {
    TraceWindow t;
    t.run("cmdClearTrace");
    t.run("cmdReadMemory");
    std::vector<BusStep> steps;
    for (const BusStep* s : t.model().shownSteps())
        steps.push_back(*s);
    const QByteArray expected = BusWaveformVcd(steps);
    ASSERT_TRUE(expected.contains("$var wire 1")) << expected.left(200).toStdString();
    t.h.prompt().queueFileName(t.path("read.vcd"));
    t.run("cmdSaveWaveform");
    QFile file(t.path("read.vcd"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
    EXPECT_TRUE(t.h.prompt().messages().isEmpty());
}

// An operation is named by the control that started it in the main window; a click elsewhere (the
// trace window's own buttons) names nothing, and a name is used once.
TEST(BusTraceWindow, OperationsAreNamedByTheMainWindowsControlOnly) {
    TraceWindow t;
    t.run("cmdPause");
    t.run("cmdPause");
    t.h.click(QStringLiteral("cmdReadMemory"));
    t.run("cmdPause");
    {
        const DeviceOperation op; // as a timer's operation would start
    }
    const auto ops = t.recorder.operations();
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(ops[ops.size() - 2]->name, QStringLiteral("Read"));
    EXPECT_TRUE(ops.back()->name.startsWith(QStringLiteral("Operation "))) << ops.back()->name.toStdString();
}
