// Where the program's windows open: whole on the screen, a secondary window beside the main one,
// a dialog over the window it belongs to. Sizes and places count the frame the window manager puts
// around a window, which is only known once the window shows.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace kv {

// The frame around a top-level window: what the window manager says once the window is on the
// screen; before that what it said of another of our windows, else a guess from the style's title
// bar (rather too large than too small, so that a first placement keeps the window on the screen).
QMargins WindowFrameMargins(const QWidget* window);
// The frame every window is taken to have, as if the window manager had said so (the offscreen
// platform draws none); none goes back to what the platform says.
void AssumeWindowFrame(std::optional<QMargins> frame);

// The window's rectangle on the screen, its frame included.
QRect OuterGeometry(const QWidget* window);
// Moves the window so that its frame's top left is at `at`.
void MoveOuterTo(QWidget* window, QPoint at);

// Where a window of outer size `wanted` opens beside `owner`, whole in `available`, and where the
// owner goes to make room for it. In this order: at the owner's right, left, below or above, the
// first with room; at its right or left with the owner moved over as little as gives the room;
// narrower, down to `narrowest`, beside the owner moved to the screen's edge; else as narrow as
// that where it covers least of the owner, which stays. Never larger than `available`.
struct Beside {
    QRect window;
    QRect owner;
};
Beside BesideRect(const QRect& available, const QRect& owner, QSize wanted, int narrowest);
// Where a window of outer size `wanted` opens centred over `owner`, whole in `available`.
QRect OverRect(const QRect& available, const QRect& owner, QSize wanted);
// `outer` moved (not resized) the least that brings it into `available`; its top left stays in.
QRect KeptWithin(const QRect& available, const QRect& outer);

// Sizes and places a secondary window beside `owner`'s window before it first shows, moving that
// one over where that makes the room: it may become narrower, never below its minimum size and
// half the width it has.
void PlaceBeside(QWidget* window, QWidget* owner);
// Places a dialog centred over `owner`'s window, whole on the screen.
void PlaceOver(QWidget* window, const QWidget* owner);
// Centres the window in its screen's free area.
void CentreOnScreen(QWidget* window);

} // namespace kv
