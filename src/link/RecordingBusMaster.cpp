/*
 * Turns each observed bus step into one trace line, worded like RecordingAdapter's single-wire
 * lines, so both traces read alike.
 */
#include "RecordingBusMaster.h"

#include "BusTrace.h"
#include "HexText.h"

namespace kv {

void RecordingBusMaster::observe(BusStep step) {
    switch (step.kind) {
    case BusStep::Kind::Reset:
        // Presence prints as 1 or 0.
        m_trace.add(QStringLiteral("reset -> %1").arg(step.presence ? 1 : 0));
        return;
    case BusStep::Kind::ReadByte:
        m_trace.add(QStringLiteral("read -> ") + Hex2(step.value));
        return;
    case BusStep::Kind::WriteByte:
        m_trace.add(QStringLiteral("write ") + Hex2(step.value));
        return;
    case BusStep::Kind::ReadBit:
        // The bit is already 0 or 1 here, so no division by 128 is needed as in RecordingAdapter.
        m_trace.add(QStringLiteral("read bit -> %1").arg(step.value));
        return;
    case BusStep::Kind::WriteBit:
        m_trace.add(QStringLiteral("write bit %1").arg(step.value));
        return;
    case BusStep::Kind::SearchPass:
        m_trace.add(QStringLiteral("search triplets %1 -> written %2 equal %3")
                        .arg(Hex16(step.directions), Hex16(step.written), Hex16(step.equalReads)));
        return;
    case BusStep::Kind::PulseOn:
        m_trace.add(QStringLiteral("pulse on"));
        return;
    case BusStep::Kind::PulseOff:
        m_trace.add(QStringLiteral("pulse off"));
        return;
    case BusStep::Kind::Wait:
        return; // the clock keeps its own lines
    }
}

} // namespace kv
