#pragma once

#include <QLineEdit>

namespace kv {

// A page label of the page column: a locked, borderless text box that works as a button. It
// reports clicks and the mouse moving over it.
class PageLabel final : public QLineEdit {
    Q_OBJECT
public:
    PageLabel(int index, const QString& text, QWidget* parent = nullptr);
    int index() const { return m_index; }
    void setTextColor(const QColor& c);
    QColor textColor() const;

Q_SIGNALS:
    void clicked(int index);
    void hovered(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int m_index;
};

} // namespace kv
