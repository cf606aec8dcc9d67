/*
 * Paints the label's text cut to fit its width. shownText has the font metrics elide the whole
 * text to the contents rectangle less the margin on both sides, and paintEvent draws that string
 * in place of QLabel's own text. minimumSizeHint lets a layout squeeze the label down to an
 * ellipsis.
 */
#include "ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace kv {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // One line only, so a long text is fitted by eliding, never by wrapping.
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString& text) {
    setText(text);
    setToolTip(text);
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    m_elideMode = mode;
    update();
}

QString ElidedLabel::shownText() const {
    const int width = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(text(), m_elideMode, std::max(0, width));
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize whole = QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("…"));
    // The smaller of the whole text's width and an ellipsis plus margins and frame, so a short
    // text never asks for more room than it needs.
    return {std::min(whole.width(), ellipsis + m.left() + m.right() + 2 * margin() + 2 * frameWidth()), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()).toInt());
    style()->drawItemText(&painter, area, flags, palette(), isEnabled(), shownText(), foregroundRole());
}

} // namespace kv
