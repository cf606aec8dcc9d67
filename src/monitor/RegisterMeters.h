#pragma once

#include "MonitorState.h"

#include <QRect>
#include <QString>

#include <array>

class QFont;
class QLabel;
class QWidget;

namespace kv {

// Formats a number as "#" and "0" patterns do: at least minDigits integer digits, exactly
// decimals decimals, a minus sign for negative values.
QString FormatNumber(double value, int minDigits, int decimals);

// The register view's meters and battery gauge, with the scan status line under them, on one
// opaque area (picMeters) laid out in the main window's twips.
class RegisterMeters {
public:
    static constexpr int Count = 8;
    // Where the gauge bar stands on the main window, in twips: it grows upwards from GaugeBottom.
    static constexpr int GaugeLeft = 5620;
    static constexpr int GaugeTop = 985;
    static constexpr int GaugeBottom = 1500;
    static constexpr int GaugeFullHeight = 515;
    static constexpr int GaugeWidth = 375;
    // The area: the main window's client from the panel column's right edge down to the panel.
    static constexpr int AreaLeft = 1670;
    static constexpr int AreaTop = 510;
    static constexpr int AreaWidth = 12000 - 1670;
    static constexpr int AreaHeight = 2475 - 510;

    // The area goes on parent where the main window has it or, with atParentCorner (a view
    // without a main window), at parent's top left corner. Everything starts hidden.
    RegisterMeters(QWidget* parent, bool atParentCorner);

    QWidget* area() const { return m_area; }
    // Shows or hides the area and its meters; the gauge bar shows only once it has been computed.
    void setVisible(bool visible, bool barComputed);
    // Fills the meters from the gauge state. The current meter changes only when time passed
    // since the previous reading; its value is kept in the gauge state and goes into the average
    // of the last ten.
    void update(MonitorState& state, bool charging);
    // The gauge bar on the main window, in twips.
    QRect gaugeBarTwips() const { return m_gaugeBar; }

    void setScanStatus(const QString& text);
    QString scanStatus() const;

private:
    void buildMeter(int index, const QFont& lettering);
    void buildGauge();
    void showGaugeHeight(int height);
    // Shows the current of the step and the average of the last ten samples.
    void showCurrent(float currentMa, bool discharging);

    QWidget* m_area = nullptr;
    std::array<QLabel*, Count> m_captions{};
    std::array<QLabel*, Count> m_values{};
    QWidget* m_gaugeBackground = nullptr;
    QWidget* m_gaugeFill = nullptr;
    QLabel* m_scanStatusLine = nullptr;
    QRect m_gaugeBar;
    CurrentSamples m_samples;
};

} // namespace kv
