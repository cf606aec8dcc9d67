#pragma once

#include <QRect>
#include <QSize>

namespace kv {

// Window geometry is laid out in twips (1/1440 inch): 15 twips to a device-independent pixel at
// 96 dpi. Qt scales device-independent pixels on HiDPI screens.
constexpr int Twips(int twips) {
    return twips >= 0 ? (twips + 7) / 15 : -((-twips + 7) / 15);
}

inline QRect TwipsRect(int left, int top, int width, int height) {
    return {Twips(left), Twips(top), Twips(width), Twips(height)};
}

inline QSize TwipsSize(int width, int height) {
    return {Twips(width), Twips(height)};
}

} // namespace kv
