#include "FocusFrames.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace kv {

namespace {

void drawFrame(QPainter* painter, const QRect& rect, const QColor& colour) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(colour, FocusFrameStyle::FrameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The pen is centred on the path: half a frame in from the edge keeps it whole inside.
    const qreal half = FocusFrameStyle::FrameWidth / 2.0;
    painter->drawRect(QRectF(rect).adjusted(half, half, -half, -half));
    painter->restore();
}

} // namespace

QColor FocusFrameStyle::FrameColour(const QPalette& palette, const QColor& background) {
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    if (background == highlight) // a selected cell: its text's colour, which the fill sets off
        return palette.color(QPalette::Active, QPalette::Text);
    return background.lightness() < 128 ? highlight.lighter(170) : highlight.darker(150);
}

void FocusFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    switch (element) {
    case PE_FrameFocusRect: {
        // Asked for by buttons, check boxes and the current cell of a focused grid; the style's
        // own is a dotted or pale line, and only after Tab was pressed.
        const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
        const QColor background = focus && focus->backgroundColor.isValid() ? focus->backgroundColor
                                                                            : option->palette.color(QPalette::Window);
        drawFrame(painter, option->rect, FrameColour(option->palette, background));
        return;
    }
    case PE_PanelLineEdit:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // Text boxes, the page labels among them (which have no frame of their own).
        if (option->state & State_HasFocus)
            drawFrame(painter, option->rect, FrameColour(option->palette, option->palette.color(QPalette::Base)));
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void FocusFrameStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (!(option->state & State_HasFocus))
        return;
    const QColor window = option->palette.color(QPalette::Button);
    if (element == CE_PushButton)
        drawFrame(painter, subElementRect(SE_PushButtonFocusRect, option, widget),
                  FrameColour(option->palette, window));
    else if (element == CE_ShapedFrame) // lists and grids: the whole box, the grid's current cell besides
        drawFrame(painter, option->rect, FrameColour(option->palette, option->palette.color(QPalette::Base)));
}

void InstallFocusFrames() {
    if (qobject_cast<FocusFrameStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new FocusFrameStyle(QApplication::style()->name()));
}

} // namespace kv
