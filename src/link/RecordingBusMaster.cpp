#include "RecordingBusMaster.h"

#include "BusTrace.h"
#include "HexText.h"

namespace kv {

bool RecordingBusMaster::reset() {
    const bool presence = m_inner->reset();
    m_trace.add(QStringLiteral("reset -> %1").arg(presence ? 1 : 0));
    return presence;
}

std::uint8_t RecordingBusMaster::readByte() {
    const std::uint8_t value = m_inner->readByte();
    m_trace.add(QStringLiteral("read -> ") + Hex2(value));
    return value;
}

bool RecordingBusMaster::readBit() {
    const bool bit = m_inner->readBit();
    m_trace.add(QStringLiteral("read bit -> %1").arg(bit ? 1 : 0));
    return bit;
}

void RecordingBusMaster::writeByte(std::uint8_t value) {
    m_inner->writeByte(value);
    m_trace.add(QStringLiteral("write ") + Hex2(value));
}

void RecordingBusMaster::writeBit(bool bit) {
    m_inner->writeBit(bit);
    m_trace.add(QStringLiteral("write bit %1").arg(bit ? 1 : 0));
}

void RecordingBusMaster::writeBytes(std::span<const std::uint8_t> bytes) {
    m_inner->writeBytes(bytes);
    for (std::uint8_t b : bytes)
        m_trace.add(QStringLiteral("write ") + Hex2(b));
}

void RecordingBusMaster::readBytes(std::span<std::uint8_t> bytes) {
    m_inner->readBytes(bytes);
    for (std::uint8_t b : bytes)
        m_trace.add(QStringLiteral("read -> ") + Hex2(b));
}

void RecordingBusMaster::exchangeBytes(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
    m_inner->exchangeBytes(out, in);
    recordExchange(out, in);
}

bool RecordingBusMaster::resetAndExchange(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
    const bool presence = m_inner->resetAndExchange(out, in);
    m_trace.add(QStringLiteral("reset -> %1").arg(presence ? 1 : 0));
    recordExchange(out, in);
    return presence;
}

// As the byte steps the block stands for: FF read, anything else written.
void RecordingBusMaster::recordExchange(std::span<const std::uint8_t> out, std::span<const std::uint8_t> in) {
    for (std::size_t i = 0; i < out.size(); ++i)
        m_trace.add(out[i] == 0xFF ? QStringLiteral("read -> ") + Hex2(in[i])
                                   : QStringLiteral("write ") + Hex2(out[i]));
}

std::optional<SearchTriplets> RecordingBusMaster::searchTriplets(std::uint64_t directions) {
    const auto triplets = m_inner->searchTriplets(directions);
    // An adapter without the accelerator did nothing on the bus: no line.
    if (triplets) {
        const auto hex64 = [](std::uint64_t v) {
            return QStringLiteral("%1").arg(v, 16, 16, QLatin1Char('0')).toUpper();
        };
        m_trace.add(QStringLiteral("search triplets ") + hex64(directions) + QStringLiteral(" -> written ") +
                    hex64(triplets->written) + QStringLiteral(" equal ") + hex64(triplets->equalReads));
    }
    return triplets;
}

void RecordingBusMaster::setProgrammingPulse(bool on) {
    m_inner->setProgrammingPulse(on);
    m_trace.add(on ? QStringLiteral("pulse on") : QStringLiteral("pulse off"));
}

} // namespace kv
