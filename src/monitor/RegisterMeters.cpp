/*
 * Builds and refreshes the register view's meter area. It holds eight caption and value label
 * pairs in two columns, a hatched gauge background with a red bar over it, and a scan status line.
 * All of these are children of one opaque widget, placed in main-window twips through inArea. The
 * constructor creates everything hidden, and setVisible shows it. After each register read, update
 * takes the shared MonitorState, writes the meter texts, moves the bar and steps the sample
 * position that showCurrent uses for its running average.
 */
#include "RegisterMeters.h"

#include "ControlNames.h"
#include "Fonts.h"
#include "MeterUnits.h"
#include "Twips.h"

#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Captions by meter index; update writes the values at indices 0, 1, 2, 4, 6 and 7 only.
constexpr std::array<const char*, RegisterMeters::Count> MeterCaptions = {
    "Rem Cap ", "RSOC", "Operate", "Standby", "Temp", "Batt. Vltg", "Current", "Avg Curr"};

// The meters shown, by index.
constexpr int RemainingCapacity = 0;
constexpr int RelativeCharge = 1;
constexpr int OperatingTime = 2;
constexpr int Temperature = 4;
constexpr int Current = 6;
constexpr int AverageCurrent = 7;
// The average is over slots 1 to 10; the eleventh sample lands outside it, then the count starts over.
constexpr int AveragedSlots = 10;

// A filled rectangle without a border: the gauge's background (hatched) and its bar (solid).
class GaugeShape final : public QWidget {
public:
    GaugeShape(const QBrush& brush, const QColor& background, QWidget* parent)
        : QWidget(parent), m_brush(brush), m_background(background) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Background colour first, then the brush over it: the gauge background gets black
        // cross-hatch lines on dark grey, while the bar's QColor() is invalid, so it gets only its
        // solid red brush.
        if (m_background.isValid())
            painter.fillRect(rect(), m_background);
        painter.fillRect(rect(), m_brush);
    }

private:
    QBrush m_brush;
    QColor m_background;
};

// Main window twips to the area's pixels.
QRect inArea(int left, int top, int width, int height) {
    // Subtracts the area's origin, so a control at main-window left 1900 lands 1900 − 1670 = 230
    // twips inside the area.
    return TwipsRect(left - RegisterMeters::AreaLeft, top - RegisterMeters::AreaTop, width, height);
}

} // namespace

QString FormatNumber(double value, int minDigits, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // The magnitude is rounded before the sign test, so −0.004 with two decimals rounds to 0 and
    // prints "00.00", not "-00.00".
    double rounded = std::round(std::abs(value) * scale) / scale;
    const bool negative = value < 0 && rounded != 0;
    QString text = QString::number(rounded, 'f', decimals);
    const qsizetype point = decimals > 0 ? text.indexOf(QLatin1Char('.')) : text.size();
    // Pads the integer part: 3.14159 with minDigits 2 and decimals 2 gives "3.14", point at index
    // 1, so one "0" is prepended ("03.14", or "-03.14" if negative); with decimals 0 the whole
    // text counts, so 25 with minDigits 4 gives "0025".
    if (point < minDigits)
        text.prepend(QString(minDigits - point, QLatin1Char('0')));
    return negative ? QLatin1Char('-') + text : text;
}

RegisterMeters::RegisterMeters(QWidget* parent, bool atParentCorner) {
    m_area = named(new QWidget(parent), QStringLiteral("picMeters"));
    // The children are placed through inArea, relative to the area itself, so their layout is the
    // same wherever the area stands.
    if (atParentCorner)
        m_area->setGeometry(0, 0, Twips(AreaWidth), Twips(AreaHeight));
    else
        m_area->setGeometry(TwipsRect(AreaLeft, AreaTop, AreaWidth, AreaHeight));
    // Opaque, like the panels: what the window draws beneath stays hidden.
    m_area->setAutoFillBackground(true);
    QPalette areaPalette = m_area->palette();
    areaPalette.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEA));
    m_area->setPalette(areaPalette);
    m_area->hide();

    const QFont lettering = LetteringFont(9.75);
    for (int i = 0; i < Count; ++i)
        buildMeter(i, lettering);
    buildGauge();

    m_scanStatusLine = named(new QLabel(m_area), QStringLiteral("lblScanStatus"));
    m_scanStatusLine->setGeometry(inArea(1900, 2180, 8000, 260));
    m_scanStatusLine->setStyleSheet(QStringLiteral("color: #B00000;"));
}

void RegisterMeters::buildMeter(int index, const QFont& lettering) {
    // Two columns of four, either side of the gauge.
    const int left = index < 4 ? 1900 : 6400;
    // For example, index 5 gives left 6400 and top 620 + 400 = 1020; its value box starts 1350
    // twips to the right of the caption.
    const int top = 620 + (index % 4) * 400;
    auto* caption = named(new QLabel(QString::fromLatin1(MeterCaptions[index]), m_area),
                          QStringLiteral("lblMeterLabel(%1)").arg(index));
    caption->setFont(lettering);
    caption->setAttribute(Qt::WA_TranslucentBackground);
    caption->setGeometry(inArea(left, top, 1300, 340));
    caption->hide();
    m_captions[index] = caption;

    auto* value = named(new QLabel(m_area), QStringLiteral("lblMeter(%1)").arg(index));
    value->setFont(lettering);
    value->setStyleSheet(QStringLiteral("QLabel { background: #C0C0C0; border: 1px solid #707070; }"));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setContentsMargins(4, 0, 4, 0);
    value->setGeometry(inArea(left + 1350, top, 1850, 340));
    value->hide();
    m_values[index] = value;
}

