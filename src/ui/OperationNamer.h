#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QWidget;

namespace kv {

class BusStepRecorder;

// Names the device operation a person starts by the control they used: the button pressed (by
// mouse, key or from code), the menu item chosen (by mouse, key or shortcut), the grid cell or
// page label clicked. take() hands the name over once; a later operation nobody started by hand
// (a timer's) gets none.
class OperationNamer final : public QObject {
public:
    explicit OperationNamer(QObject* parent = nullptr);
    ~OperationNamer() override;
    // Names only the controls of root's window and the menus (a click in another window, a
    // message box's OK, names nothing); also hears root's buttons pressed from code (a test, an
    // animated click).
    void watch(QWidget* root);
    QString take();
    // Opens an operation in the recorder as each device operation begins, named by the name its
    // guard was given or else by the control used, and closes it as it ends; until destroyed.
    void nameOperationsIn(BusStepRecorder& steps);

    // What a control is called: its accessible name, else its caption, else its objectName.
    static QString controlName(const QWidget* widget);
    static QString actionName(const QAction* action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool named(const QWidget* widget) const;

    QPointer<QWidget> m_root;
    bool m_feeding = false;
    QString m_name;
};

} // namespace kv
