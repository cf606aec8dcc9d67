#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace kv {

// Gives the keyboard focus back where it was when an operation ends. An operation that disables
// its own button while it runs makes the toolkit pass the focus on to the next control in the
// tab order, often one that has nothing to do with it (a grid's description column); the user at
// the keyboard would have to find the button again. Taken before the button is disabled, the
// guard puts the focus back on it once the operation has ended and the button is enabled again.
// A focus the user moved on purpose while the operation ran stays where the user put it.
//     const DeviceOperation op;
//     if (!op)
//         return;
//     const FocusKeeper keepFocus;
class FocusKeeper {
public:
    FocusKeeper();
    ~FocusKeeper();
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

private:
    void focusChanged(QWidget* old, QWidget* now);

    QPointer<QWidget> m_held;     // where the focus was when the operation began
    bool m_fell = false;          // it left m_held because m_held was disabled or hidden
    QPointer<QWidget> m_fallenTo; // where it fell (null: nowhere)
    bool m_movedByUser = false;
    QMetaObject::Connection m_watch;
};

} // namespace kv
