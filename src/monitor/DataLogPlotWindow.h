#pragma once

#include "DataLogReader.h"
#include "LogQuantities.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QChart;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;

namespace kv {

class LogChartView;
class Prompt;

// The data log plot (frmLogPlot): the charge put in and taken out and the remaining capacity
// (mAh), the current (mA) and the temperature (degrees Celsius) against the elapsed seconds, each
// unit on its own axis, from a log file or following the log that is running. The view fits
// itself to the samples until the user zooms or pans; "Fit" brings that back. "Save..." writes
// the plot as a PNG or SVG picture.
class DataLogPlotWindow final : public QWidget {
    Q_OBJECT

public:
    explicit DataLogPlotWindow(Prompt& prompt, QWidget* parent = nullptr);
    ~DataLogPlotWindow() override;

    // Plots a log file as it is now. False, with the reason, when it cannot be read or is not a
    // data log of this program; the window is then left as it was.
    bool showFile(const QString& path, QString* error);
    // Plots the running log's file as it is now, then each line addLine is given.
    bool followLog(const QString& path, QString* error);
    // No log is running: the window waits for the next one.
    void waitForLog();
    // A sample line written to the followed log.
    void addLine(const QByteArray& line);
    // The followed log was closed; its plot stays.
    void logClosed();

    bool following() const { return m_following; }
    const QString& path() const { return m_path; }
    QString statusText() const;
    QChart* chart() const { return m_chart; }
    // The series of a quantity, or null when the log does not hold what it is computed from.
    QLineSeries* series(LogQuantities::Quantity q) const { return m_series[q]; }

    // The plot as a picture: PNG, or SVG for a name ending in ".svg". The file holds the whole
    // picture or is left as it was (WriteFileDurably).
    bool savePicture(const QString& path, QString* error) const;
    void onSaveClicked();
    // Fits every axis to the samples and keeps doing so as samples come.
    void fitToSamples();

private:
    bool load(const QString& path, QString* error);
    void rebuildSeries();
    void appendNewPoints();
    void showStatus();
    QValueAxis* makeAxis(const QString& title, const QColor& color, Qt::Alignment side);

    Prompt& m_prompt;
    QChart* m_chart = nullptr;
    LogChartView* m_view = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_fitButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QValueAxis* m_timeAxis = nullptr;
    std::array<QValueAxis*, LogQuantities::QuantityCount> m_axisOf{};
    std::array<QLineSeries*, LogQuantities::QuantityCount> m_series{};

    QString m_path;
    bool m_following = false;
    bool m_closed = false;
    bool m_fitting = true; // until the user zooms or pans
    DataLogReader m_reader;
    std::unique_ptr<LogQuantities> m_quantities;
};

} // namespace kv
