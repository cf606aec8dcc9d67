#pragma once

#include <csignal>

namespace kv::cli {

// While programming, SIGINT, SIGTERM and SIGHUP ask the operation to stop at the next step
// boundary (StopRequest; never inside a pulse or a group); a second one ends the program at once.
// The handlers before it come back when it goes.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    static constexpr int Signals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_old[3]{};
};

} // namespace kv::cli
