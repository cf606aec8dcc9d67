#include "ScreenFit.h"

#include <algorithm>

namespace kv {

ScreenFit FitToScreen(QSize available, QSize wanted, QMargins margins, int scrollBar) {
    bool vertical = wanted.height() > available.height();
    bool horizontal = wanted.width() > available.width();
    if (!vertical && !horizontal)
        return {wanted, wanted.shrunkBy(margins), false};
    // One scroll bar can call for the other: the bar's width (or height) has to come from
    // somewhere, and the screen may not have it.
    for (int pass = 0; pass < 2; ++pass) {
        horizontal = horizontal || (vertical && wanted.width() + scrollBar > available.width());
        vertical = vertical || (horizontal && wanted.height() + scrollBar > available.height());
    }
    const int width = std::min(wanted.width() + (vertical ? scrollBar : 0), available.width());
    const int height = std::min(wanted.height() + (horizontal ? scrollBar : 0), available.height());
    return {QSize(width, height), QSize(width, height).shrunkBy(margins), true};
}

QPoint CentredIn(const QRect& available, QSize frame) {
    return {available.x() + std::max(0, (available.width() - frame.width()) / 2),
            available.y() + std::max(0, (available.height() - frame.height()) / 2)};
}

} // namespace kv
