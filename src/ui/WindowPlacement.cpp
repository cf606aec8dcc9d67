#include "WindowPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace kv {

namespace {

std::optional<QMargins> assumedFrame;
// What the window manager said of the last of our windows it framed: the best guess for the next.
std::optional<QMargins> lastReportedFrame;

QMargins GuessedFrame(const QWidget* window) {
    // Window managers draw their title bars at least a line of text high and a few pixels more; a
    // border of a few pixels on the other sides.
    const int line = window->fontMetrics().height();
    const int title = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window), line + 12);
    const int border = 4;
    return {border, title + border, border, border};
}

const QScreen* ScreenOf(const QWidget* window, const QWidget* owner) {
    if (owner && owner->screen())
        return owner->screen();
    if (window && window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

QSize Outer(const QWidget* window, const QMargins& frame) {
    return window->size().grownBy(frame);
}

// The least rectangle of `size` from `at` that lies in `available` (its top left kept in).
QRect Within(const QRect& available, QPoint at, QSize size) {
    const int x = std::max(available.left(), std::min(at.x(), available.right() + 1 - size.width()));
    const int y = std::max(available.top(), std::min(at.y(), available.bottom() + 1 - size.height()));
    return {QPoint(x, y), size};
}

qint64 Area(const QRect& r) {
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

// Sets the outer size of a window of frame `frame`, within its minimum and maximum.
void ResizeOuter(QWidget* window, QSize outer, const QMargins& frame) {
    const QSize inner = outer.shrunkBy(frame).expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
    if (inner != window->size())
        window->resize(inner);
}

} // namespace

QMargins WindowFrameMargins(const QWidget* window) {
    if (assumedFrame)
        return *assumedFrame;
    // A frame the platform tells is the frame. Once the window is exposed the window manager has
    // framed it, so even no frame is an answer; before that, no frame only means not framed yet.
    if (const QWindow* handle = window->windowHandle()) {
        const QMargins told = handle->frameMargins();
        if (handle->isExposed() || !told.isNull()) {
            lastReportedFrame = told;
            return told;
        }
    }
    return lastReportedFrame ? *lastReportedFrame : GuessedFrame(window);
}

void AssumeWindowFrame(std::optional<QMargins> frame) {
    assumedFrame = frame;
}

QRect OuterGeometry(const QWidget* window) {
    return window->geometry().marginsAdded(WindowFrameMargins(window));
}

void MoveOuterTo(QWidget* window, QPoint at) {
    // Placed by its client area, which Qt puts where it is told whether or not the frame is known
    // yet; the frame goes around it.
    const QMargins frame = WindowFrameMargins(window);
    const QRect inner(at + QPoint(frame.left(), frame.top()), window->size());
    if (inner != window->geometry())
        window->setGeometry(inner);
}

Beside BesideRect(const QRect& available, const QRect& owner, QSize wanted, int narrowest) {
    const QSize size = wanted.boundedTo(available.size());
    const int least = std::min(narrowest, size.width());
    // A window of `s` against `o` at one side, level with it as far as the screen allows.
    auto right = [&](const QRect& o, QSize s) { return Within(available, QPoint(o.right() + 1, o.top()), s); };
    auto left = [&](const QRect& o, QSize s) { return Within(available, QPoint(o.left() - s.width(), o.top()), s); };
    auto below = [&](const QRect& o, QSize s) { return Within(available, QPoint(o.left(), o.bottom() + 1), s); };
    auto above = [&](const QRect& o, QSize s) { return Within(available, QPoint(o.left(), o.top() - s.height()), s); };
    // The free bands between the owner and the screen's edges.
    const int roomRight = available.right() - owner.right();
    const int roomLeft = owner.left() - available.left();
    const int roomBelow = available.bottom() - owner.bottom();
    const int roomAbove = owner.top() - available.top();
    if (roomRight >= size.width())
        return {right(owner, size), owner};
    if (roomLeft >= size.width())
        return {left(owner, size), owner};
    if (roomBelow >= size.height())
        return {below(owner, size), owner};
    if (roomAbove >= size.height())
        return {above(owner, size), owner};
    // The owner moved over, the least that makes the room; the screen has to have it.
    const int across = available.width() - owner.width();
    if (across >= size.width()) {
        const int toLeft = size.width() - roomRight, toRight = size.width() - roomLeft;
        if (toLeft <= toRight) {
            const QRect moved = owner.translated(-toLeft, 0);
            return {right(moved, size), moved};
        }
        const QRect moved = owner.translated(toRight, 0);
        return {left(moved, size), moved};
    }
    // Narrower, beside the owner moved to the nearer edge.
    if (across >= least && across > 0) {
        const QSize narrower(across, size.height());
        if (roomLeft <= roomRight) {
            const QRect moved = owner.translated(available.left() - owner.left(), 0);
            return {right(moved, narrower), moved};
        }
        const QRect moved = owner.translated(available.right() - owner.right(), 0);
        return {left(moved, narrower), moved};
    }
    // No room beside it: as narrow as it goes, where it covers least of the owner.
    const QSize slim(least, size.height());
    QRect chosen = right(owner, slim);
    for (const QRect& r : {left(owner, slim), below(owner, slim), above(owner, slim)})
        if (Area(r & owner) < Area(chosen & owner))
            chosen = r;
    return {chosen, owner};
}

QRect OverRect(const QRect& available, const QRect& owner, QSize wanted) {
    const QSize size = wanted.boundedTo(available.size());
    const QPoint at(owner.x() + (owner.width() - size.width()) / 2, owner.y() + (owner.height() - size.height()) / 2);
    return Within(available, at, size);
}

QRect KeptWithin(const QRect& available, const QRect& outer) {
    return Within(available, outer.topLeft(), outer.size());
}

void PlaceBeside(QWidget* window, QWidget* owner) {
    QWidget* main = owner ? owner->window() : nullptr;
    const QScreen* screen = ScreenOf(window, main);
    if (!screen)
        return;
    const QMargins frame = WindowFrameMargins(window);
    const QSize wanted = Outer(window, frame);
    // Narrower, down to its minimum and half its width, rather than over the owner.
    const int narrowest =
        std::max(window->minimumSizeHint().expandedTo(window->minimumSize()).width() + frame.left() + frame.right(),
                 wanted.width() / 2);
    const QRect available = screen->availableGeometry();
    QRect rect = OverRect(available, available, wanted);
    if (main) {
        const QRect owned = OuterGeometry(main);
        const Beside beside = BesideRect(available, owned, wanted, narrowest);
        rect = beside.window;
        if (beside.owner != owned)
            MoveOuterTo(main, beside.owner.topLeft());
    }
    ResizeOuter(window, rect.size(), frame);
    MoveOuterTo(window, KeptWithin(available, QRect(rect.topLeft(), Outer(window, frame))).topLeft());
}

void PlaceOver(QWidget* window, const QWidget* owner) {
    const QWidget* main = owner ? owner->window() : nullptr;
    const QScreen* screen = ScreenOf(window, main);
    if (!screen)
        return;
    const QMargins frame = WindowFrameMargins(window);
    const QRect available = screen->availableGeometry();
    const QRect rect = OverRect(available, main ? OuterGeometry(main) : available, Outer(window, frame));
    ResizeOuter(window, rect.size(), frame);
    MoveOuterTo(window, KeptWithin(available, QRect(rect.topLeft(), Outer(window, frame))).topLeft());
}

void CentreOnScreen(QWidget* window) {
    PlaceOver(window, nullptr);
}

} // namespace kv
