#include "LineDriverEmulator.h"

#include "SimBench.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace kv::sim {

namespace {

constexpr std::uint8_t DataModeCommand = 0xE1;
constexpr std::uint8_t CommandModeCommand = 0xE3;
constexpr std::uint8_t TimingByte = 0xC1;
constexpr std::uint8_t EndPulseCommand = 0xF1;
constexpr int PulseLengthParameter = 2;
constexpr int BaudParameter = 7;
constexpr std::uint8_t InfinitePulse = 7;
constexpr std::uint8_t Revision = 3;
constexpr int BaudRates[] = {9600, 19200, 57600, 115200};

} // namespace

LineDriverEmulator::LineDriverEmulator(SimBench& bench) : m_bench(bench) {
    powerUp();
}

LineDriverEmulator::~LineDriverEmulator() {
    stop();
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

void LineDriverEmulator::run() {
    bool hungUp = true;
    for (;;) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, 100) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            std::uint8_t buffer[64];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                hungUp = false;
                for (ssize_t i = 0; i < n; ++i)
                    received(buffer[i]);
                continue;
            }
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLIN)) {
            // No slave side open: the port was closed, which stands for the break.
            if (!hungUp)
                powerUp();
            hungUp = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void LineDriverEmulator::powerUp() {
    if (m_pulseOn) {
        std::lock_guard lock(m_benchMutex);
        m_bench.setProgrammingPulse(false);
    }
    m_calibrated = false;
    m_dataMode = false;
    m_escapePending = false;
    m_pulseOn = false;
    for (auto& p : m_parameters)
        p = 0;
    m_parameters[PulseLengthParameter] = 4; // 512 µs
}

std::chrono::nanoseconds LineDriverEmulator::characterTime() const {
    // Start bit, eight data bits, stop bit.
    const int baud = BaudRates[m_parameters[BaudParameter] & 3];
    return std::chrono::nanoseconds(10'000'000'000LL / baud);
}

void LineDriverEmulator::received(std::uint8_t byte) {
    ++m_received;
    if (m_paced) {
        // The character is here once its last bit has crossed the line.
        m_receiveLineFree = std::max(m_receiveLineFree, std::chrono::steady_clock::now()) + characterTime();
        std::this_thread::sleep_until(m_receiveLineFree);
    }
    if (!m_calibrated) {
        m_calibrated = byte == TimingByte;
        return;
    }
    if (m_pulseOn) {
        endPulse();
        if (byte == EndPulseCommand)
            return;
    }
    if (!m_dataMode) {
        command(byte);
        return;
    }
    if (m_escapePending) {
        m_escapePending = false;
        if (byte == CommandModeCommand) { // a data 0xE3, sent twice
            reply(dataByte(byte));
        } else {
            m_dataMode = false;
            command(byte);
        }
        return;
    }
    if (byte == CommandModeCommand)
        m_escapePending = true;
    else
        reply(dataByte(byte));
}

std::uint8_t LineDriverEmulator::dataByte(std::uint8_t byte) {
    std::lock_guard lock(m_benchMutex);
    std::uint8_t sampled = 0;
    for (int i = 0; i < 8; ++i) {
        const bool one = (byte >> i) & 1u;
        if (one ? m_bench.releasedSlot() : (m_bench.writeBit(false), false))
            sampled |= static_cast<std::uint8_t>(1u << i);
    }
    return sampled;
}

void LineDriverEmulator::command(std::uint8_t byte) {
    if (byte == DataModeCommand) {
        m_dataMode = true;
        return;
    }
    if (byte == CommandModeCommand)
        return;
    if (!(byte & 0x80)) {
        configure(byte);
        return;
    }
    if (!(byte & 0x01))
        return; // not a command this chip knows
    switch ((byte >> 5) & 3) {
    case 0: { // single bit
        bool sampled = false;
        {
            std::lock_guard lock(m_benchMutex);
            if (byte & 0x10)
                sampled = m_bench.releasedSlot();
            else
                m_bench.writeBit(false);
        }
        reply(static_cast<std::uint8_t>((byte & 0xFC) | (sampled ? 0x03 : 0x00)));
        break;
    }
    case 1: // search accelerator on or off
        break;
    case 2: { // reset
        bool presence = false;
        {
            std::lock_guard lock(m_benchMutex);
            presence = m_bench.reset();
        }
        reply(static_cast<std::uint8_t>(0xC0 | (m_programmingVoltage ? 0x20 : 0) | (Revision << 2) |
                                        (presence ? 0x01 : 0x03)));
        break;
    }
    case 3: { // pulse: bit 4 chooses 12 V programming, else the 5 V strong pull-up
        if (byte == EndPulseCommand)
            break; // no pulse to end
        const bool programming = (byte & 0x10) && m_programmingVoltage;
        if (programming) {
            std::lock_guard lock(m_benchMutex);
            m_bench.setProgrammingPulse(true);
            ++m_pulses;
        }
        m_pulseReply = static_cast<std::uint8_t>(byte & 0xFC);
        if (m_parameters[PulseLengthParameter] == InfinitePulse) {
            m_pulseOn = true; // without 12 V it runs all the same and programs nothing
            return;
        }
        if (programming) {
            std::lock_guard lock(m_benchMutex);
            m_bench.setProgrammingPulse(false);
        }
        reply(m_pulseReply);
        break;
    }
    }
}

void LineDriverEmulator::endPulse() {
    m_pulseOn = false;
    {
        std::lock_guard lock(m_benchMutex);
        m_bench.setProgrammingPulse(false);
    }
    reply(m_pulseReply);
}

void LineDriverEmulator::configure(std::uint8_t byte) {
    const int parameter = (byte >> 4) & 7;
    if (byte & 0x01) { // write 0 ppp vvv 1, reply 0 ppp vvv 0 (at the new rate for the baud rate)
        if (parameter != 0)
            m_parameters[parameter] = static_cast<std::uint8_t>((byte >> 1) & 7);
        reply(static_cast<std::uint8_t>(byte & 0xFE));
        return;
    }
    // read 0 000 ppp 0: reply 0 ppp vvv 0
    const int asked = (byte >> 1) & 7;
    reply(static_cast<std::uint8_t>((asked << 4) | (m_parameters[asked] << 1)));
}

void LineDriverEmulator::reply(std::uint8_t byte) {
    if (m_paced) {
        m_sendLineFree = std::max(m_sendLineFree, std::chrono::steady_clock::now()) + characterTime();
        std::this_thread::sleep_until(m_sendLineFree);
    }
    if (::write(m_master, &byte, 1) == 1)
        ++m_sent;
}

} // namespace kv::sim
