#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/types.h>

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
//   regular). Every speed is timed as regular speed (see Timing below).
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
// After power-up, and after a break on the line, the chip waits for its timing byte 0xC1, which
// is not answered; other bytes are ignored until it comes. A pseudo-terminal cannot carry a break
// condition, but a character sent at a slow rate is one to a chip: when the line stays low for
// 2 ms or more (a 0x00 at 2400 baud holds it low for 3.75 ms) the chip starts over as at
// power-up, at 9600 baud. A closed port sends nothing, so calibration, mode, settings and the
// accelerator all survive the slave side being closed and opened again. A program that opens the
// port anew and sends no break gets back in step, whatever the last one left at the same rate,
// by sending 0xC1 0xE3 0xA1 and dropping what comes back: without a break 0xC1 is a reset in
// command mode, a data byte in data mode, or ends a lone 0xE3 left in data mode (which then meant
// command mode); it also ends a pulse left on. 0xE3 then leaves data mode (dropping a partial
// search block) or is ignored, and 0xA1 switches the accelerator off.
//
// Rates. The port's own rate (the slave side's termios speed, which a client sets as on any
// serial port) is read as each character is taken off the port and as each answer leaves. A
// character sent at another rate than the chip runs at is garbled and ignored (or is a break, as
// above); an answer sent while the port reads at another rate is lost. So a client that changes
// the baud parameter must change its port with it: the answer to that write already goes at the
// new rate. setCableLimit() stands for a line that cannot carry the faster rates.
//
// Timing. With pacing on (the default) the emulator keeps the time a wire would take. The
// serial line is full duplex: each character takes its time at its rate in each direction, and a
// character sent while an earlier one is still on the line follows it. Every character is taken
// off the port as soon as it arrives, into the chip's receive buffer (so a client that flushes
// its port after writing loses nothing the emulator has taken), and is handled once its last bit
// has crossed the line and the bus has finished with the ones before it. Each command then keeps
// the single-wire bus busy for its time at regular speed, as the chip times it:
//   reset with presence detect     512 µs low, then 584 µs: 1.096 ms
//   write-1 or read slot           write-1 low time (8 µs + code) + sample offset (3 µs + code)
//                                  + 49 µs
//   write-0 slot                   57 µs + recovery (the sample offset parameter again)
//   data byte                      its eight slots back to back
//   search block                   64 times two read slots and one write slot
//   pulse                          its configured duration (an infinite one: until the byte that
//                                  ends it has been received)
// and its answer leaves once its bus time is over and the line back is free. Mode switches and
// configuration take no bus time. With pacing off every answer goes at once (a timed pulse still
// lasts its duration).
//
// The floor. For the figures of a run the emulator adds up what the timing model says the same
// exchanges cost with a host that never makes the line wait: a round begins where a character
// arrives to an idle chip (nothing to receive, bus and answers done: the host was waiting for
// an answer), and costs what its characters, bus steps and answers take back to back from there.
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
    // The highest rate the line between port and chip carries; characters and answers at a
    // faster rate are garbled. 0: every rate.
    void setCableLimit(int baud) { m_cableLimit = baud; }
    // Hears every byte exchanged, decoded, one line each, on the chip's thread, which waits for
    // it: a byte received is answered only once its line has been heard. Empty: none.
    void setTrace(Trace trace);
    // Programming pulses that reached the bench, the characters the adapter sent and those the
    // emulator answered with.
    int pulseCount() const { return m_pulses; }
    // Characters taken off the port into the receive buffer, and those the chip has received
    // (handled) so far.
    int takenCount() const { return m_taken; }
    int receivedCount() const { return m_received; }
    int sentCount() const { return m_sent; }
    // The rate the chip runs its serial side at, as the baud rate parameter sets it.
    int baudRate() const { return m_baudRate; }

    // What the timing model says the exchanges so far cost (see "The floor" above): the floor,
    // the bus time within it and the number of rounds. Zero while pacing is off.
    struct LineTime {
        std::chrono::nanoseconds floor{0};
        std::chrono::nanoseconds bus{0};
        int rounds = 0;
    };
    LineTime lineTime() const;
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
    using Nanoseconds = std::chrono::nanoseconds;
    enum class Pulse { None, Programming, PullUp };
    static constexpr int SearchBlockSize = 16;
    // Characters the receive buffer holds before the port is left to hold the rest.
    static constexpr std::size_t ReceiveBufferSize = 4096;

    // A character taken off the port: when it came, when its last bit is in, the port's rate.
    struct Incoming {
        std::uint8_t byte = 0;
        Clock::time_point arrival;
        Clock::time_point received;
        int rate = 0;
    };
    struct Outgoing {
        std::uint8_t byte = 0;
        Clock::time_point due;
        int rate = 0;
        QString what;
    };

    // Opens the pseudo-terminal, raw, and watches for the port being opened.
    bool openTerminal();
    // The port's side: takes characters off the port into the receive buffer.
    void run();
    void take(const std::uint8_t* bytes, ssize_t count);
    // The chip's side: handles received characters and sends answers, each in its time.
    void runLine();
    // The rate the port's slave side is set to; 0 when it is none the chip knows.
    int portRate() const;
    void powerUp();
    void received(const Incoming& in);
    // A character at another rate than the chip's: a break, or garbled.
    void misheard(const Incoming& in);
    void dataModeByte(std::uint8_t byte);
    void command(std::uint8_t byte);
    // The commands, each given the command byte.
    void singleBit(std::uint8_t byte);
    void switchAccelerator(std::uint8_t byte);
    void busReset(std::uint8_t byte);
    void configure(std::uint8_t byte);
    void startPulse(std::uint8_t byte);
    void endPulse(Clock::time_point at);
    // One bus slot; the bench lock is held. Adds its time to the bus.
    bool slot(bool one);
    Nanoseconds slotTime(bool one) const;
    // Keeps the bus busy for that long after what it was doing.
    void busy(Nanoseconds time);
    std::uint8_t dataByte(std::uint8_t byte);
    void searchBlock();
    // Queues an answer to leave once the bus is done and the line back is free.
    void reply(std::uint8_t byte, const QString& what);
    void send(const Outgoing& out);
    void trace(const char* direction, std::uint8_t byte, const QString& what);
    // Wakes waitUntil() to look again.
    void notifyWaiters();
    static Nanoseconds characterTime(int rate);

    SimBench& m_bench;
    std::mutex m_benchMutex;
    int m_master = -1;
    int m_opened = -1; // hears of the port being opened
    int m_wake[2] = {-1, -1};
    QString m_portName;
    std::thread m_thread;
    std::thread m_lineThread;
    std::atomic<bool> m_programmingVoltage{true};
    std::atomic<bool> m_paced{true};
    std::atomic<int> m_cableLimit{0};
    std::atomic<int> m_pulses{0};
    std::atomic<int> m_taken{0};
    std::atomic<int> m_received{0};
    std::atomic<int> m_sent{0};
    std::atomic<int> m_baudRate{9600};
    std::atomic<int> m_portClosings{0};
    std::mutex m_waitMutex;
    std::condition_variable m_waitChanged;
    std::mutex m_traceMutex;
    Trace m_trace;
    std::atomic<bool> m_tracing{false};

    // The receive buffer, filled by run() and emptied by runLine().
    mutable std::mutex m_inputMutex;
    std::condition_variable m_inputChanged;
    std::deque<Incoming> m_input;
    Clock::time_point m_receiveFree{}; // when the line from the port is free: run()'s alone
    bool m_stopping = false;           // with m_inputMutex: stop() was asked

    // Chip state; runLine()'s alone.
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
    std::deque<Outgoing> m_output;  // answers waiting for their time
    Clock::time_point m_busFree{};  // when the bus is done with what it was given
    Clock::time_point m_sendFree{}; // when the line back to the port is free

    // The floor (see above), with m_inputMutex for lineTime().
    Nanoseconds m_floorDone{0};    // rounds that are over
    Nanoseconds m_roundReceive{0}; // this round: the line in, the bus and the line back
    Nanoseconds m_roundBus{0};
    Nanoseconds m_roundSend{0};
    Nanoseconds m_busTotal{0};
    int m_rounds = 0;
};

} // namespace kv::sim
