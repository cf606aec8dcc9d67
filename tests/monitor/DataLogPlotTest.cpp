#include "DataLog.h"
#include "DataLogCommands.h"
#include "DataLogPlotWindow.h"
#include "DataLogReader.h"
#include "FileFaults.h"
#include "Harness.h"
#include "LogQuantities.h"
#include "MainWindow.h"
#include "MonitorState.h"
#include "PageSet.h"
#include "RegisterViewPage.h"
#include "ScriptedPrompt.h"
#include "TempConfig.h"
#include "TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QLineSeries>
#include <QPushButton>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>

// Texts in failure messages as text.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace kv;
using namespace kv::testkit;

namespace {

using Q = LogQuantities::Quantity;

QString logged(std::initializer_list<const char*> names) {
    QString out;
    for (const char* n : names)
        out += DataLog::Pad(QString::fromLatin1(n), 8) + QLatin1Char('\t');
    return out;
}

// A log written by the program's own log commands: a pack charging at 200 mA for three samples
// (10 mAh per 180 s), then discharging at 400 mA (2 mAh per 18 s), its temperature rising.
class WrittenLog : public ::testing::Test {
protected:
    WrittenLog() {
        DataLogCommands::Hooks hooks;
        hooks.romIdText = [] { return QStringLiteral("A2 00 00 00 00 00 42 3C "); };
        hooks.now = [this] { return clock; };
        auto* mnuLog = new QAction(QStringLiteral("Start Data &Log"), &window);
        commands = new DataLogCommands(state, prompt, &window, mnuLog, QStringLiteral("DK5510.ini"), hooks);
        state.LoggedRegisters = logged({"DCR", "CCR", "DTC", "CTC", "MODE/WOE", "TEMP"});
        state.LogInterval = 5;
        path = dir.filePath(QStringLiteral("run.LOG"));
        prompt.queueFileName(path);
        commands->onDataLogTriggered();
        EXPECT_TRUE(commands->logging());
    }
    // One sample with these counters.
    void sample(int ccr, int ctc, int dcr, int dtc, int temp) {
        MonitorRegisters& r = state.registers;
        r.CCR = ccr;
        r.CTC = ctc;
        r.DCR = dcr;
        r.DTC = dtc;
        r.TEMP = temp;
        r.ModeWoe = 0x4E;
        clock = clock.addSecs(5);
        commands->LogData();
    }
    void writeSixSamples() {
        sample(100, 1000, 0, 0, 400);
        sample(300, 1180, 0, 0, 404);
        sample(500, 1360, 0, 0, 408);
        sample(500, 1360, 40, 18, 412);
        sample(500, 1360, 80, 36, -8); // below zero: signed sixteenths
        sample(500, 1360, 120, 54, -16);
    }

