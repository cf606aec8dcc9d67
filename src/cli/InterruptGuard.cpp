#include "InterruptGuard.h"

#include "ChipOperations.h"

namespace kv::cli {

InterruptGuard::InterruptGuard() {
    StopRequest = 0;
    struct sigaction action {};
    action.sa_handler = [](int) { StopRequest = 1; };
    // The first signal only asks; the default action of the next one ends the program.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i)
        ::sigaction(Signals[i], &action, &m_old[i]);
}

InterruptGuard::~InterruptGuard() {
    for (int i = 0; i < 3; ++i)
        ::sigaction(Signals[i], &m_old[i], nullptr);
}

} // namespace kv::cli
