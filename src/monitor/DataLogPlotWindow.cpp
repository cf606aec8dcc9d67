/*
 * Plots a data log's derived quantities against elapsed seconds with Qt Charts. A DataLogReader
 * parses the file, a LogQuantities built from the logged register set turns samples into points,
 * and rebuildSeries makes one line series per quantity the log holds, with one vertical axis per
 * unit shared by every series of that unit. While following a running log, addLine passes each new
 * sample line through the same reader and quantities, and only the points not yet shown are
 * appended. m_fitting keeps the axes fitted to the data until the view reports a zoom or pan; Fit
 * turns it back on. Pictures are drawn into memory first and then written as a whole.
 */
#include "DataLogPlotWindow.h"

#include "ControlNames.h"
#include "DurableFile.h"
#include "LogChartView.h"
#include "Prompt.h"

#include <QBuffer>
#include <QChart>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv {

namespace {

// These units index AxisLooks and the per-rebuild axis array, and UnitCount sizes both.
enum Unit { Mah, Ma, DegreesC, UnitCount };

struct Look {
    const char* name;       // the legend's text
    const char* objectName; // the series' name, for the tests
    Unit unit;
    QColor color;
};

// This table is indexed by LogQuantities::Quantity, so its order must match that enum. Each
// entry's unit chooses the axis its series is attached to.
const std::array<Look, LogQuantities::QuantityCount> Looks = {{
    {"Charge in (mAh)", "serCharged", Mah, QColor(0x2E, 0x7D, 0x32)},
    {"Charge out (mAh)", "serDischarged", Mah, QColor(0xEF, 0x6C, 0x00)},
    {"Remaining capacity (mAh)", "serRemaining", Mah, QColor(0x15, 0x65, 0xC0)},
    {"Current (mA)", "serCurrent", Ma, QColor(0xC6, 0x28, 0x28)},
    {"Temperature (\u00B0C)", "serTemperature", DegreesC, QColor(0x6A, 0x1B, 0x9A)},
}};

struct AxisLook {
    const char* title;
    QColor color;
    Qt::Alignment side;
};

// The charge axis carries three series, so it keeps the text colour; the others take their series'.
const std::array<AxisLook, UnitCount> AxisLooks = {{
    {"Charge (mAh)", QColor(0x30, 0x30, 0x30), Qt::AlignLeft},
    {"Current (mA)", Looks[LogQuantities::Current].color, Qt::AlignRight},
    {"Temperature (\u00B0C)", Looks[LogQuantities::Temperature].color, Qt::AlignRight},
}};

// A range that shows every value with a little room above and below. A line that hardly moves
// is shown flat rather than stretched over the whole height: the range spans at least a tenth of
// its values' size, and at least one unit.
std::pair<double, double> padded(double low, double high) {
    // low is above high only when no point was seen, because callers start low at the largest
    // double and high at the lowest. Values 100 to 101 give least 10.1, so the range widens to
    // 95.45..105.55, and 5% room makes it 94.945..106.055.
    if (low > high)
        return {0, 1};
    const double least = std::max(1.0, 0.1 * std::max(std::abs(low), std::abs(high)));
    if (high - low < least) {
        const double middle = (low + high) / 2;
        low = middle - least / 2;
        high = middle + least / 2;
    }
    const double room = (high - low) * 0.05;
    return {low - room, high + room};
}

// A tick step of 1, 2 or 5 times a power of ten that gives about five steps over span.
double niceStep(double span) {
    // The negated test also catches NaN spans.
    if (!(span > 0))
        return 1;
    // For a span of 37, rough is 7.4, the power is 1 and the mantissa 7.4, so the step is 5. For a
    // span of 0.8, rough is 0.16, the power 0.1 and the mantissa 1.6, so the step is 0.2.
    const double rough = span / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double mantissa = rough / power;
    return power * (mantissa < 1.5 ? 1 : mantissa < 3.5 ? 2 : mantissa < 7.5 ? 5 : 10);
}

// Ticks on round values, with as many decimals as their step needs, as the range zooms and pans.
void keepTicksRound(QValueAxis* axis) {
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    const auto follow = [axis](qreal min, qreal max) {
        const double step = niceStep(max - min);
        axis->setTickInterval(step);
        // A step of 0.2 needs 1 decimal and 0.05 needs 2. The 1e-9 keeps a step of 0.1 at 1
        // decimal if the logarithm comes out a hair above 1.
        const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
        axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
    };
    // The axis is the connection's context, so the connection goes away when rebuildSeries deletes
    // the axis.
    QObject::connect(axis, &QValueAxis::rangeChanged, axis, follow);
    // rangeChanged fires only on later changes, so the current range is applied here once.
    follow(axis->min(), axis->max());
}

QString plural(qsizetype n, const char* one, const char* many) {
    // many must contain %1: plural(3, ..., "%1 samples") gives "3 samples".
    return n == 1 ? QString::fromLatin1(one) : QString::fromLatin1(many).arg(n);
}

} // namespace

