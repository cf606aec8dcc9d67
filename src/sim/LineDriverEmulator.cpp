// The emulator's pseudo-terminal, its two threads (the port's side taking characters off the
// port, the chip's side handling them and sending answers), the timing of the line and the
// trace. What the chip does with each character is in LineDriverChip.cpp.
#include "LineDriverEmulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace kv::sim {

namespace {

// A real chip takes each character as it crosses the wire; a pseudo-terminal only hands it over
// when the thread that reads it runs. On a loaded machine that can be milliseconds late, long
// enough for the client to have set its port to another rate meanwhile, and the character would
// be taken for one sent at that rate. Both threads wake for a moment at each character and sleep
// otherwise, so they may run before everything else where the system lets them; where it does
// not, they run as usual.
void RunAhead() {
    sched_param param{};
    param.sched_priority = 1;
    (void)::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
}

} // namespace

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
    {
        std::lock_guard lock(m_inputMutex);
        m_stopping = false;
    }
    m_thread = std::thread([this] { run(); });
    m_lineThread = std::thread([this] { runLine(); });
    return true;
}

bool LineDriverEmulator::openTerminal() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return false;
    // Non-blocking, so an answer that does not fit (an adapter that writes and never reads)
    // waits in send() together with the wake pipe, and stop() always ends the threads.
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
    // Raw from the start, at the chip's power-up rate, so nothing is echoed or translated before
    // the adapter sets the port up itself.
    const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios tio{};
        if (::tcgetattr(slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::cfsetspeed(&tio, B9600);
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
    {
        std::lock_guard lock(m_inputMutex);
        m_stopping = true;
    }
    m_inputChanged.notify_all();
    const char stopByte = 0;
    (void)!::write(m_wake[1], &stopByte, 1);
    m_thread.join();
    m_lineThread.join();
    // Answers not yet sent are lost, as on a line nobody listens to any more.
    m_output.clear();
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

LineDriverEmulator::LineTime LineDriverEmulator::lineTime() const {
    std::lock_guard lock(m_inputMutex);
    return {m_floorDone + std::max({m_roundReceive, m_roundBus, m_roundSend}), m_busTotal, m_rounds};
}

std::chrono::nanoseconds LineDriverEmulator::characterTime(int rate) {
    // Start bit, eight data bits, stop bit.
    return std::chrono::nanoseconds(10'000'000'000LL / std::max(rate, 1));
}

int LineDriverEmulator::portRate() const {
    termios tio{};
    // The master's termios are the slave side's: what the client set its port to.
    if (::tcgetattr(m_master, &tio) != 0)
        return 0;
    static constexpr std::pair<speed_t, int> Rates[] = {
        {B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},   {B4800, 4800},
        {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600}, {B115200, 115200},
        {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    const speed_t speed = ::cfgetospeed(&tio);
    for (const auto& [code, rate] : Rates)
        if (code == speed)
            return rate;
    return 0;
}

void LineDriverEmulator::run() {
    RunAhead();
    // With no slave side open the master reports a hang-up at once, so while the port is closed
    // the wait is for the next open instead. The chip keeps its state meanwhile, as on a line
    // that merely went idle.
    bool portClosed = false;
    bool seenOpen = false; // opened or sent to since the last closing counted
    for (;;) {
        bool full = false;
        {
            std::lock_guard lock(m_inputMutex);
            full = m_input.size() >= ReceiveBufferSize;
        }
        // A full receive buffer leaves the rest in the port (the client's writes then wait),
        // looking again each millisecond.
        pollfd fds[3] = {
            {portClosed || full ? -1 : m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}, {m_opened, POLLIN, 0}};
        const int timeoutMs = full ? 1 : !portClosed ? -1 : m_opened >= 0 ? 100 : 1;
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
            std::uint8_t buffer[256];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                seenOpen = true;
                take(buffer, n);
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

void LineDriverEmulator::take(const std::uint8_t* bytes, ssize_t count) {
    // The rate the client had set when it wrote them; it may change it right after.
    const int rate = portRate();
    const auto now = Clock::now();
    {
        std::lock_guard lock(m_inputMutex);
        for (ssize_t i = 0; i < count; ++i) {
            // A character follows the one before it on the line; the first of a write starts
            // when it was written.
            // A rate the chip cannot know is timed as its power-up rate; the character is garbled.
            Incoming in{bytes[i], now, std::max(now, m_receiveFree) + characterTime(rate > 0 ? rate : 9600), rate};
            m_receiveFree = in.received;
            m_input.push_back(in);
        }
    }
    m_taken += int(count);
    m_inputChanged.notify_all();
    notifyWaiters();
}

void LineDriverEmulator::runLine() {
    // Sleeps end up to a timer slack late; the default 50 µs is most of a character at 115,200
    // baud.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    RunAhead();
    std::unique_lock lock(m_inputMutex);
    while (!m_stopping) {
        const auto now = Clock::now();
        const bool paced = m_paced;
        const auto never = Clock::time_point::max();
        const auto nextIn = m_input.empty() ? never : paced ? m_input.front().received : now;
        const auto nextOut = m_output.empty() ? never : paced ? m_output.front().due : now;
        const auto next = std::min(nextIn, nextOut);
        if (next > now) {
            if (next == never)
                m_inputChanged.wait(lock);
            else
                m_inputChanged.wait_until(lock, next);
            continue;
        }
        if (nextOut <= nextIn) {
            const Outgoing out = std::move(m_output.front());
            m_output.pop_front();
            lock.unlock();
            send(out);
        } else {
            const Incoming in = m_input.front();
            m_input.pop_front();
            // A round of the floor starts where the chip was idle when the character came.
            const bool idle = in.arrival + characterTime(in.rate) >= in.received && in.arrival >= m_busFree &&
                              in.arrival >= m_sendFree && m_output.empty();
            if (idle && paced) {
                m_floorDone += std::max({m_roundReceive, m_roundBus, m_roundSend});
                m_roundReceive = m_roundBus = m_roundSend = {};
                ++m_rounds;
            }
            if (paced) {
                m_roundReceive += characterTime(in.rate);
                m_roundBus = std::max(m_roundBus, m_roundReceive);
            }
            lock.unlock();
            received(in);
        }
        lock.lock();
    }
}

void LineDriverEmulator::busy(Nanoseconds time) {
    m_busFree += time;
    std::lock_guard lock(m_inputMutex);
    m_roundBus += time;
    m_busTotal += time;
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
    const int rate = m_baudRate;
    const auto start = std::max(m_busFree, m_sendFree);
    m_sendFree = start + characterTime(rate);
    {
        std::lock_guard lock(m_inputMutex);
        m_roundSend = std::max(m_roundBus, m_roundSend) + characterTime(rate);
        m_output.push_back({byte, m_sendFree, rate, what});
    }
    m_inputChanged.notify_all();
}

void LineDriverEmulator::send(const Outgoing& out) {
    const int limit = m_cableLimit;
    const int portRate = this->portRate();
    if (portRate != out.rate || (limit > 0 && out.rate > limit)) {
        trace("->", out.byte,
              out.what +
                  (portRate != out.rate
                       ? QStringLiteral(", lost: sent at %1 baud, the port reads at %2").arg(out.rate).arg(portRate)
                       : QStringLiteral(", lost: the line carries at most %1 baud").arg(limit)));
        return;
    }
    // The answer waits for room while the adapter does not read, but not past stop(): stopping
    // then drops it, as a real line with nobody reading just loses characters. So does a port
    // that closes meanwhile.
    for (;;) {
        // Counted before it leaves: the adapter may read it and its owner look at the count
        // before write() even returns here.
        ++m_sent;
        const ssize_t n = ::write(m_master, &out.byte, 1);
        if (n == 1) {
            notifyWaiters();
            trace("->", out.byte, out.what);
            return;
        }
        --m_sent;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        pollfd fds[2] = {{m_master, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents || (fds[0].revents & (POLLHUP | POLLERR)))
            break; // the wake byte stays in the pipe for run() to see
    }
    trace("->", out.byte, out.what + QStringLiteral(", dropped"));
}

} // namespace kv::sim
