// The line-driver chip's serial side as the emulator answers it: its modes, commands,
// configuration, pulses and search accelerator. The port, the worker thread and the pacing of
// characters are in LineDriverEmulator.cpp.
#include "LineDriverEmulator.h"

#include "BusTiming.h"
#include "SimBench.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace kv::sim {

namespace {

constexpr std::uint8_t DataModeCommand = 0xE1;
constexpr std::uint8_t CommandModeCommand = 0xE3;
constexpr std::uint8_t TimingByte = 0xC1;
constexpr std::uint8_t EndPulseCommand = 0xF1;
// Reported in bits 2 to 4 of every reset answer.
constexpr std::uint8_t Revision = 3;

// The 3-bit field in bits 4 to 6 of a configuration byte, and the index into m_parameters and
// ParameterNames.
enum Parameter {
    Slew = 1,
    ProgrammingPulseLength = 2,
    PullUpLength = 3,
    WriteOneLow = 4,
    SampleOffset = 5,
    BaudRate = 7
};
// A length code of 7 leaves the pulse on until a byte ends it.
constexpr std::uint8_t InfiniteLength = 7;
// Indexed by the low two bits of the baud value, so values 4 to 7 repeat the rates of 0 to 3.
constexpr int BaudRates[] = {9600, 19200, 57600, 115200};

const char* const ParameterNames[] = {"parameter 0", "slew",         "pulse12",     "pulse5",
                                      "write1low",   "sampleoffset", "parameter 6", "baud"};
// Indexed by bits 2 and 3 of a command byte; both 0 and 3 give regular.
const char* const SpeedNames[] = {"regular", "flexible", "overdrive", "regular"};

// Regular speed on the single-wire bus, as the chip times it (BusTiming.h).
constexpr std::chrono::microseconds ResetTime{timing::ResetTime};
// The shortest low stretch a chip takes for a break.
constexpr std::chrono::microseconds BreakTime{2000};

// Code 4 gives 32 << 4 = 512 µs; startPulse() handles code 7 before it gets here.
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

// Back to the power-up state: uncalibrated, in command mode, no pulse, 9600 baud, both pulse
// lengths at code 4 and every other parameter 0. Other fields, such as the bus time, keep their
// values.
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

void LineDriverEmulator::received(const Incoming& in) {
    ++m_received;
    notifyWaiters();
    // The chip takes the character once its last bit is in and the bus is done with the last.
    if (m_paced)
        m_busFree = std::max(m_busFree, in.received);
    // A character at another rate than the chip's, or faster than the cable carries, is never
    // decoded; misheard() only decides whether it looked like a break.
    const int limit = m_cableLimit;
    if (in.rate != m_baudRate || (limit > 0 && in.rate > limit)) {
        misheard(in);
        return;
    }
    const std::uint8_t byte = in.byte;
    // Until the timing byte arrives every byte is dropped, so nothing sent before it acts as a
    // command.
    if (!m_calibrated) {
        m_calibrated = byte == TimingByte;
        trace("<-", byte,
              m_calibrated ? QStringLiteral("timing byte") : QStringLiteral("ignored, waiting for the timing byte"));
        return;
    }
    // A running infinite pulse ends at the next byte; an end-pulse byte is used up by it, and any
    // other byte is then handled as well.
    if (m_pulse != Pulse::None) {
        if (byte == EndPulseCommand) {
            trace("<-", byte, QStringLiteral("end pulse"));
            endPulse(in.received);
            return;
        }
        endPulse(in.received); // any byte ends it, and is then taken as usual
    }
    if (m_dataMode)
        dataModeByte(byte);
    else
        command(byte);
}

// Example: 0x00 at 9600 baud holds the line low for the start bit and eight 0 bits, 9 bits or 937
// µs, and is garbled; at 1200 baud the same 9 bits last 7500 µs and count as a break.
void LineDriverEmulator::misheard(const Incoming& in) {
    // The longest stretch the character holds the line low: its start bit and the 0 bits after
    // it, or a run of 0 bits further on.
    int longest = 0;
    // run starts at 1 for the start bit, so leading 0 bits add to it; the stop bit, a 1, ends the
    // last run.
    int run = 1;
    for (int bit = 0; bit < 8; ++bit) {
        if ((in.byte >> bit) & 1u) {
            longest = std::max(longest, run);
            run = 0;
        } else {
            ++run;
        }
    }
    longest = std::max(longest, run);
    const auto low = std::chrono::nanoseconds(1'000'000'000LL * longest / std::max(in.rate, 1));
    if (low >= BreakTime) {
        trace("<-", in.byte,
              QStringLiteral("break: the line low for %1 us at %2 baud; the chip starts over at 9600 baud")
                  .arg(std::chrono::duration_cast<std::chrono::microseconds>(low).count())
                  .arg(in.rate));
        if (m_dataMode && m_escapePending)
            trace("<-", CommandModeCommand, QStringLiteral("dropped by the break"));
        // A break resets the chip as at power-on, so it needs the timing byte again at 9600 baud.
        powerUp();
        return;
    }
    const int limit = m_cableLimit;
    trace("<-", in.byte,
          limit > 0 && in.rate > limit
              ? QStringLiteral("garbled: the line carries at most %1 baud").arg(limit)
              : QStringLiteral("garbled: sent at %1 baud, the chip runs at %2").arg(in.rate).arg(int(m_baudRate)));
}

// In data mode E3 escapes: E3 E3 writes one E3 as data, and E3 followed by any other byte returns
// to command mode and takes that byte as a command.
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
    // Without the accelerator each byte goes out as eight slots and the sampled byte comes back.
    if (!m_accelerator) {
        trace("<-", byte, QStringLiteral("data"));
        reply(dataByte(byte), QStringLiteral("data"));
        return;
    }
    // With it the bytes gather into a search block, which is answered only once it is full.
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

// The slot lengths come from BusTiming.h's formulas, using the write-1 low time and the sample
// offset as configured.
std::chrono::nanoseconds LineDriverEmulator::slotTime(bool one) const {
    if (one)
        return std::chrono::microseconds(timing::OneSlotLength(m_parameters[WriteOneLow], m_parameters[SampleOffset]));
    return std::chrono::microseconds(timing::ZeroSlotLength(m_parameters[SampleOffset]));
}

// Bits go out low bit first; a 0 bit always samples 0, while a 1 bit samples what the bus reads.
// The bench lock is held for the whole byte, and the slots' time goes on the bus clock after it is
// let go.
std::uint8_t LineDriverEmulator::dataByte(std::uint8_t byte) {
    std::uint8_t sampled = 0;
    Nanoseconds time{0};
    {
        std::lock_guard lock(m_benchMutex);
        for (int i = 0; i < 8; ++i) {
            const bool one = (byte >> i) & 1u;
            time += slotTime(one);
            if (slot(one))
                sampled |= static_cast<std::uint8_t>(1u << i);
        }
    }
    busy(time);
    return sampled;
}

// Each of the 64 positions takes two request bits: bit 2n is answered with the discrepancy flag,
// and bit 2n+1 carries the direction in and the bit written out.
void LineDriverEmulator::searchBlock() {
    std::array<std::uint8_t, SearchBlockSize> answer{};
    Nanoseconds time{0};
    {
        std::lock_guard lock(m_benchMutex);
        for (int n = 0; n < 64; ++n) {
            const int flagBit = 2 * n;
            const int pathBit = 2 * n + 1;
            const bool direction = (m_searchBlock[pathBit / 8] >> (pathBit % 8)) & 1u;
            const bool id = slot(true);
            const bool complement = slot(true);
            // Equal reads mean the chips still in the search disagree (both 0) or none is left
            // (both 1).
            const bool discrepancy = id == complement;
            // Where both reads are 1 no chip is left in the search: write a 1.
            const bool written = !discrepancy ? id : (id || direction);
            slot(written);
            // Two read slots and the written one.
            time += 2 * slotTime(true) + slotTime(written);
            if (discrepancy)
                answer[flagBit / 8] |= static_cast<std::uint8_t>(1u << (flagBit % 8));
            if (written)
                answer[pathBit / 8] |= static_cast<std::uint8_t>(1u << (pathBit % 8));
        }
    }
    // The whole block's bus time comes before the first answer byte.
    busy(time);
    for (int k = 0; k < SearchBlockSize; ++k)
        reply(answer[k], QStringLiteral("search %1/%2").arg(k + 1).arg(SearchBlockSize));
}

// E1 and E3 are tested first: E3 has low bits 11 and would be ignored, and E1 would decode as a
// pulse.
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
    // Bits 5 and 6 pick the function and bits 2 and 3 the speed. Example: 0xC5 has bit 7 set, low
    // bits 01 and bits 5-6 at 2, so it is a reset at flexible speed.
    switch ((byte >> 5) & 3) {
    case 0:
        singleBit(byte);
        break;
    case 1:
        switchAccelerator(byte);
        break;
    case 2:
        busReset(byte);
        break;
    case 3:
        if (byte == EndPulseCommand)
            trace("<-", byte, QStringLiteral("end pulse, none on"));
        else
            startPulse(byte);
        break;
    }
}

// Bit 4 is the value written. The answer keeps the command's upper six bits and sets both low bits
// to the sampled level: 0x91 sampling 1 is answered 0x93.
void LineDriverEmulator::singleBit(std::uint8_t byte) {
    const bool one = byte & 0x10;
    trace("<-", byte, QStringLiteral("bit %1").arg(one ? 1 : 0) + speedText(byte));
    bool sampled = false;
    {
        std::lock_guard lock(m_benchMutex);
        sampled = slot(one);
    }
    busy(slotTime(one));
    reply(static_cast<std::uint8_t>((byte & 0xFC) | (sampled ? 0x03 : 0x00)),
          QStringLiteral("bit %1").arg(sampled ? 1 : 0));
}

// Bit 4 turns the accelerator on; switching either way drops a partial search block.
void LineDriverEmulator::switchAccelerator(std::uint8_t byte) {
    m_accelerator = byte & 0x10;
    m_searchBytes = 0;
    trace("<-", byte,
          QStringLiteral("search accelerator %1").arg(m_accelerator ? QStringLiteral("on") : QStringLiteral("off")) +
              speedText(byte));
}

void LineDriverEmulator::busReset(std::uint8_t byte) {
    trace("<-", byte, QStringLiteral("reset") + speedText(byte));
    bool presence = false;
    {
        std::lock_guard lock(m_benchMutex);
        presence = m_bench.reset();
    }
    busy(ResetTime);
    const bool voltage = m_programmingVoltage;
    // With presence and no 12 V the answer is 0xC0 | 0x0C | 0x01 = 0xCD; no presence sets both low
    // bits, giving 0xCF; 12 V adds 0x20.
    reply(static_cast<std::uint8_t>(0xC0 | (voltage ? 0x20 : 0) | (Revision << 2) | (presence ? 0x01 : 0x03)),
          (presence ? QStringLiteral("presence") : QStringLiteral("no presence")) +
              (voltage ? QStringLiteral(", 12 V") : QStringLiteral(", no 12 V")));
}

void LineDriverEmulator::startPulse(std::uint8_t byte) {
    // Bit 4 picks the 12 V programming pulse over the 5 V pull-up, and each has its own length
    // parameter.
    const bool programming = byte & 0x10;
    const std::uint8_t code = m_parameters[programming ? ProgrammingPulseLength : PullUpLength];
    const QString kind = programming ? QStringLiteral("12 V pulse") : QStringLiteral("5 V pull-up");
    trace("<-", byte, kind + QStringLiteral(", ") + lengthText(code) + speedText(byte));
    // Kept for endPulse(), which answers an infinite pulse with the same byte.
    m_pulseReply = static_cast<std::uint8_t>(byte & 0xFC);
    m_pulseVoltage = m_programmingVoltage;
    // An infinite pulse only records its start; the answer waits for the byte that ends it.
    if (code == InfiniteLength) {
        m_pulse = programming ? Pulse::Programming : Pulse::PullUp;
        // When paced, the start is where the bus is free in line time, so endPulse() measures
        // against a character's arrival on the same clock.
        m_pulseStart = m_paced ? m_busFree : Clock::now();
        return;
    }
    const auto length = pulseLength(code);
    // Programs only with 12 V on and a pulse at least ShortestProgrammingPulse long; the bench
    // then sees one pulse rise and fall, and the pulse count goes up.
    const bool programs = programming && m_pulseVoltage && length >= ShortestProgrammingPulse;
    if (programs) {
        std::lock_guard lock(m_benchMutex);
        m_bench.setProgrammingPulse(true);
        m_bench.setProgrammingPulse(false);
        ++m_pulses;
    }
    // The answer follows the pulse.
    if (m_paced)
        busy(length);
    else
        std::this_thread::sleep_for(length);
    QString what = kind + QStringLiteral(" over");
    if (programming && !programs)
        what += m_pulseVoltage ? QStringLiteral(", too short to program") : QStringLiteral(", no 12 V");
    reply(m_pulseReply, what);
}

// When unpaced, the measured time is at least one character at the current rate, since the ending
// byte took that long to arrive.
void LineDriverEmulator::endPulse(Clock::time_point at) {
    const bool programming = m_pulse == Pulse::Programming;
    m_pulse = Pulse::None;
    // On until the byte that ends it was in, which took at least its own time on the line.
    const auto lasted = m_paced ? Nanoseconds(at - m_pulseStart)
                                : std::max<Nanoseconds>(Clock::now() - m_pulseStart, characterTime(m_baudRate));
    // The 12 V has to be there both when the pulse started and when it ends.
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

// Bit 0 must be 1; bits 4 to 6 name the parameter and bits 1 to 3 the value. Example: 0x75 sets
// the baud value to 2, which is 57600, and is answered with 0x74.
void LineDriverEmulator::configure(std::uint8_t byte) {
    if (!(byte & 0x01)) {
        trace("<-", byte, QStringLiteral("ignored, not a configuration command"));
        return;
    }
    const int parameter = (byte >> 4) & 7;
    const auto value = static_cast<std::uint8_t>((byte >> 1) & 7);
    // Example: 0x0F asks for parameter 7, the baud value, and is answered with that value in bits
    // 1 to 3.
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

} // namespace kv::sim