DataLogPlotWindow::DataLogPlotWindow(Prompt& prompt, QWidget* parent) : QWidget(parent, Qt::Window), m_prompt(prompt) {
    setObjectName(QStringLiteral("frmLogPlot"));
    setAccessibleName(QStringLiteral("Data Log Plot"));
    setWindowTitle(QStringLiteral("Data Log Plot"));
    resize(900, 600);

    m_chart = new QChart;
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setAnimationOptions(QChart::NoAnimation);
    // The time axis is made once and kept, because rebuildSeries removes only the vertical axes.
    m_timeAxis = new QValueAxis(m_chart);
    m_timeAxis->setObjectName(QStringLiteral("axisElapsed"));
    m_timeAxis->setTitleText(QStringLiteral("Elapsed (s)"));
    keepTicksRound(m_timeAxis);
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);

    m_view = named(new LogChartView(m_chart, this), QStringLiteral("chtLogPlot"));
    m_view->setAccessibleName(QStringLiteral("Data log plot"));
    m_view->setAccessibleDescription(
        QStringLiteral("The mouse wheel, plus and minus zoom; dragging and the arrow keys move the plot."));
    m_status = named(new QLabel(this), QStringLiteral("lblPlotStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_fitButton = named(new QPushButton(QStringLiteral("&Fit"), this), QStringLiteral("cmdPlotFit"));
    m_fitButton->setAccessibleName(QStringLiteral("Fit the plot to the samples"));
    m_fitButton->setToolTip(QStringLiteral("Show every sample again, and follow new ones"));
    m_saveButton = named(new QPushButton(QStringLiteral("&Save..."), this), QStringLiteral("cmdPlotSave"));
    m_saveButton->setAccessibleName(QStringLiteral("Save the plot as a picture"));
    m_saveButton->setToolTip(QStringLiteral("Save the plot as a PNG or SVG picture"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_fitButton);
    bottom->addWidget(m_saveButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(bottom);

    // Any zoom or pan the view reports stops auto-fitting until Fit is pressed or a new log loads.
    connect(m_view, &LogChartView::viewMoved, this, [this] { m_fitting = false; });
    connect(m_fitButton, &QPushButton::clicked, this, &DataLogPlotWindow::fitToSamples);
    connect(m_saveButton, &QPushButton::clicked, this, &DataLogPlotWindow::onSaveClicked);
    // With an empty reader, no series is held, the time axis shows 0 to 60 and the status says the
    // window is waiting.
    rebuildSeries();
    showStatus();
}

DataLogPlotWindow::~DataLogPlotWindow() = default;

// The file is parsed into a local reader, so a failed read leaves the current plot, path and flags
// untouched.
bool DataLogPlotWindow::load(const QString& path, QString* error) {
    DataLogReader reader;
    if (!reader.readFile(path, error))
        return false;
    m_reader = std::move(reader);
    m_path = path;
    m_closed = false;
    m_fitting = true;
    setWindowTitle(QStringLiteral("Data Log Plot - ") + QFileInfo(path).fileName());
    rebuildSeries();
    showStatus();
    return true;
}

bool DataLogPlotWindow::showFile(const QString& path, QString* error) {
    if (!load(path, error))
        return false;
    // Status is shown again because the one load showed was built with the previous following
    // flag.
    m_following = false;
    showStatus();
    return true;
}

bool DataLogPlotWindow::followLog(const QString& path, QString* error) {
    if (!load(path, error))
        return false;
    m_following = true;
    showStatus();
    return true;
}

void DataLogPlotWindow::waitForLog() {
    // A default reader logs no register, so rebuildSeries creates no series or value axes.
    m_reader = DataLogReader();
    m_path.clear();
    m_following = false;
    m_closed = false;
    m_fitting = true;
    setWindowTitle(QStringLiteral("Data Log Plot"));
    rebuildSeries();
    showStatus();
}

void DataLogPlotWindow::addLine(const QByteArray& line) {
    // Lines are ignored unless a log is being followed, for example after showFile or logClosed.
    if (!m_following)
        return;
    // readSample counts a rejected line as skipped, which the status then reports. Only an
    // accepted sample reaches the quantities.
    if (m_reader.readSample(line)) {
        m_quantities->add(m_reader.samples().back());
        appendNewPoints();
    }
    showStatus();
}

void DataLogPlotWindow::logClosed() {
    if (!m_following)
        return;
    m_following = false;
    // m_closed changes only the status wording; the plotted series stay as they are.
    m_closed = true;
    showStatus();
}

void DataLogPlotWindow::rebuildSeries() {
    // removeAllSeries deletes the series. A removed axis goes back to the caller, hence the
    // explicit delete.
    m_chart->removeAllSeries();
    for (QAbstractAxis* axis : m_chart->axes(Qt::Vertical)) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    // Cleared so that series() and appendNewPoints never reach the deleted series or axes.
    m_axisOf.fill(nullptr);
    m_series.fill(nullptr);
    // Quantities are rebuilt from every sample already read, so the series start in step with the
    // reader.
    m_quantities = std::make_unique<LogQuantities>(m_reader.logged());
    for (const DataLogSample& sample : m_reader.samples())
        m_quantities->add(sample);

    std::array<QValueAxis*, UnitCount> axes{};
    for (int q = 0; q < LogQuantities::QuantityCount; ++q) {
        const auto quantity = static_cast<LogQuantities::Quantity>(q);
        if (!m_quantities->held(quantity))
            continue;
        const Look& look = Looks[q];
        // The first held quantity of a unit creates its axis and later ones share it. For example,
        // charge in, charge out and remaining capacity all use one mAh axis.
        if (!axes[look.unit]) {
            const AxisLook& axisLook = AxisLooks[look.unit];
            axes[look.unit] = makeAxis(QString::fromUtf8(axisLook.title), axisLook.color, axisLook.side);
            // One set of grid lines: the first axis's. Each axis's own would cross at other heights.
            axes[look.unit]->setGridLineVisible(std::count(axes.begin(), axes.end(), nullptr) == UnitCount - 1);
        }
        auto* series = new QLineSeries;
        series->setObjectName(QString::fromLatin1(look.objectName));
        series->setName(QString::fromUtf8(look.name));
        QPen pen(look.color);
        pen.setWidthF(2);
        series->setPen(pen);
        // replace loads all existing points at once instead of appending them one by one.
        series->replace(m_quantities->points(quantity));
        m_chart->addSeries(series);
        series->attachAxis(m_timeAxis);
        series->attachAxis(axes[look.unit]);
        m_series[q] = series;
        m_axisOf[q] = axes[look.unit];
    }
    // fitToSamples also sets m_fitting, so every rebuild starts fitted.
    fitToSamples();
}

QValueAxis* DataLogPlotWindow::makeAxis(const QString& title, const QColor& color, Qt::Alignment side) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setTitleBrush(color);
    axis->setLabelsColor(color);
    axis->setLinePen(QPen(color));
    keepTicksRound(axis);
    m_chart->addAxis(axis, side);
    return axis;
}

void DataLogPlotWindow::appendNewPoints() {
    for (int q = 0; q < LogQuantities::QuantityCount; ++q) {
        QLineSeries* series = m_series[q];
        if (!series)
            continue;
        const QList<QPointF>& points = m_quantities->points(static_cast<LogQuantities::Quantity>(q));
        // Starting at the series' count skips points already shown. This relies on points only
        // ever being added at the end.
        for (qsizetype i = series->count(); i < points.size(); ++i)
            series->append(points[i]);
    }
    if (m_fitting)
        fitToSamples();
}

// The time range comes from the samples' elapsed seconds, not from the points. One sample at 10 s
// gives a range of 10 to 11, and no samples gives 0 to 60.
void DataLogPlotWindow::fitToSamples() {
    m_fitting = true;
    double first = std::numeric_limits<double>::max();
    double last = std::numeric_limits<double>::lowest();
    for (const DataLogSample& sample : m_reader.samples()) {
        first = std::min(first, static_cast<double>(sample.elapsedSeconds));
        last = std::max(last, static_cast<double>(sample.elapsedSeconds));
    }
    // Time has no room below its first sample or past its last.
    if (first > last)
        m_timeAxis->setRange(0, 60);
    else
        m_timeAxis->setRange(first, first == last ? first + 1 : last);

    // Several quantities can map to the same axis, so an axis such as the charge axis is fitted
    // once per quantity on it. Each pass takes the lowest and highest value over all series on
    // that axis, so the result is the same each time.
    for (QValueAxis* axis : m_axisOf) {
        if (!axis)
            continue;
        double low = std::numeric_limits<double>::max();
        double high = std::numeric_limits<double>::lowest();
        for (int q = 0; q < LogQuantities::QuantityCount; ++q)
            if (m_axisOf[q] == axis)
                for (const QPointF& p : m_quantities->points(static_cast<LogQuantities::Quantity>(q))) {
                    low = std::min(low, p.y());
                    high = std::max(high, p.y());
                }
        // An axis with no points yet gets padded's fallback of 0 to 1.
        const auto [from, to] = padded(low, high);
        axis->setRange(from, to);
    }
}

QString DataLogPlotWindow::statusText() const {
    return m_status->text();
}

void DataLogPlotWindow::showStatus() {
    // An empty path means waitForLog's state, or a window that has loaded nothing.
    if (m_path.isEmpty()) {
        m_status->setText(QStringLiteral("No data log is running. The plot follows the next one started with File, "
                                         "Start Data Log."));
        return;
    }
    const QString name = QFileInfo(m_path).fileName();
    const QString samples = plural(m_reader.samples().size(), "1 sample", "%1 samples");
    QString text;
    if (m_following)
        text = QStringLiteral("Following the data log %1: %2").arg(name, samples);
    else if (m_closed)
        text = QStringLiteral("The data log %1 was closed: %2").arg(name, samples);
    else
        text = QStringLiteral("%1: %2").arg(name, samples);
    // The start date and ROM ID come from the header and are left out when empty.
    if (!m_reader.started().isEmpty())
        text += QStringLiteral(" from %1").arg(m_reader.started());
    if (!m_reader.romId().isEmpty())
        text += QStringLiteral(", ROM ID %1").arg(m_reader.romId());
    text += QLatin1Char('.');
    if (const int skipped = m_reader.skippedLines())
        text += QLatin1Char(' ') + plural(skipped, "1 line was skipped.", "%1 lines were skipped.");
    QStringList missing;
    // Charge is reported missing only when neither charge in nor charge out is held.
    if (!m_quantities->held(LogQuantities::Charged) && !m_quantities->held(LogQuantities::Discharged))
        missing << QStringLiteral("charge (CCR, DCR)");
    if (!m_quantities->held(LogQuantities::Current))
        missing << QStringLiteral("current (CCR with CTC, or DCR with DTC)");
    if (!m_quantities->held(LogQuantities::Temperature))
        missing << QStringLiteral("temperature (TEMP)");
    if (!missing.isEmpty())
        text += QStringLiteral(" Not in this log: %1.").arg(missing.join(QStringLiteral(", ")));
    m_status->setText(text);
}

bool DataLogPlotWindow::savePicture(const QString& path, QString* error) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Drawing goes into memory first, so a failed drawing never touches the file.
    buffer.open(QIODevice::WriteOnly);
    bool made = false;
    // Only the ending chooses the format; any other name is saved as PNG.
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(m_view->size());
        // The view box matches the size, so one SVG unit is one pixel of the view.
        svg.setViewBox(QRect(QPoint(0, 0), m_view->size()));
        svg.setTitle(windowTitle());
        QPainter painter;
        if (painter.begin(&svg)) {
            m_view->render(&painter);
            made = painter.end();
        }
    } else {
        made = m_view->grab().save(&buffer, "PNG");
    }
    // An empty buffer counts as a failure even when the painter or save reported success.
    if (!made || bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("The picture could not be drawn.");
        return false;
    }
    return WriteFileDurably(path, bytes, error);
}

void DataLogPlotWindow::onSaveClicked() {
    // The prompt draws over this window only while this method runs.
    const PromptOwner over(m_prompt, this); // its dialogs open over this window
    FileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("Save Plot");
    request.filter = QStringLiteral("PNG Pictures (*.png);;SVG Pictures (*.svg)");
    request.defaultSuffix = QStringLiteral("png");
    if (!m_path.isEmpty()) {
        const QFileInfo log(m_path);
        // Suggests a picture beside the log: a log named run.LOG in some folder gives run.png in
        // the same folder.
        request.directory = log.absoluteDir().filePath(log.completeBaseName() + QStringLiteral(".png"));
    }
    const QString path = AskSaveFileName(m_prompt, request);
    if (path.isNull())
        return; // cancelled
    // A name such as plot.jpg already has a suffix, so defaultSuffix leaves it alone and it is
    // refused here.
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) &&
        !path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        m_prompt.message(QStringLiteral("A plot is saved as a PNG or SVG picture: end the file name in .png or .svg."),
                         PromptIcon::Warning);
        return;
    }
    QString error;
    if (!savePicture(path, &error))
        m_prompt.message(QStringLiteral("The plot was not saved: ") + error, PromptIcon::Warning);
}

} // namespace kv