void RegisterMeters::buildGauge() {
    m_gaugeBackground = named(new GaugeShape(QBrush(Qt::black, Qt::DiagCrossPattern), QColor(64, 64, 64), m_area),
                              QStringLiteral("shpBattBkgnd"));
    // The background spans the bar's whole range from GaugeTop 985; the bar starts at zero height,
    // and m_gaugeBar keeps its twips rectangle for gaugeBarTwips.
    m_gaugeBackground->setGeometry(inArea(GaugeLeft, GaugeTop, GaugeWidth, 510));
    m_gaugeBackground->hide();
    m_gaugeFill = named(new GaugeShape(QBrush(Qt::red), QColor(), m_area), QStringLiteral("shpRSOC"));
    m_gaugeFill->setGeometry(inArea(GaugeLeft, GaugeTop, GaugeWidth, 0));
    m_gaugeFill->hide();
    m_gaugeBar = QRect(GaugeLeft, GaugeTop, GaugeWidth, 0);
}

void RegisterMeters::setVisible(bool visible, bool barComputed) {
    m_area->setVisible(visible);
    if (visible)
        m_area->raise();
    for (int i = 0; i < Count; ++i) {
        m_captions[i]->setVisible(visible);
        m_values[i]->setVisible(visible);
    }
    m_gaugeBackground->setVisible(visible);
    // Hiding always removes the bar; showing brings it back only when barComputed, so it does not
    // appear before a reading has set its height.
    if (!visible)
        m_gaugeFill->hide();
    else if (barComputed)
        m_gaugeFill->show();
}

void RegisterMeters::update(MonitorState& state, bool charging) {
    GaugeState& gauge = state.gauge;
    // Advanced before showCurrent stores a sample, so the 0 left by the wrap below sends the next
    // sample to slot 1.
    ++m_samples.position;

    const double remainingMah = RemainingMah(gauge);
    m_values[RemainingCapacity]->setText(FormatNumber(remainingMah, 2, 1) + QStringLiteral(" mAh"));
    const double percent = remainingMah / state.FullCapacityMah * 100;
    m_values[RelativeCharge]->setText(FormatNumber(percent, 2, 2) + QStringLiteral("     %"));
    // Bar height is the charge fraction of GaugeFullHeight: half capacity gives 0.5 × 515 = 257.5,
    // which lround makes 258 twips.
    showGaugeHeight(static_cast<int>(std::lround(remainingMah / state.FullCapacityMah * GaugeFullHeight)));

    // Only when CurrentOverStep yields a value: the current is then stored in the gauge field for
    // its direction, and the current and average meters change.
    if (const std::optional<StepCurrent> current = CurrentOverStep(gauge, charging)) {
        (current->discharging ? gauge.DischargeCurrentMa : gauge.ChargeCurrentMa) = current->ma;
        showCurrent(current->ma, current->discharging);
    }
    if (m_samples.position == AveragedSlots + 1)
        m_samples.position = 0;
    m_values[OperatingTime]->setText(FormatNumber(remainingMah / state.OperateCurrentMa, 2, 2) +
                                     QStringLiteral("   hrs"));
    m_values[Temperature]->setText(FormatNumber(gauge.TemperatureC, 2, 2) + QStringLiteral("   \u00B0C"));
}

void RegisterMeters::showGaugeHeight(int height) {
    height = std::min(height, GaugeFullHeight);
    // The bar grows up from GaugeBottom: 258 twips gives top 1500 − 258 = 1242, a full 515 reaches
    // GaugeTop 985, and the min above stops a charge over full capacity from going past it.
    m_gaugeBar = QRect(GaugeLeft, GaugeBottom - height, GaugeWidth, height);
    m_gaugeFill->setGeometry(inArea(GaugeLeft, m_gaugeBar.top(), GaugeWidth, height));
    m_gaugeFill->show();
    m_gaugeFill->raise();
}

void RegisterMeters::showCurrent(float currentMa, bool discharging) {
    m_samples.slot[m_samples.position] = currentMa;
    double sum = 0;
    // Always divides by ten, so until slots 1 to 10 have all been filled the average includes
    // whatever they held before.
    for (int i = 1; i <= AveragedSlots; ++i)
        sum += m_samples.slot[i];
    const double average = sum / AveragedSlots;
    // A discharge current is shown negative, its unit two places nearer.
    const double sign = discharging ? -1.0 : 1.0;
    const QString unit = discharging ? QStringLiteral("  mA") : QStringLiteral("    mA");
    // With minDigits 4 and no decimals, 25 mA while discharging prints "-0025  mA".
    m_values[Current]->setText(FormatNumber(sign * currentMa, 4, 0) + unit);
    m_values[AverageCurrent]->setText(FormatNumber(sign * average, 4, 0) + unit);
}

void RegisterMeters::setScanStatus(const QString& text) {
    m_scanStatusLine->setText(text);
}

QString RegisterMeters::scanStatus() const {
    return m_scanStatusLine->text();
}

} // namespace kv
