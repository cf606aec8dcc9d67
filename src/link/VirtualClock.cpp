/*
 * Virtual time with no sleeping: each wait is recorded and traced, advances the clock, then runs
 * pending Qt events, leaving user input queued for the held waits.
 */
#include "VirtualClock.h"

#include "BusTrace.h"
#include "OperationGuard.h"

#include <QCoreApplication>

namespace kv {

void VirtualClock::WaitSeconds(double seconds) {
    wait(seconds, false);
}

void VirtualClock::WaitSecondsHoldingInput(double seconds) {
    ++m_inputHeld;
    wait(seconds, true);
}

void VirtualClock::wait(double seconds, bool holdInput) {
    m_waits.push_back(seconds);
    if (m_trace)
        m_trace->add(QStringLiteral("wait ") + QString::number(static_cast<float>(seconds), 'g', 6));
    // A zero or negative wait is still recorded but leaves now() unchanged.
    if (seconds > 0)
        m_now += seconds;
    if (QCoreApplication::instance()) {
        EventNesting::Scope nesting;
        QCoreApplication::processEvents(holdInput ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    }
}

} // namespace kv
