#include "RecordingBusMaster.h"

#include "BusTrace.h"
#include "HexText.h"

namespace kv {

void RecordingBusMaster::observe(BusStep step) {
    const auto hex64 = [](std::uint64_t v) { return QStringLiteral("%1").arg(v, 16, 16, QLatin1Char('0')).toUpper(); };
    switch (step.kind) {
    case BusStep::Kind::Reset:
        m_trace.add(QStringLiteral("reset -> %1").arg(step.presence ? 1 : 0));
        return;
    case BusStep::Kind::ReadByte:
        m_trace.add(QStringLiteral("read -> ") + Hex2(step.value));
        return;
    case BusStep::Kind::WriteByte:
        m_trace.add(QStringLiteral("write ") + Hex2(step.value));
        return;
    case BusStep::Kind::ReadBit:
        m_trace.add(QStringLiteral("read bit -> %1").arg(step.value));
        return;
    case BusStep::Kind::WriteBit:
        m_trace.add(QStringLiteral("write bit %1").arg(step.value));
        return;
    case BusStep::Kind::SearchPass:
        m_trace.add(QStringLiteral("search triplets ") + hex64(step.directions) + QStringLiteral(" -> written ") +
                    hex64(step.written) + QStringLiteral(" equal ") + hex64(step.equalReads));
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
