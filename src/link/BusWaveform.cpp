#include "BusWaveform.h"

#include "BusTiming.h"

#include <cmath>
#include <cstdint>

namespace kv {

namespace {

// Idle line before each step that drives it: a reader sees where one step ends and the next begins.
constexpr std::int64_t StepGap = 4;

enum Signal { Line, Pulse };
constexpr char SignalIds[] = {'!', '"'};

// Writes the value changes in time order. A signal's value is only written once the time moves on,
// so a change undone at the same instant (a pulse switched on and off with no wait) writes nothing.
class ChangeWriter {
public:
    ChangeWriter(QByteArray& out, bool line, bool pulse) : m_out(out), m_want{line, pulse}, m_shown{line, pulse} {
        m_out += "#0\n";
        for (int s : {Line, Pulse})
            write(s);
    }

    void set(Signal signal, bool value) { m_want[signal] = value; }
    void advance(std::int64_t microseconds) {
        if (microseconds <= 0)
            return;
        flush();
        m_now += microseconds;
    }
    // Holds the line low for low µs of a stretch length µs long, then lets it go.
    void lowFor(std::int64_t low, std::int64_t length) {
        set(Line, false);
        advance(low);
        set(Line, true);
        advance(length - low);
    }
    // The last changes, with a time after them: a reader takes a value as lasting until the next
    // time stamp.
    void finish() {
        advance(StepGap);
        flush();
        stamp();
    }

private:
    void write(int s) {
        m_out += m_want[s] ? '1' : '0';
        m_out += SignalIds[s];
        m_out += '\n';
        m_shown[s] = m_want[s];
    }
    void stamp() {
        if (m_now == m_stamped)
            return;
        m_out += '#' + QByteArray::number(static_cast<qlonglong>(m_now)) + '\n';
        m_stamped = m_now;
    }
    void flush() {
        for (int s : {Line, Pulse}) {
            if (m_want[s] != m_shown[s]) {
                stamp();
                write(s);
            }
        }
    }

    QByteArray& m_out;
    bool m_want[2];
    bool m_shown[2];
    std::int64_t m_now = 0;
    std::int64_t m_stamped = 0;
};

void slot(ChangeWriter& w, timing::SlotShape shape) {
    w.lowFor(shape.low, shape.length);
}

std::int64_t microseconds(double seconds) {
    return seconds > 0 && std::isfinite(seconds) ? std::llround(seconds * 1e6) : 0;
}

// Whether the steps begin inside a pulse whose switch-on the ring has let go.
bool beginsInPulse(const std::vector<BusStep>& steps) {
    for (const BusStep& step : steps) {
        if (step.kind == BusStep::Kind::PulseOn)
            return false;
        if (step.kind == BusStep::Kind::PulseOff || (step.kind == BusStep::Kind::Wait && step.value))
            return true;
    }
    return false;
}

} // namespace

QByteArray BusWaveformVcd(const std::vector<BusStep>& steps) {
    using namespace timing;
    QByteArray out;
    out += "$version kv5510 bus trace $end\n"
           "$timescale 1 us $end\n"
           "$scope module bus $end\n"
           "$var wire 1 ! line $end\n"
           "$var wire 1 \" pulse $end\n"
           "$upscope $end\n"
           "$enddefinitions $end\n";
    ChangeWriter w(out, true, beginsInPulse(steps));
    for (const BusStep& step : steps) {
        switch (step.kind) {
        case BusStep::Kind::Reset:
            w.advance(StepGap);
            w.lowFor(ResetLow, ResetLow + PresenceWait);
            if (step.presence)
                w.lowFor(PresenceLow, PresenceLow);
            w.advance(ResetTime - ResetLow - PresenceWait - (step.presence ? PresenceLow : 0));
            break;
        case BusStep::Kind::WriteByte:
        case BusStep::Kind::ReadByte:
            w.advance(StepGap);
            for (int bit = 0; bit < 8; ++bit) {
                const bool one = (step.value >> bit) & 1;
                slot(w, step.kind == BusStep::Kind::WriteByte ? WriteSlot(one) : ReadSlot(one));
            }
            break;
        case BusStep::Kind::WriteBit:
            w.advance(StepGap);
            slot(w, WriteSlot(step.value != 0));
            break;
        case BusStep::Kind::ReadBit:
            w.advance(StepGap);
            slot(w, ReadSlot(step.value != 0));
            break;
        case BusStep::Kind::SearchPass:
            w.advance(StepGap);
            for (int i = 0; i < 64; ++i) {
                const bool written = (step.written >> i) & 1;
                // Chips that differ at this bit all answer both reads 0; else they answer the bit
                // they have, then its complement.
                const bool equal = (step.equalReads >> i) & 1;
                slot(w, ReadSlot(!equal && written));
                slot(w, ReadSlot(!equal && !written));
                slot(w, WriteSlot(written));
            }
            break;
        case BusStep::Kind::PulseOn:
            w.set(Pulse, true);
            break;
        case BusStep::Kind::PulseOff:
            w.set(Pulse, false);
            break;
        case BusStep::Kind::Wait:
            w.advance(microseconds(step.seconds));
            break;
        }
    }
    w.finish();
    return out;
}

} // namespace kv