    TempConfig config;
    QTemporaryDir dir;
    QWidget window;
    MonitorState state;
    ScriptedPrompt prompt;
    DataLogCommands* commands = nullptr;
    QDateTime clock{QDate(2024, 3, 5), QTime(10, 0, 0)};
    QString path;
};

TEST_F(WrittenLog, ReadsBackEverySampleTheProgramWrote) {
    writeSixSamples();
    DataLogReader reader;
    QString error;
    ASSERT_TRUE(reader.readFile(path, &error)) << error.toStdString();
    EXPECT_EQ(reader.skippedLines(), 0);
    EXPECT_EQ(reader.romId(), QStringLiteral("A2 00 00 00 00 00 42 3C"));
    EXPECT_EQ(reader.logged(), (std::array<bool, 8>{true, true, false, true, true, true, false, true}));
    ASSERT_EQ(reader.samples().size(), 6);
    const DataLogSample& s = reader.samples()[4];
    EXPECT_EQ(s.number, 5);
    EXPECT_EQ(s.elapsedSeconds, 25);
    EXPECT_EQ(s.registers.CCR, 500);
    EXPECT_EQ(s.registers.CTC, 1360);
    EXPECT_EQ(s.registers.DCR, 80);
    EXPECT_EQ(s.registers.DTC, 36);
    EXPECT_EQ(s.registers.ModeWoe, 0x4E);
    EXPECT_EQ(s.registers.TEMP, -8);
    EXPECT_EQ(s.registers.SCR, 0); // not logged

    // In the meters' units: the current from the second sample on, charging then discharging.
    LogQuantities quantities(reader.logged());
    for (const DataLogSample& sample : reader.samples())
        quantities.add(sample);
    const QList<QPointF>& current = quantities.points(LogQuantities::Current);
    ASSERT_EQ(current.size(), 5);
    EXPECT_EQ(current[0].x(), 10);
    EXPECT_NEAR(current[0].y(), 200, 0.01);
    EXPECT_NEAR(current[2].y(), -400, 0.01);
    // The step with no time on either timer keeps nothing back: the third sample has no charge time.
    EXPECT_NEAR(quantities.points(LogQuantities::Remaining)[5].y(), 25 - 6, 1e-3);
    EXPECT_NEAR(quantities.points(LogQuantities::Temperature)[4].y(), -0.5, 1e-6);
    EXPECT_EQ(quantities.points(LogQuantities::Charged).size(), 6);
}

// What the reader makes of a damaged log: a line a kill cut short, a line that does not parse.
TEST_F(WrittenLog, DamagedLinesAreSkippedAndCounted) {
    writeSixSamples();
    const QByteArray whole = readFile(path);
    QList<QByteArray> lines = whole.split('\n');
    const struct {
        const char* name;
        QByteArray bytes;
        int samples;
        int skipped;
    } cases[] = {
        {"whole", whole, 6, 0},
        // The last value cut to one digit of its two would read as a wrong number.
        {"cut inside the last value", whole.chopped(4), 5, 1},
        {"cut before the line end", whole.chopped(2), 5, 1},
        {"cut after the first field", whole.left(whole.lastIndexOf("\r\n", whole.size() - 3) + 12), 5, 1},
        {"a value that is no number", QByteArray(whole).replace("1180    ", "11x0    "), 5, 1},
        {"a value missing", QByteArray(whole).replace("\t-8      ", ""), 5, 1},
        {"an empty line among the samples", QByteArray(whole).replace("\r\n5       \t", "\r\n\r\n5       \t"), 6, 1},
        {"two bad lines and a cut one",
         QByteArray(whole).replace("1180    ", "11x0    ").replace("\t-8      ", "").chopped(3), 3, 3},
    };
    for (const auto& c : cases) {
        DataLogReader reader;
        QString error;
        ASSERT_TRUE(reader.read(c.bytes, &error)) << c.name << ": " << error.toStdString();
        EXPECT_EQ(reader.samples().size(), c.samples) << c.name;
        EXPECT_EQ(reader.skippedLines(), c.skipped) << c.name;
    }
}

TEST(DataLogReader, RefusesWhatIsNotADataLogOfThisProgram) {
    const QByteArray header = DataLog::HeaderText(QDateTime(QDate(2024, 3, 5), QTime(10, 0)),
                                                  QStringLiteral("00 00 00 00 00 00 00 3C "), logged({"DCR", "TEMP"}));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"a header cut short", header.left(header.size() - 3)},
        {"another program's title", QByteArray(header).replace("kv5510 Version", "other Version")},
        {"an unknown register", QByteArray(header).replace("TEMP    ", "VOLT    ")},
        {"registers out of their order", QByteArray(header).replace("DCR     \tTEMP    ", "TEMP    \tDCR     ")},
        {"a register twice", QByteArray(header).replace("TEMP    ", "DCR     ")},
        {"no column titles", QByteArray(header).replace("Elapsed(s)", "Elapsed   ")},
    };
    for (const auto& c : cases) {
        DataLogReader reader;
        QString error;
        EXPECT_FALSE(reader.read(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    // The header alone is a log with no sample yet.
    DataLogReader reader;
    EXPECT_TRUE(reader.read(header, nullptr));
    EXPECT_TRUE(reader.samples().isEmpty());
}

TEST_F(WrittenLog, WindowPlotsAFileWithACutLastLineAndSaysSo) {
    writeSixSamples();
    const QByteArray whole = readFile(path);
    writeFile(path, whole.chopped(4)); // the sixth line cut

    DataLogPlotWindow plot(prompt);
    QString error;
    ASSERT_TRUE(plot.showFile(path, &error)) << error.toStdString();
    EXPECT_FALSE(plot.following());
    const struct {
        Q quantity;
        int points;
    } expected[] = {{Q::Charged, 5}, {Q::Discharged, 5}, {Q::Remaining, 5}, {Q::Current, 4}, {Q::Temperature, 5}};
    for (const auto& e : expected) {
        ASSERT_NE(plot.series(e.quantity), nullptr) << e.quantity;
        EXPECT_EQ(plot.series(e.quantity)->count(), e.points) << e.quantity;
    }
    EXPECT_TRUE(plot.statusText().contains(QStringLiteral("run.LOG: 5 samples"))) << plot.statusText().toStdString();
    EXPECT_TRUE(plot.statusText().contains(QStringLiteral(" 1 line was skipped."))) << plot.statusText().toStdString();
    // Every unit on its own axis, beside the time axis.
    EXPECT_EQ(plot.chart()->axes(Qt::Vertical).size(), 3);
    EXPECT_EQ(plot.chart()->axes(Qt::Horizontal).size(), 1);

    // Two lines cut: the plural.
    writeFile(path, QByteArray(whole).replace("1180    ", "11x0    ").chopped(4));
    ASSERT_TRUE(plot.showFile(path, &error));
    EXPECT_TRUE(plot.statusText().contains(QStringLiteral(" 2 lines were skipped.")))
        << plot.statusText().toStdString();
}

TEST_F(WrittenLog, QuantitiesWhoseRegistersAreNotLoggedAreNotPlotted) {
    commands->onDataLogTriggered(); // close, then a log of CCR and TEMP alone
    state.LoggedRegisters = logged({"CCR", "TEMP"});
    prompt.queueAnswer(PromptAnswer::Yes); // overwrite
    prompt.queueFileName(path);
    commands->onDataLogTriggered();
    writeSixSamples();

    DataLogPlotWindow plot(prompt);
    ASSERT_TRUE(plot.showFile(path, nullptr));
    EXPECT_EQ(plot.series(Q::Charged)->count(), 6);
    EXPECT_EQ(plot.series(Q::Temperature)->count(), 6);
    // No charge timer: no current, though CCR moves.
    for (Q q : {Q::Discharged, Q::Remaining, Q::Current})
        EXPECT_EQ(plot.series(q), nullptr) << q;
    EXPECT_EQ(plot.chart()->axes(Qt::Vertical).size(), 2);
    EXPECT_TRUE(plot.statusText().contains(QStringLiteral("Not in this log: current")))
        << plot.statusText().toStdString();
}

TEST_F(WrittenLog, PictureIsSavedWholeOrTheOldFileIsKept) {
    writeSixSamples();
    DataLogPlotWindow plot(prompt);
    ASSERT_TRUE(plot.showFile(path, nullptr));
    plot.show();

    const QString png = dir.filePath(QStringLiteral("plot.png"));
    const QString svg = dir.filePath(QStringLiteral("plot.SVG"));
    prompt.queueFileName(png);
    plot.onSaveClicked();
    prompt.queueFileName(svg);
    plot.onSaveClicked();
    EXPECT_TRUE(prompt.messages().isEmpty());
    EXPECT_TRUE(readFile(png).startsWith("\x89PNG\r\n\x1A\n"));
    const QByteArray drawing = readFile(svg);
    EXPECT_TRUE(drawing.contains("<svg")) << drawing.left(200).toStdString();
    EXPECT_TRUE(drawing.trimmed().endsWith("</svg>"));

    // A disk that fills during the save: the message, and the old picture as it was.
    writeFile(png, "old picture");
    {
        FileFaults faults(FileFaults::Fault::WritePartWay, ENOSPC);
        prompt.queueAnswer(PromptAnswer::Yes); // overwrite
        prompt.queueFileName(png);
        plot.onSaveClicked();
    }
    ASSERT_FALSE(prompt.messages().isEmpty());
    EXPECT_EQ(prompt.messages().back().text, QStringLiteral("The plot was not saved: No space left on device"));
    EXPECT_EQ(prompt.messages().back().icon, PromptIcon::Warning);
    EXPECT_EQ(readFile(png), QByteArray("old picture"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary left

    // A name that is neither picture: nothing written.
    prompt.clear();
    prompt.queueFileName(dir.filePath(QStringLiteral("plot.jpg")));
    plot.onSaveClicked();
    ASSERT_EQ(prompt.messages().size(), 1);
    EXPECT_TRUE(prompt.messages()[0].text.contains(QStringLiteral(".png or .svg")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("plot.jpg"))));
}

TEST_F(WrittenLog, WheelZoomsAboutThePointerDragPansAndFitFollowsAgain) {
    writeSixSamples(); // 5 to 30 s
    DataLogPlotWindow plot(prompt);
    ASSERT_TRUE(plot.followLog(path, nullptr));
    QObject::connect(commands, &DataLogCommands::sampleLogged, &plot, &DataLogPlotWindow::addLine);
    plot.show();
    auto* view = plot.findChild<QChartView*>(QStringLiteral("chtLogPlot"));
    ASSERT_NE(view, nullptr);
    auto* time = qobject_cast<QValueAxis*>(plot.chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->min(), 5);
    EXPECT_EQ(time->max(), 30);
    sample(500, 1360, 160, 72, -24); // followed while it fits itself
    EXPECT_EQ(time->max(), 35);

    // One notch in, a quarter of the way across: that moment stays under the pointer.
    const QRectF area = plot.chart()->plotArea();
    const double secondsPerPixel = 30 / area.width();
    const QPoint pointer =
        view->mapFromScene(plot.chart()->mapToScene(QPointF(area.left() + area.width() / 4, area.center().y())));
    const double under =
        5 + 30 * (view->mapToScene(pointer).x() - plot.chart()->mapToScene(area.topLeft()).x()) / area.width();
    QWheelEvent wheel(pointer, view->viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_NEAR(time->max() - time->min(), 24, 0.01);
    EXPECT_NEAR(time->min() + (time->max() - time->min()) / 4, under, 2 * secondsPerPixel);

    // Dragged 100 pixels right: earlier times come into view.
    const double before = time->min();
    const double zoomedSecondsPerPixel = 24 / plot.chart()->plotArea().width();
    const QPoint middle = view->viewport()->rect().center();
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    };
    mouse(QEvent::MouseButtonPress, middle, Qt::LeftButton);
    mouse(QEvent::MouseMove, middle + QPoint(60, 0), Qt::LeftButton);
    mouse(QEvent::MouseMove, middle + QPoint(100, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, middle + QPoint(100, 0), Qt::NoButton);
    EXPECT_NEAR(time->min(), before - 100 * zoomedSecondsPerPixel, 2 * zoomedSecondsPerPixel);

    // Moved by the user, the view stays where it was as samples come; Fit shows them all again.
    const double shown = time->min();
    sample(500, 1360, 200, 90, -32);
    EXPECT_EQ(time->min(), shown);
    plot.findChild<QPushButton*>(QStringLiteral("cmdPlotFit"))->click();
    EXPECT_EQ(time->min(), 5);
    EXPECT_EQ(time->max(), 40);
}

// The whole program: "Plot" on the Register View follows the running log sample by sample.
TEST(LivePlot, FollowsTheRunningLogFromThePlotButton) {
    Harness h({"[System]\nShow Hidden Pages=True\n", BenchFile({MakeRomId(0x09, 1)}), true});
    PageSet& pages = h.window().pages();
    MonitorState& state = pages.registers()->state();
    state.LoggedRegisters = logged({"CCR", "CTC", "TEMP"});
    state.LogInterval = 5;

    // Before any log: "Plot" says how a log is started and offers to start one; declined, the
    // window waits for one.
    pages.registers()->show();
    h.prompt().queueAnswer(PromptAnswer::No);
    h.click(QStringLiteral("cmdPlot"));
    ASSERT_EQ(h.prompt().messages().size(), 1);
    EXPECT_EQ(h.prompt().messages()[0].text, PageSet::NoLogToPlot);
    EXPECT_TRUE(PageSet::NoLogToPlot.contains(QStringLiteral("File, \"Start Data Log\"")));
    EXPECT_EQ(h.prompt().messages()[0].buttons, PromptButtons::YesNo);
    EXPECT_FALSE(pages.dataLog().logging());
    DataLogPlotWindow* plot = pages.livePlot();
    ASSERT_NE(plot, nullptr);
    EXPECT_TRUE(plot->isVisible());
    EXPECT_FALSE(plot->following());
    EXPECT_TRUE(plot->statusText().startsWith(QStringLiteral("No data log is running.")))
        << plot->statusText().toStdString();

    // Asked again, Yes starts the log (its file named as Start Data Log names it), and the plot
    // follows it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live.LOG"));
    h.prompt().clear();
    h.prompt().queueAnswer(PromptAnswer::Yes);
    h.prompt().queueFileName(path);
    h.click(QStringLiteral("cmdPlot"));
    EXPECT_EQ(h.prompt().texts(), QStringList{PageSet::NoLogToPlot});
    ASSERT_TRUE(pages.dataLog().logging());
    EXPECT_TRUE(plot->following());
    EXPECT_EQ(plot->path(), path);
    ASSERT_NE(plot->series(Q::Temperature), nullptr);
    EXPECT_EQ(plot->series(Q::Temperature)->count(), 0);

    for (int i = 1; i <= 3; ++i) {
        state.registers.CCR = 100 * i;
        state.registers.CTC = 90 * i; // 5 mAh in 90 s: 200 mA
        state.registers.TEMP = 400 + i;
        pages.dataLog().LogData();
        EXPECT_EQ(plot->series(Q::Temperature)->count(), i);
        EXPECT_EQ(plot->series(Q::Current)->count(), i - 1);
    }
    EXPECT_NEAR(plot->series(Q::Current)->at(1).y(), 200, 0.01);
    EXPECT_TRUE(plot->statusText().startsWith(QStringLiteral("Following the data log live.LOG: 3 samples")))
        << plot->statusText().toStdString();

    // The file says the same as the samples that came by signal.
    DataLogPlotWindow fromFile(h.prompt());
    ASSERT_TRUE(fromFile.showFile(path, nullptr));
    EXPECT_EQ(fromFile.series(Q::Current)->points(), plot->series(Q::Current)->points());

    h.trigger(QStringLiteral("mnuLog")); // close
    EXPECT_FALSE(plot->following());
    EXPECT_TRUE(plot->statusText().startsWith(QStringLiteral("The data log live.LOG was closed: 3 samples")))
        << plot->statusText().toStdString();
    EXPECT_EQ(plot->series(Q::Temperature)->count(), 3);

    // The closed log still on show, "Plot" asks nothing.
    h.prompt().clear();
    h.click(QStringLiteral("cmdPlot"));
    EXPECT_TRUE(h.prompt().texts().isEmpty());
    EXPECT_EQ(plot->series(Q::Temperature)->count(), 3);
}

// File, "Open Data Log Plot..." opens a window of its own for a log file; what is no log is
// refused with the reason.
TEST(LivePlot, FileMenuOpensALogFileInAWindowOfItsOwn) {
    Harness h({"[System]\nShow Hidden Pages=True\n", BenchFile({MakeRomId(0x09, 1)}), true});
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("old.LOG"));
    MonitorRegisters r;
    r.TEMP = 400;
    writeFile(log, DataLog::HeaderText(QDateTime(QDate(2024, 3, 5), QTime(10, 0)), QString(), logged({"TEMP"})) +
                       DataLog::SampleLine(1, QStringLiteral("10:00:05"), 5, r, logged({"TEMP"})));
    const QString notALog = dir.filePath(QStringLiteral("notes.txt"));
    writeFile(notALog, "shopping list\r\n");

    h.prompt().queueFileName(log);
    h.trigger(QStringLiteral("mnuOpenLogPlot"));
    h.prompt().queueFileName(notALog);
    h.trigger(QStringLiteral("mnuOpenLogPlot"));

    QList<DataLogPlotWindow*> windows = h.window().findChildren<DataLogPlotWindow*>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->objectName(), QStringLiteral("frmLogPlot"));
    EXPECT_TRUE(windows[0]->isVisible());
    EXPECT_EQ(windows[0]->series(Q::Temperature)->count(), 1);
    ASSERT_EQ(h.prompt().messages().size(), 1) << h.prompt().texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(h.prompt().messages()[0].text,
              notALog + QStringLiteral(" cannot be plotted: It is not a data log of this program: its first line is "
                                       "not a data log's title."));
}

} // namespace
