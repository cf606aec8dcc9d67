#include "PageLabel.h"

#include "Fonts.h"
#include "Shape.h"

#include <QMouseEvent>

namespace kv {

PageLabel::PageLabel(int index, const QString& text, QWidget* parent) : QLineEdit(text, parent), m_index(index) {
    setObjectName(QStringLiteral("txtPage(%1)").arg(index));
    setReadOnly(true);
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::ArrowCursor);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFont(LetteringFont(12));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, VbColor(0x404040));
    pal.setColor(QPalette::Text, VbColor(0xE0E0E0));
    setPalette(pal);
}

void PageLabel::setTextColor(const QColor& c) {
    QPalette pal = palette();
    pal.setColor(QPalette::Text, c);
    setPalette(pal);
}

QColor PageLabel::textColor() const {
    return palette().color(QPalette::Text);
}

void PageLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked(m_index);
    event->accept();
}

void PageLabel::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT hovered(m_index);
    event->accept();
}

} // namespace kv
