#include "ExitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kv {

namespace {

constexpr std::array<int, 3> Signals = {SIGINT, SIGTERM, SIGHUP};
// Process-wide because a signal handler can reach nothing else: the pipe it writes to, and the
// handlers it replaced, to put back.
int s_fds[2] = {-1, -1};
struct sigaction s_previous[Signals.size()];

extern "C" void onExitSignal(int signo) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // Async-signal-safe; a full pipe already carries a signal, which is enough.
    [[maybe_unused]] const auto written = ::write(s_fds[0], &byte, 1);
    errno = saved;
}

} // namespace

ExitSignals::ExitSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal)) {
    if (s_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_fds) != 0)
        return;
    m_notifier = new QSocketNotifier(s_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ExitSignals::readSignal);
    struct sigaction action {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < Signals.size(); ++i)
        ::sigaction(Signals[i], &action, &s_previous[i]);
}

ExitSignals::~ExitSignals() {
    if (!m_notifier)
        return;
    for (size_t i = 0; i < Signals.size(); ++i)
        ::sigaction(Signals[i], &s_previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(s_fds[0]);
    ::close(s_fds[1]);
    s_fds[0] = s_fds[1] = -1;
}

void ExitSignals::readSignal() {
    unsigned char byte = 0;
    if (::read(s_fds[1], &byte, 1) == 1 && m_onSignal)
        m_onSignal(byte);
}

} // namespace kv
