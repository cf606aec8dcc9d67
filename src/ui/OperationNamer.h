#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QWidget;

namespace kv {

// Names the device operation a person starts by the control they used: the button pressed (by
// mouse, key or from code), the menu item chosen (by mouse, key or shortcut), the grid cell or
// page label clicked. take() hands the name over once; a later operation nobody started by hand
// (a timer's) gets none.
class OperationNamer final : public QObject {
public:
    explicit OperationNamer(QObject* parent = nullptr);
    // Also hears the buttons under root pressed from code (a test, an animated click).
    void watchButtons(QWidget* root);
    QString take();

    // What a control is called: its accessible name, else its caption, else its objectName.
    static QString controlName(const QWidget* widget);
    static QString actionName(const QAction* action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_name;
};

} // namespace kv
