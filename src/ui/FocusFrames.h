#pragma once

#include <QColor>
#include <QProxyStyle>

namespace kv {

// The desktop's own style, with a focus frame a keyboard user sees at a glance: a 2-pixel frame
// inside the focused button, text box, page label or list, and round the current cell of the
// focused grid, where the style alone draws a faint outline, or nothing until Tab was pressed.
class FocusFrameStyle final : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    static constexpr int FrameWidth = 2;
    // The frame's colour over a background: the palette's highlight, darkened to stand out on a
    // light ground, lightened on a dark one, and the text's colour on a selected cell.
    static QColor FrameColour(const QPalette& palette, const QColor& background);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

// Puts the focus frames on every window of the program (the application's style, wrapped once).
void InstallFocusFrames();

} // namespace kv
