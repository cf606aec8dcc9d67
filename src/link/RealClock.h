#pragma once

#include "Clock.h"

namespace kv {

// Waits in a nested Qt event loop woken by a precise timer, measured on the monotonic clock: the
// window keeps working, the CPU stays idle, and the wait is never shorter than asked, whatever
// the time of day (a wall clock that passes midnight would cut a programming pulse short).
class RealClock final : public Clock {
public:
    void WaitSeconds(double seconds) override;
    void WaitSecondsHoldingInput(double seconds) override;

private:
    void wait(double seconds, bool holdInput);
};

} // namespace kv
