#pragma once

#include <QChartView>
#include <QPoint>

namespace kv {

// A chart view the user moves through: the mouse wheel zooms about the pointer, dragging with the
// left button pans; from the keyboard "+" and "-" zoom about the centre and the arrow keys pan.
// Every axis of the chart moves together.
class LogChartView final : public QChartView {
    Q_OBJECT

public:
    explicit LogChartView(QChart* chart, QWidget* parent = nullptr);

    // Zooms by factor (below 1 zooms in) keeping the plot point under at where it is.
    void zoomAbout(double factor, QPointF at);

Q_SIGNALS:
    // The user zoomed or panned: the plot no longer fits itself to new samples.
    void viewMoved();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void pan(QPointF by);

    bool m_dragging = false;
    QPointF m_lastDragPoint;
};

} // namespace kv
