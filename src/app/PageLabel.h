#pragma once

#include <QLineEdit>

namespace kv {

// A page label of the page column: a locked, borderless text box that works as a button. It
// reports clicks and the mouse moving over it; from the keyboard it takes the focus with Tab and
// Return or Space choose it. It shows no caret and no selection, and presents itself to a screen
// reader as a page tab.
class PageLabel final : public QLineEdit {
    Q_OBJECT
public:
    // The text's colour when neither the mouse nor the focus is on the label.
    static const QColor RestingText;

    PageLabel(int index, const QString& text, QWidget* parent = nullptr);
    int index() const { return m_index; }
    void setTextColor(const QColor& c);
    QColor textColor() const;
    // Whether its page is the one shown (for the screen reader's "selected").
    void setPageSelected(bool selected) { m_pageSelected = selected; }
    bool isPageSelected() const { return m_pageSelected; }

Q_SIGNALS:
    void clicked(int index);
    void hovered(int index);
    // Return or Space while it has the focus, or a screen reader pressing it.
    void chosenByKey(int index);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int m_index;
    bool m_pageSelected = false;
};

} // namespace kv
