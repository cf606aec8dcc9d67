#include "LogChartView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace kv {

namespace {

// One notch of the wheel, or one key press, zooms in by this much.
constexpr double ZoomStep = 0.8;
// An arrow key moves the plot by this share of its area.
constexpr double PanShare = 0.1;

} // namespace

LogChartView::LogChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setRenderHint(QPainter::Antialiasing);
    setFocusPolicy(Qt::StrongFocus);
    setDragMode(QGraphicsView::NoDrag);
    setRubberBand(QChartView::NoRubberBand);
    setCursor(Qt::OpenHandCursor);
}

void LogChartView::zoomAbout(double factor, QPointF at) {
    const QRectF area = chart()->plotArea();
    if (area.isEmpty() || factor <= 0)
        return;
    // The rectangle that becomes the whole plot area: the point under the pointer stays put.
    const QRectF shown(at.x() - (at.x() - area.left()) * factor, at.y() - (at.y() - area.top()) * factor,
                       area.width() * factor, area.height() * factor);
    chart()->zoomIn(shown);
    Q_EMIT viewMoved();
}

void LogChartView::pan(QPointF by) {
    // The chart scrolls its contents the other way from its axes.
    chart()->scroll(-by.x(), by.y());
    Q_EMIT viewMoved();
}

void LogChartView::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y();
    if (notches == 0) {
        event->ignore();
        return;
    }
    const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    zoomAbout(std::pow(ZoomStep, notches / 120.0),
              chart()->plotArea().contains(at) ? at : chart()->plotArea().center());
    event->accept();
}

void LogChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QChartView::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_lastDragPoint = event->position();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void LogChartView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        QChartView::mouseMoveEvent(event);
        return;
    }
    const QPointF moved = event->position() - m_lastDragPoint;
    m_lastDragPoint = event->position();
    if (!moved.isNull())
        pan(moved);
    event->accept();
}

void LogChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_dragging) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void LogChartView::keyPressEvent(QKeyEvent* event) {
    const QRectF area = chart()->plotArea();
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAbout(ZoomStep, area.center());
        break;
    case Qt::Key_Minus:
        zoomAbout(1 / ZoomStep, area.center());
        break;
    // An arrow moves the view that way over the plot, so the plot moves the other way.
    case Qt::Key_Left:
        pan(QPointF(area.width() * PanShare, 0));
        break;
    case Qt::Key_Right:
        pan(QPointF(-area.width() * PanShare, 0));
        break;
    case Qt::Key_Up:
        pan(QPointF(0, area.height() * PanShare));
        break;
    case Qt::Key_Down:
        pan(QPointF(0, -area.height() * PanShare));
        break;
    default:
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace kv
