/*
 * Draws a plain or rounded rectangle with an optional border, and turns &H00BBGGRR colour values
 * into QColor. Each setter stores its value and asks for a repaint, so paintEvent always draws
 * from the current fields. The widget ignores the mouse, so it can lie over other controls without
 * taking their clicks.
 */
#include "Shape.h"

#include <QPainter>

namespace kv {

// The low byte is red and the high byte blue, for example 0x00FF8000 gives red 0x00, green 0x80
// and blue 0xFF.
QColor VbColor(unsigned bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

Shape::Shape(Kind kind, QWidget* parent) : QWidget(parent), m_kind(kind) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::setFillColor(const QColor& c) {
    m_fill = c;
    update();
}

void Shape::setBorderColor(const QColor& c) {
    m_border = c;
    update();
}

void Shape::setBorderWidth(int w) {
    m_borderWidth = w;
    update();
}

void Shape::setBorderVisible(bool visible) {
    m_borderVisible = visible;
    update();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A hidden border counts as width 0, so the fill then reaches the widget's edge.
    const int w = m_borderVisible ? m_borderWidth : 0;
    // A pen is stroked on the middle of the outline, so the rectangle is inset by half the width
    // to keep the whole border inside the widget; a width of 3 insets it by 1.5.
    const qreal inset = w / 2.0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setBrush(m_fill);
    if (w > 0)
        p.setPen(QPen(m_border, w));
    else
        p.setPen(Qt::NoPen);
    if (m_kind == Kind::RoundedRectangle) {
        // The corner radius is a quarter of the shorter side; a 40 by 20 shape gets a radius of 5.
        const qreal radius = std::min(r.width(), r.height()) / 4;
        p.drawRoundedRect(r, radius, radius);
    } else {
        p.drawRect(r);
    }
}

} // namespace kv
