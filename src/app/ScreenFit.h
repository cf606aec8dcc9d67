// How a window of one size fits the screen it is on: as it is when there is room, else as large
// as the screen allows with its content scrolling.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace kv {

struct ScreenFit {
    QSize frame;          // the outer size, frame included
    QSize inner;          // the size inside the frame: menus, content and status bar
    bool scrolls = false; // the content scrolls inside it
};

// The window's size on a screen whose available area is `available`, for a window whose outer size
// is `wanted`, inside a window manager's frame of `margins` (title bar and borders). A scroll bar
// takes `scrollBar` pixels from the content, so where there is room the window grows by it rather
// than make the other direction scroll as well.
ScreenFit FitToScreen(QSize available, QSize wanted, QMargins margins, int scrollBar);

// The top left of a window of outer size `frame` centred in `available`, never above or left of it.
QPoint CentredIn(const QRect& available, QSize frame);

} // namespace kv
