#include "LineDriverEmulator.h"

#include "SimBench.h"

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

namespace {

constexpr std::uint8_t DataModeCommand = 0xE1;
constexpr std::uint8_t CommandModeCommand = 0xE3;
constexpr std::uint8_t TimingByte = 0xC1;
constexpr std::uint8_t EndPulseCommand = 0xF1;
constexpr std::uint8_t Revision = 3;

enum Parameter { Slew = 1, ProgrammingPulseLength = 2, PullUpLength = 3, BaudRate = 7 };
constexpr std::uint8_t InfiniteLength = 7;
constexpr int BaudRates[] = {9600, 19200, 57600, 115200};

const char* const ParameterNames[] = {"parameter 0", "slew",         "pulse12",     "pulse5",
                                      "write1low",   "sampleoffset", "parameter 6", "baud"};
const char* const SpeedNames[] = {"regular", "flexible", "overdrive", "regular"};

std::chrono::microseconds pulseLength(std::uint8_t code) {
    return std::chrono::microseconds(32 << code);
}

QString lengthText(std::uint8_t code) {
    return code == InfiniteLength ? QStringLiteral("infinite") : QStringLiteral("%1 us").arg(32 << code);
}

QString parameterText(int parameter, std::uint8_t value) {
    QString text = QString::fromLatin1(ParameterNames[parameter]) + QLatin1Char('=');
    switch (parameter) {
    case ProgrammingPulseLength:
    case PullUpLength:
        return text + lengthText(value);
    case BaudRate:
        return text + QString::number(BaudRates[value & 3]);
    default:
        return text + QString::number(value);
    }
}

QString speedText(std::uint8_t command) {
    return QStringLiteral(" (%1)").arg(QLatin1String(SpeedNames[(command >> 2) & 3]));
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
    if (m_master < 0) {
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
    }
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    m_thread = std::thread([this] { run(); });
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

void LineDriverEmulator::powerUp() {
    m_calibrated = false;
    m_dataMode = false;
    m_escapePending = false;
    m_accelerator = false;
    m_searchBytes = 0;
    m_pulse = Pulse::None;
    for (auto& p : m_parameters)
        p = 0;
    m_parameters[ProgrammingPulseLength] = 4; // 512 µs
    m_parameters[PullUpLength] = 4;
    m_baudRate = BaudRates[0];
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

void LineDriverEmulator::received(std::uint8_t byte) {
    ++m_received;
    notifyWaiters();
    if (m_paced) {
        // The character is here once its last bit has crossed the line.
        holdLine(std::exchange(m_inputWaiting, false));
    }
    if (!m_calibrated) {
        m_calibrated = byte == TimingByte;
        trace("<-", byte,
              m_calibrated ? QStringLiteral("timing byte") : QStringLiteral("ignored, waiting for the timing byte"));
        return;
    }
    if (m_pulse != Pulse::None) {
        if (byte == EndPulseCommand) {
            trace("<-", byte, QStringLiteral("end pulse"));
            endPulse();
            return;
        }
        endPulse(); // any byte ends it, and is then taken as usual
    }
    if (m_dataMode)
        dataModeByte(byte);
    else
        command(byte);
}

void LineDriverEmulator::dataModeByte(std::uint8_t byte) {
    if (m_escapePending) {
        m_escapePending = false;
        if (byte != CommandModeCommand) {
            trace("<-", CommandModeCommand, QStringLiteral("command mode"));
            m_dataMode = false;
            m_searchBytes = 0; // a partial search block is dropped
            command(byte);
            return;
        }
        trace("<-", CommandModeCommand, QStringLiteral("escape"));
    } else if (byte == CommandModeCommand) {
        m_escapePending = true; // told once the next byte says what it is
        return;
    }
    if (!m_accelerator) {
        trace("<-", byte, QStringLiteral("data"));
        reply(dataByte(byte), QStringLiteral("data"));
        return;
    }
    m_searchBlock[m_searchBytes++] = byte;
    trace("<-", byte, QStringLiteral("search %1/%2").arg(m_searchBytes).arg(SearchBlockSize));
    if (m_searchBytes == SearchBlockSize) {
        m_searchBytes = 0;
        searchBlock();
    }
}

bool LineDriverEmulator::slot(bool one) {
    // A 1 only releases the line, which a chip with a 0 to send pulls low: the level is read. A 0
    // holds it low.
    if (one)
        return m_bench.releasedSlot();
    m_bench.writeBit(false);
    return false;
}

std::uint8_t LineDriverEmulator::dataByte(std::uint8_t byte) {
    std::lock_guard lock(m_benchMutex);
    std::uint8_t sampled = 0;
    for (int i = 0; i < 8; ++i)
        if (slot((byte >> i) & 1u))
            sampled |= static_cast<std::uint8_t>(1u << i);
    return sampled;
}

void LineDriverEmulator::searchBlock() {
    std::array<std::uint8_t, SearchBlockSize> answer{};
    {
        std::lock_guard lock(m_benchMutex);
        for (int n = 0; n < 64; ++n) {
            const int flagBit = 2 * n;
            const int pathBit = 2 * n + 1;
            const bool direction = (m_searchBlock[pathBit / 8] >> (pathBit % 8)) & 1u;
            const bool id = slot(true);
            const bool complement = slot(true);
            const bool discrepancy = id == complement;
            // Where both reads are 1 no chip is left in the search: write a 1.
            const bool written = !discrepancy ? id : (id || direction);
            slot(written);
            if (discrepancy)
                answer[flagBit / 8] |= static_cast<std::uint8_t>(1u << (flagBit % 8));
            if (written)
                answer[pathBit / 8] |= static_cast<std::uint8_t>(1u << (pathBit % 8));
        }
    }
    for (int k = 0; k < SearchBlockSize; ++k)
        reply(answer[k], QStringLiteral("search %1/%2").arg(k + 1).arg(SearchBlockSize));
}

void LineDriverEmulator::command(std::uint8_t byte) {
    if (byte == DataModeCommand) {
        trace("<-", byte, QStringLiteral("data mode"));
        m_dataMode = true;
        return;
    }
    if (byte == CommandModeCommand) {
        trace("<-", byte, QStringLiteral("command mode, already in it"));
        return;
    }
    if (!(byte & 0x80)) {
        configure(byte);
        return;
    }
    if ((byte & 0x03) != 0x01) {
        trace("<-", byte, QStringLiteral("ignored, not a command"));
        return;
    }
    switch ((byte >> 5) & 3) {
    case 0: { // single bit
        const bool one = byte & 0x10;
        trace("<-", byte, QStringLiteral("bit %1").arg(one ? 1 : 0) + speedText(byte));
        bool sampled = false;
        {
            std::lock_guard lock(m_benchMutex);
            sampled = slot(one);
        }
        reply(static_cast<std::uint8_t>((byte & 0xFC) | (sampled ? 0x03 : 0x00)),
              QStringLiteral("bit %1").arg(sampled ? 1 : 0));
        break;
    }
    case 1: // search accelerator on or off
        m_accelerator = byte & 0x10;
        m_searchBytes = 0;
        trace(
            "<-", byte,
            QStringLiteral("search accelerator %1").arg(m_accelerator ? QStringLiteral("on") : QStringLiteral("off")) +
                speedText(byte));
        break;
    case 2: { // reset
        trace("<-", byte, QStringLiteral("reset") + speedText(byte));
        bool presence = false;
        {
            std::lock_guard lock(m_benchMutex);
            presence = m_bench.reset();
        }
        const bool voltage = m_programmingVoltage;
        reply(static_cast<std::uint8_t>(0xC0 | (voltage ? 0x20 : 0) | (Revision << 2) | (presence ? 0x01 : 0x03)),
              (presence ? QStringLiteral("presence") : QStringLiteral("no presence")) +
                  (voltage ? QStringLiteral(", 12 V") : QStringLiteral(", no 12 V")));
        break;
    }
    case 3:
        if (byte == EndPulseCommand)
            trace("<-", byte, QStringLiteral("end pulse, none on"));
        else
            startPulse(byte);
        break;
    }
}

void LineDriverEmulator::startPulse(std::uint8_t byte) {
    const bool programming = byte & 0x10;
    const std::uint8_t code = m_parameters[programming ? ProgrammingPulseLength : PullUpLength];
    const QString kind = programming ? QStringLiteral("12 V pulse") : QStringLiteral("5 V pull-up");
    trace("<-", byte, kind + QStringLiteral(", ") + lengthText(code) + speedText(byte));
    m_pulseReply = static_cast<std::uint8_t>(byte & 0xFC);
    m_pulseVoltage = m_programmingVoltage;
    if (code == InfiniteLength) {
        m_pulse = programming ? Pulse::Programming : Pulse::PullUp;
        m_pulseStart = Clock::now();
        return;
    }
    const auto length = pulseLength(code);
    const bool programs = programming && m_pulseVoltage && length >= ShortestProgrammingPulse;
    if (programs) {
        std::lock_guard lock(m_benchMutex);
        m_bench.setProgrammingPulse(true);
        ++m_pulses;
    }
    if (m_paced) {
        // The pulse follows its command on the line; the answer follows the pulse.
        m_lineFree += length;
        std::this_thread::sleep_until(m_lineFree);
    } else {
        std::this_thread::sleep_for(length);
    }
    if (programs) {
        std::lock_guard lock(m_benchMutex);
        m_bench.setProgrammingPulse(false);
    }
    QString what = kind + QStringLiteral(" over");
    if (programming && !programs)
        what += m_pulseVoltage ? QStringLiteral(", too short to program") : QStringLiteral(", no 12 V");
    reply(m_pulseReply, what);
}

void LineDriverEmulator::endPulse() {
    const bool programming = m_pulse == Pulse::Programming;
    m_pulse = Pulse::None;
    // The byte that ends the pulse took at least its own time on the line.
    const auto lasted = std::max<std::chrono::nanoseconds>(Clock::now() - m_pulseStart, characterTime());
    const bool voltage = m_pulseVoltage && m_programmingVoltage;
    const bool programs = programming && voltage && lasted >= ShortestProgrammingPulse;
    if (programs) {
        std::lock_guard lock(m_benchMutex);
        m_bench.setProgrammingPulse(true);
        m_bench.setProgrammingPulse(false);
        ++m_pulses;
    }
    QString what =
        (programming ? QStringLiteral("12 V pulse over after %1 us") : QStringLiteral("5 V pull-up over after %1 us"))
            .arg(std::chrono::duration_cast<std::chrono::microseconds>(lasted).count());
    if (programming && !programs)
        what += voltage ? QStringLiteral(", too short to program") : QStringLiteral(", no 12 V");
    reply(m_pulseReply, what);
}

void LineDriverEmulator::configure(std::uint8_t byte) {
    if (!(byte & 0x01)) {
        trace("<-", byte, QStringLiteral("ignored, not a configuration command"));
        return;
    }
    const int parameter = (byte >> 4) & 7;
    const auto value = static_cast<std::uint8_t>((byte >> 1) & 7);
    if (parameter == 0) { // read 0 000 ppp 1: the field holds the parameter asked for
        trace("<-", byte, QStringLiteral("config read ") + QLatin1String(ParameterNames[value]));
        reply(static_cast<std::uint8_t>(m_parameters[value] << 1),
              QStringLiteral("config ") + parameterText(value, m_parameters[value]));
        return;
    }
    const QString setting = parameterText(parameter, value);
    trace("<-", byte, QStringLiteral("config write ") + setting);
    m_parameters[parameter] = value;
    if (parameter == BaudRate)
        m_baudRate = BaudRates[value & 3]; // the answer goes at the new rate
    reply(static_cast<std::uint8_t>(byte & 0xFE), QStringLiteral("config write ") + setting);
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
