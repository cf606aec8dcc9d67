#pragma once

namespace kv {

// Where WaitSeconds gets its time. Every settle wait between bus steps goes through one.
class Clock {
public:
    virtual ~Clock() = default;
    // Waits at least the given number of seconds while the window keeps processing events.
    // A wait of 0 (or less) returns at once.
    virtual void WaitSeconds(double seconds) = 0;
};

} // namespace kv
