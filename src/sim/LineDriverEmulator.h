#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kv::sim {

class SimBench;

// The line-driver chip of a serial bus adapter, on a pseudo-terminal, driving a simulated bench:
// the serial adapter's code runs against it unchanged, with the pseudo-terminal's slave path as
// its port. It speaks the chip's serial side: command and data mode (0xE1, 0xE3, a data 0xE3
// sent twice), reset with its reply, single bits, configuration writes and reads, and the 12 V
// programming pulse (a timed one, or an infinite one ended by 0xF1), with the 12 V input
// switchable. The search accelerator is not emulated: its on/off commands are taken silently.
//
// A pseudo-terminal carries no line levels, so a break cannot be seen. The emulator takes the
// slave side being closed and opened again as the break instead: the chip then waits for its
// timing byte (0xC1, no reply) as after power-up. A calibrated chip takes a 0xC1 as a reset, so
// an adapter that drains the input after the timing byte stays in step either way.
//
// A pseudo-terminal has no baud rate either. With pacing on (the default) every character
// takes the line for its time at the configured rate (1.04 ms at 9600 baud) in each direction,
// so a bus sequence lasts about as long as it would on a wire; pacing off answers at once.
// Bus slots themselves take no time here.
class LineDriverEmulator {
public:
    // The bench must outlive the emulator; use withBench to reach it while the emulator runs.
    explicit LineDriverEmulator(SimBench& bench);
    ~LineDriverEmulator();
    LineDriverEmulator(const LineDriverEmulator&) = delete;
    LineDriverEmulator& operator=(const LineDriverEmulator&) = delete;

    // Opens the pseudo-terminal and starts answering on a worker thread. False when no
    // pseudo-terminal could be had.
    bool start();
    // Stops answering; the pseudo-terminal stays open, so the adapter just gets no replies.
    void stop();

    // The path to open as the serial port, e.g. "/dev/pts/3".
    QString portName() const { return m_portName; }

    void setProgrammingVoltage(bool present) { m_programmingVoltage = present; }
    void setPaced(bool paced) { m_paced = paced; }
    // Programming pulses that reached the bench, the characters the adapter sent and those the
    // emulator answered with.
    int pulseCount() const { return m_pulses; }
    int receivedCount() const { return m_received; }
    int sentCount() const { return m_sent; }

    // Runs f on the bench while the emulator keeps off it.
    template <typename F> auto withBench(F&& f) {
        std::lock_guard lock(m_benchMutex);
        return f(m_bench);
    }

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    void run();
    void powerUp();
    void received(std::uint8_t byte);
    void command(std::uint8_t byte);
    void configure(std::uint8_t byte);
    std::uint8_t dataByte(std::uint8_t byte);
    void endPulse();
    void reply(std::uint8_t byte);
    std::chrono::nanoseconds characterTime() const;

    SimBench& m_bench;
    std::mutex m_benchMutex;
    int m_master = -1;
    int m_wake[2] = {-1, -1};
    QString m_portName;
    std::thread m_thread;
    std::atomic<bool> m_programmingVoltage{true};
    std::atomic<bool> m_paced{true};
    std::atomic<int> m_pulses{0};
    std::atomic<int> m_received{0};
    std::atomic<int> m_sent{0};

    // Chip state; the worker thread's alone.
    bool m_calibrated = false;
    bool m_dataMode = false;
    bool m_escapePending = false; // a 0xE3 in data mode, waiting for its meaning
    bool m_pulseOn = false;
    std::uint8_t m_pulseReply = 0;
    std::uint8_t m_parameters[8] = {};
    TimePoint m_receiveLineFree{};
    TimePoint m_sendLineFree{};
};

} // namespace kv::sim
