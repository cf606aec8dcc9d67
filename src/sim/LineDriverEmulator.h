#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kv::sim {

class SimBench;

// The line-driver chip of a serial bus adapter, on a pseudo-terminal, driving a simulated bench:
// the serial adapter's code runs against it unchanged, with the pseudo-terminal's slave path as
// its port. It speaks the chip's whole serial side:
//
// - Command mode (after power-up, and after 0xE3 in data mode) and data mode (after 0xE1). In
//   data mode each byte is eight bus slots and is answered with the eight levels sampled; a data
//   byte 0xE3 is sent twice, since a single one switches to command mode.
// - Commands 1 fff ss 01, ss the speed (00 regular, 01 flexible, 10 overdrive; 11 is taken as
//   regular). The bench has no slot timing, so every speed acts alike.
//     reset        1 10 x ss 01  answers 11 v rrr pp: v = 12 V on the programming input,
//                                rrr the revision, pp 01 presence or 11 none
//     single bit   1 00 v ss 01  one slot writing v (1 releases the line, which also reads);
//                                answered with the command, the sampled level in bits 1-0
//     search       1 01 1 ss 01  search accelerator on, 1 01 0 ss 01 off; not answered
//     pulse        1 11 t ss 01  t = 1 the 12 V programming pulse, t = 0 the 5 V strong pull-up
//                                (1 11 0 00 01 is 0xE1, data mode); answered with the command,
//                                bits 1-0 cleared, once the pulse is over. 0xF1 ends an infinite
//                                one; with no pulse on it does nothing.
//   A command byte whose bits 1-0 are not 01 (but 0xE3) is not one the chip knows and is ignored.
// - Configuration: write 0 ppp vvv 1 (ppp from 001) answered 0 ppp vvv 0; read 0 000 ppp 1
//   answered 0 000 vvv 0. Parameters and their values at power-up:
//     001 slew rate code                 0
//     010 12 V pulse duration            4 (512 µs); codes 0..7 = 32, 64, ..., 2048 µs, infinite
//     011 5 V strong pull-up duration    4 (512 µs); the same codes
//     100 write-1 low time code          0
//     101 data sample offset code        0
//     110 unused, kept and read back     0
//     111 baud rate                      0; 0..3 = 9600, 19200, 57600, 115200 (4..7 as 0..3).
//                                        The answer to a baud write already goes at the new rate.
// - The search accelerator: while it is on, bytes in data mode are taken in blocks of 16. Each
//   block holds two bits per ROM bit n (0..63), low bit first: bit 2n is ignored, bit 2n + 1 is
//   the direction to take where both read slots come out 0. For each ROM bit the chip does the
//   two read slots and one write slot: it writes the bit read where the two differ, the
//   direction where both are 0, and a 1 where both are 1 (no chip in the search any more). The
//   16 bytes of the answer hold the discrepancy flag of ROM bit n at bit 2n (set where the two
//   reads were equal) and the bit written at 2n + 1. Switching to command mode drops a partial
//   block; a reset leaves the accelerator on.
// - Pulses last their configured duration in real time, then are answered; an infinite one lasts
//   until the next byte arrives (0xF1, or any byte, which is then taken as usual). A 12 V pulse
//   reaches the bench's chips only with 12 V present and when it lasts at least
//   ShortestProgrammingPulse; an infinite one counts from its command until the byte that ends it
//   has arrived, at least one character time at the current rate. The 5 V pull-up programs
//   nothing.
//
// After power-up the chip waits for its timing byte 0xC1, which is not answered; other bytes
// are ignored until it comes. A real chip goes back to that state at a break on the line, which
// a pseudo-terminal cannot carry, and a closed port sends none: so calibration, mode, settings
// and the accelerator all survive the slave side being closed and opened again. A program that
// opens the port anew gets back in step, whatever the last one left, by sending 0xC1 0xE3 0xA1
// and dropping what comes back: after a break 0xC1 is the timing byte; without one it is a
// reset in command mode, a data byte in data mode, or ends a lone 0xE3 left in data mode (which
// then meant command mode); it also ends a pulse left on. 0xE3 then leaves data mode (dropping a
// partial search block) or is ignored, and 0xA1 switches the accelerator off. The baud rate is
// whatever was last written; a program that needs 9600 writes it back.
//
// A pseudo-terminal has no baud rate either. With pacing on (the default) every character
// takes the line for its time at the configured rate (1.04 ms at 9600 baud) in each direction,
// so a bus sequence lasts about as long as it would on a wire; pacing off answers at once.
// Bus slots themselves take no time here.
class LineDriverEmulator {
public:
    // A line of the trace: "<- C1 reset (regular)" for a byte received, "-> ED presence, 12 V"
    // for one sent.
    using Trace = std::function<void(const QString& line)>;

