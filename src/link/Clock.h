#pragma once

#include <chrono>

namespace kv {

// Where WaitSeconds gets its time. Every settle wait between bus steps goes through one.
class Clock {
public:
    virtual ~Clock() = default;
    // Waits at least the given number of seconds while the window keeps processing events.
    // A wait of 0 (or less) returns at once.
    virtual void WaitSeconds(double seconds) = 0;
    // The same wait while the programming pulse is on: painting and timers go on, but no click,
    // key, menu, dialog or close is handled until it ends (input that arrives waits its turn), so
    // nothing the user does can stretch the pulse.
    virtual void WaitSecondsHoldingInput(double seconds) { WaitSeconds(seconds); }
    // Seconds on this clock, from any fixed start: what a bus trace times its steps by.
    virtual double now() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace kv
