// The emulator's pseudo-terminal, its worker thread, the pacing of characters on the line and
// the trace. What the chip does with each character is in LineDriverChip.cpp.
#include "LineDriverEmulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace kv::sim {

LineDriverEmulator::LineDriverEmulator(SimBench& bench) : m_bench(bench) {
    powerUp();
}

LineDriverEmulator::~LineDriverEmulator() {
    stop();
    if (m_opened >= 0)
        ::close(m_opened);
    if (m_master >= 0)
        ::close(m_master);
}

bool LineDriverEmulator::start() {
    if (m_thread.joinable())
        return true;
    if (m_master < 0 && !openTerminal())
        return false;
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    m_thread = std::thread([this] { run(); });
    return true;
}

bool LineDriverEmulator::openTerminal() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return false;
    // Non-blocking, so a reply that does not fit (an adapter that writes and never reads)
    // waits in reply() together with the wake pipe, and stop() always ends the worker.
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(m_master);
        m_master = -1;
        return false;
    }
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        ::close(m_master);
        m_master = -1;
        return false;
    }
    m_portName = QString::fromLocal8Bit(::ptsname(m_master));
    // Raw from the start, so nothing is echoed or translated before the adapter sets the
    // port up itself.
    const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios tio{};
        if (::tcgetattr(slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(slave, TCSANOW, &tio);
        }
        ::close(slave);
    }
    // Opens of the port from now on, so a closed port is waited on without polling. Without
    // it the wait looks again every millisecond.
    m_opened = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_opened >= 0 && ::inotify_add_watch(m_opened, ::ptsname(m_master), IN_OPEN) < 0) {
        ::close(m_opened);
        m_opened = -1;
    }
    return true;
}

void LineDriverEmulator::stop() {
    if (!m_thread.joinable())
        return;
    const char stopByte = 0;
    (void)!::write(m_wake[1], &stopByte, 1);
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
}

void LineDriverEmulator::setTrace(Trace trace) {
    std::lock_guard lock(m_traceMutex);
    m_trace = std::move(trace);
    m_tracing = bool(m_trace);
}

bool LineDriverEmulator::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_waitMutex);
    return m_waitChanged.wait_for(lock, timeout, done);
}

void LineDriverEmulator::notifyWaiters() {
    // Taking the lock orders the change before a waiter's look at it: the wake-up is not lost.
    { std::lock_guard lock(m_waitMutex); }
    m_waitChanged.notify_all();
}

void LineDriverEmulator::run() {
    // With no slave side open the master reports a hang-up at once, so while the port is closed
    // the wait is for the next open instead. The chip keeps its state meanwhile, as on a line
    // that merely went idle.
    bool portClosed = false;
    bool seenOpen = false; // opened or sent to since the last closing counted
    m_stopping = false;
    for (;;) {
        pollfd fds[3] = {{portClosed ? -1 : m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}, {m_opened, POLLIN, 0}};
        const int timeoutMs = !portClosed ? -1 : m_opened >= 0 ? 100 : 1;
        if (::poll(fds, 3, timeoutMs) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (fds[2].revents & POLLIN) {
            char events[512];
            bool opened = false;
            while (::read(m_opened, events, sizeof events) > 0)
                opened = true;
            if (opened) { // a hang-up seen with it may be from before: look at the port again
                seenOpen = true;
                portClosed = false;
                continue;
            }
        }
        if (portClosed) { // opened since, or time to look again
            portClosed = false;
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint8_t buffer[64];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                seenOpen = true;
                for (ssize_t i = 0; i < n && !m_stopping; ++i) {
                    // The rest of a read was on the line behind its first character.
                    if (i > 0)
                        m_inputWaiting = true;
                    received(buffer[i]);
                }
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLIN)) {
            portClosed = true;
            if (std::exchange(seenOpen, false)) {
                ++m_portClosings;
                notifyWaiters();
            }
        }
    }
}

std::chrono::nanoseconds LineDriverEmulator::characterTime() const {
    // Start bit, eight data bits, stop bit.
    return std::chrono::nanoseconds(10'000'000'000LL / m_baudRate);
}

void LineDriverEmulator::holdLine(bool waiting) {
    // The line driver handles one character at a time, each for its full character time. One
    // that was waiting when the last one ended (sent in a block, or the answer to the character
    // just taken) follows on the line's own schedule, so the sleeps' overshoot (about a tenth of
    // a character on a busy machine) does not add up over a block; one that was not starts when
    // it comes, so a host's turnaround between characters is charged as on a wire.
    const auto now = Clock::now();
    const auto start = waiting ? m_lineFree : std::max(now, m_lineFree);
    m_lineFree = start + characterTime();
    std::this_thread::sleep_until(m_lineFree);
    pollfd input{m_master, POLLIN, 0};
    m_inputWaiting = ::poll(&input, 1, 0) > 0 && (input.revents & POLLIN);
}

void LineDriverEmulator::trace(const char* direction, std::uint8_t byte, const QString& what) {
    if (!m_tracing)
        return;
    const QString hex = QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    const QString line = QLatin1String(direction) + QLatin1Char(' ') + hex + QLatin1Char(' ') + what;
    std::lock_guard lock(m_traceMutex);
    if (m_trace)
        m_trace(line);
}

void LineDriverEmulator::reply(std::uint8_t byte, const QString& what) {
    if (m_paced) {
        // An answer goes out as soon as what it answers is over.
        holdLine(true);
    }
    // The answer waits for room while the adapter does not read, but not past stop(): stopping
    // then drops it, as a real line with nobody reading just loses characters. So does a port
    // that closes meanwhile.
    while (!m_stopping) {
        // Counted before it leaves: the adapter may read it and its owner look at the count
        // before write() even returns here.
        ++m_sent;
        const ssize_t n = ::write(m_master, &byte, 1);
        if (n == 1) {
            notifyWaiters();
            trace("->", byte, what);
            return;
        }
        --m_sent;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        pollfd fds[2] = {{m_master, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            m_stopping = true; // the wake byte stays in the pipe for run() to see
        else if (fds[0].revents & (POLLHUP | POLLERR))
            break;
    }
    trace("->", byte, what + QStringLiteral(", dropped"));
}

} // namespace kv::sim
