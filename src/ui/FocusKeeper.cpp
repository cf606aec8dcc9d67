#include "FocusKeeper.h"

#include <QApplication>

namespace kv {

FocusKeeper::FocusKeeper() : m_held(QApplication::focusWidget()) {
    if (m_held)
        m_watch = QObject::connect(qApp, &QApplication::focusChanged,
                                   [this](QWidget* old, QWidget* now) { focusChanged(old, now); });
}

void FocusKeeper::focusChanged(QWidget* old, QWidget* now) {
    if (!m_held)
        return;
    // A control that is disabled or hidden passes the focus on by itself; that is the operation,
    // not the user (Write disables one button after another, the focus falling on each).
    const bool passedOn = old && (!old->isEnabled() || !old->isVisible());
    if (passedOn && (old == m_held || m_fell)) {
        m_fell = true;
        m_fallenTo = now;
        return;
    }
    // A message box of the operation takes the focus into its own window and gives it back; a
    // control of the same window taking it is the user's choice.
    if (m_fell && now && now != m_held && now != m_fallenTo && now->window() == m_held->window())
        m_movedByUser = true;
}

FocusKeeper::~FocusKeeper() {
    QObject::disconnect(m_watch);
    if (!m_fell || m_movedByUser || !m_held || !m_held->isEnabled() || !m_held->isVisible())
        return;
    m_held->setFocus(Qt::OtherFocusReason);
}

} // namespace kv
