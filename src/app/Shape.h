#pragma once

#include <QColor>
#include <QWidget>

namespace kv {

// A drawn shape of the window: a rectangle or rounded rectangle with a fill, a border colour and
// a border width. It takes no input; clicks go to whatever lies under it.
class Shape final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Rectangle, RoundedRectangle };

    explicit Shape(Kind kind, QWidget* parent = nullptr);

    void setFillColor(const QColor& c);
    void setBorderColor(const QColor& c);
    void setBorderWidth(int w);
    void setBorderVisible(bool visible);
    QColor fillColor() const { return m_fill; }
    QColor borderColor() const { return m_border; }
    int borderWidth() const { return m_borderWidth; }
    bool borderVisible() const { return m_borderVisible; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    QColor m_fill = Qt::white;
    QColor m_border = Qt::black;
    int m_borderWidth = 1;
    bool m_borderVisible = true;
};

// Colours are given as &H00BBGGRR values, blue byte first.
QColor VbColor(unsigned bgr);

} // namespace kv
