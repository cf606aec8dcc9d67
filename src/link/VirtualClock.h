#pragma once

#include "Clock.h"

#include <vector>

namespace kv {

class BusTrace;

// Virtual time for tests and benchmarks: a wait advances the clock at once, lets pending events
// run, and is recorded (in the trace too, when one is given), so a 30-second operation takes
// milliseconds.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(BusTrace* trace = nullptr) : m_trace(trace) {}

    void WaitSeconds(double seconds) override;
    void WaitSecondsHoldingInput(double seconds) override;

    double now() const override { return m_now; }
    const std::vector<double>& waits() const { return m_waits; }
    // How many of the waits held user input back (the programming pulse's).
    int inputHeldWaits() const { return m_inputHeld; }
    void setTrace(BusTrace* trace) { m_trace = trace; }

private:
    BusTrace* m_trace = nullptr;
    double m_now = 0;
    std::vector<double> m_waits;
    int m_inputHeld = 0;

    void wait(double seconds, bool holdInput);
};

} // namespace kv
