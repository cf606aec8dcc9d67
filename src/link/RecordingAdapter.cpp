/*
 * Forwards each BusAdapter call to the inner adapter, then adds a trace line built from the values
 * the inner call returned. A block call gets one line per byte. Any mode other than SingleWireMode
 * adds a "mode N" prefix to the read and write lines, but block and pulse lines never carry one.
 * Operations other than reset, byte and bit are logged by their raw numbers.
 */
#include "RecordingAdapter.h"

#include "BusTrace.h"
#include "HexText.h"

namespace kv {

namespace {
QString modePrefix(std::int32_t mode) {
    // A single-wire line carries no prefix. Any other mode reads as, for example, "mode 3 reset ->
    // 1".
    return mode == BusAdapter::SingleWireMode ? QString() : QStringLiteral("mode %1 ").arg(mode);
}
} // namespace

void RecordingAdapter::ListFreeAdapters(std::int32_t one, std::int32_t& count, QString& names) {
    // count and names are filled by the inner call before they are recorded.
    m_inner.ListFreeAdapters(one, count, names);
    m_trace.add(QStringLiteral("list -> %1 \"%2\"").arg(count).arg(names));
}

std::int16_t RecordingAdapter::OpenAdapter(const QString& name) {
    const auto result = m_inner.OpenAdapter(name);
    m_trace.add(QStringLiteral("open \"%1\" -> %2").arg(name).arg(result));
    return result;
}

void RecordingAdapter::AdapterRead(std::int32_t mode, std::int16_t operation, std::int16_t& value) {
    m_inner.AdapterRead(mode, operation, value);
    const QString p = modePrefix(mode);
    switch (operation) {
    case OpReset:
        m_trace.add(p + QStringLiteral("reset -> %1").arg(value));
        break;
    case OpByte:
        m_trace.add(p + QStringLiteral("read -> ") + Hex2(value));
        break;
    case OpBit:
        // Prints value / 128 in integer division: 255 prints 1 and 127 prints 0.
        m_trace.add(p + QStringLiteral("read bit -> %1").arg(value / 128));
        break;
    default:
        // Any other operation keeps its raw number and value.
        m_trace.add(p + QStringLiteral("read op %1 -> %2").arg(operation).arg(value));
        break;
    }
}

void RecordingAdapter::AdapterWrite(std::int32_t mode, std::int16_t operation, std::int16_t value) {
    m_inner.AdapterWrite(mode, operation, value);
    const QString p = modePrefix(mode);
    if (operation == OpByte)
        m_trace.add(p + QStringLiteral("write ") + Hex2(value));
    else if (operation == OpBit)
        m_trace.add(p + QStringLiteral("write bit %1").arg(value));
    else
        m_trace.add(p + QStringLiteral("write op %1 %2").arg(operation).arg(value));
}

void RecordingAdapter::AdapterWriteBytes(std::span<const std::uint8_t> bytes) {
    m_inner.AdapterWriteBytes(bytes);
    // One "write" line per byte, the same as an AdapterWrite of OpByte in single-wire mode.
    for (std::uint8_t b : bytes)
        m_trace.add(QStringLiteral("write ") + Hex2(b));
}

void RecordingAdapter::AdapterReadBytes(std::span<std::uint8_t> bytes) {
    m_inner.AdapterReadBytes(bytes);
    for (std::uint8_t b : bytes)
        m_trace.add(QStringLiteral("read -> ") + Hex2(b));
}

std::optional<SearchTriplets> RecordingAdapter::AdapterSearchTriplets(std::uint64_t directions) {
    const auto triplets = m_inner.AdapterSearchTriplets(directions);
    // An adapter without the accelerator did nothing on the bus: no line.
    if (triplets) {
        // Sixteen zero-padded upper-case digits, the same form as Hex16.
        const auto hex64 = [](std::uint64_t v) {
            return QStringLiteral("%1").arg(v, 16, 16, QLatin1Char('0')).toUpper();
        };
        m_trace.add(QStringLiteral("search triplets ") + hex64(directions) + QStringLiteral(" -> written ") +
                    hex64(triplets->written) + QStringLiteral(" equal ") + hex64(triplets->equalReads));
    }
    return triplets;
}

void RecordingAdapter::AdapterI2cWrite(std::int32_t zero, std::int16_t pulseSwitch, std::int16_t zero2,
                                       std::int16_t zero3) {
    m_inner.AdapterI2cWrite(zero, pulseSwitch, zero2, zero3);
    // Only the exact form of three zeros and a switch of 0 or 1 reads as pulse on or off. Anything
    // else is logged raw as four numbers.
    if (zero == 0 && zero2 == 0 && zero3 == 0 && (pulseSwitch == 0 || pulseSwitch == 1))
        m_trace.add(pulseSwitch ? QStringLiteral("pulse on") : QStringLiteral("pulse off"));
    else
        m_trace.add(QStringLiteral("i2c %1 %2 %3 %4").arg(zero).arg(pulseSwitch).arg(zero2).arg(zero3));
}

} // namespace kv