    // The shortest 12 V pulse a chip takes for programming.
    static constexpr std::chrono::microseconds ShortestProgrammingPulse{480};

    // The bench must outlive the emulator; use withBench to reach it while the emulator runs.
    explicit LineDriverEmulator(SimBench& bench);
    ~LineDriverEmulator();
    LineDriverEmulator(const LineDriverEmulator&) = delete;
    LineDriverEmulator& operator=(const LineDriverEmulator&) = delete;

    // Opens the pseudo-terminal and starts answering on a worker thread. False when no
    // pseudo-terminal could be had. Starting again after stop() goes on where it stopped.
    bool start();
    // Stops answering; the pseudo-terminal stays open, so the adapter just gets no replies.
    void stop();

    // The path to open as the serial port, e.g. "/dev/pts/3".
    QString portName() const { return m_portName; }

    void setProgrammingVoltage(bool present) { m_programmingVoltage = present; }
    void setPaced(bool paced) { m_paced = paced; }
    // Hears every byte exchanged, decoded, one line each, on the worker thread, which waits for
    // it: a byte received is answered only once its line has been heard. Empty: none.
    void setTrace(Trace trace);
    // Programming pulses that reached the bench, the characters the adapter sent and those the
    // emulator answered with.
    int pulseCount() const { return m_pulses; }
    int receivedCount() const { return m_received; }
    int sentCount() const { return m_sent; }
    // The rate the line runs at, as the baud rate parameter sets it.
    int baudRate() const { return m_baudRate; }
    // How many times the chip saw the port closed after a program had opened it or sent to it.
    int portClosings() const { return m_portClosings; }
    // Waits until done() holds, looking again at each character received or sent and each
    // closing of the port seen; false when the timeout passes first. For whoever must know the
    // chip has taken or answered something before going on, without polling.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Runs f on the bench while the emulator keeps off it.
    template <typename F> auto withBench(F&& f) {
        std::lock_guard lock(m_benchMutex);
        return f(m_bench);
    }

private:
    using Clock = std::chrono::steady_clock;
    enum class Pulse { None, Programming, PullUp };
    static constexpr int SearchBlockSize = 16;

    // Opens the pseudo-terminal, raw, and watches for the port being opened.
    bool openTerminal();
    void run();
    void powerUp();
    void received(std::uint8_t byte);
    void holdLine(bool waiting);
    void dataModeByte(std::uint8_t byte);
    void command(std::uint8_t byte);
    // The commands, each given the command byte.
    void singleBit(std::uint8_t byte);
    void switchAccelerator(std::uint8_t byte);
    void busReset(std::uint8_t byte);
    void configure(std::uint8_t byte);
    void startPulse(std::uint8_t byte);
    void endPulse();
    // One bus slot; the bench lock is held.
    bool slot(bool one);
    std::uint8_t dataByte(std::uint8_t byte);
    void searchBlock();
    void reply(std::uint8_t byte, const QString& what);
    void trace(const char* direction, std::uint8_t byte, const QString& what);
    // Wakes waitUntil() to look again.
    void notifyWaiters();
    std::chrono::nanoseconds characterTime() const;

    SimBench& m_bench;
    std::mutex m_benchMutex;
    int m_master = -1;
    int m_opened = -1; // hears of the port being opened
    int m_wake[2] = {-1, -1};
    QString m_portName;
    std::thread m_thread;
    std::atomic<bool> m_programmingVoltage{true};
    std::atomic<bool> m_paced{true};
    std::atomic<int> m_pulses{0};
    std::atomic<int> m_received{0};
    std::atomic<int> m_sent{0};
    std::atomic<int> m_baudRate{9600};
    std::atomic<int> m_portClosings{0};
    std::mutex m_waitMutex;
    std::condition_variable m_waitChanged;
    std::mutex m_traceMutex;
    Trace m_trace;
    std::atomic<bool> m_tracing{false};

    // Chip state; the worker thread's alone.
    bool m_calibrated = false;
    bool m_dataMode = false;
    bool m_escapePending = false; // a 0xE3 in data mode, waiting for its meaning
    bool m_accelerator = false;
    std::array<std::uint8_t, SearchBlockSize> m_searchBlock{};
    int m_searchBytes = 0;
    Pulse m_pulse = Pulse::None; // an infinite pulse that is on
    bool m_pulseVoltage = false; // 12 V was there when it started
    Clock::time_point m_pulseStart{};
    std::uint8_t m_pulseReply = 0;
    std::uint8_t m_parameters[8] = {};
    Clock::time_point m_lineFree{}; // when the last character paced ends
    bool m_inputWaiting = false;    // the next character was already here when it ended
    bool m_stopping = false;        // stop() was asked while a reply waited: replies are dropped
};

} // namespace kv::sim
