#include "RealClock.h"

#include "OperationGuard.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cmath>

namespace kv {

void RealClock::WaitSeconds(double seconds) {
    wait(seconds, false);
}

void RealClock::WaitSecondsHoldingInput(double seconds) {
    wait(seconds, true);
}

void RealClock::wait(double seconds, bool holdInput) {
    if (!(seconds > 0))
        return;
    QElapsedTimer elapsed;
    elapsed.start();
    const auto wanted = static_cast<qint64>(std::ceil(seconds * 1e9));

    EventNesting::Scope nesting;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The timer counts whole milliseconds and may wake a little early; check the monotonic
    // clock and wait out any remainder.
    for (qint64 left = wanted - elapsed.nsecsElapsed(); left > 0; left = wanted - elapsed.nsecsElapsed()) {
        timer.start(static_cast<int>((left + 999'999) / 1'000'000));
        loop.exec(holdInput ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    }
}

} // namespace kv
