/*
 * Gives the default byte-run and pulse calls. A run of bytes becomes one AdapterWrite or
 * AdapterRead per byte, and OpenFirstFreeDevice opens the first name that ListFreeAdapters gives.
 */
#include "BusAdapter.h"

namespace kv {

bool BusAdapter::OpenFirstFreeDevice() {
    std::int32_t count = 0;
    QString names;
    ListFreeAdapters(1, count, names);
    if (count < 1)
        return false;
    const auto comma = names.indexOf(QLatin1Char(','));
    // "A,B" gives A; a single name has no comma and is used whole.
    const QString first = comma < 0 ? names : names.left(comma);
    return OpenAdapter(first) == 0;
}

void BusAdapter::AdapterWriteBytes(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes)
        AdapterWrite(SingleWireMode, OpByte, b);
}

void BusAdapter::AdapterReadBytes(std::span<std::uint8_t> bytes) {
    for (std::uint8_t& b : bytes) {
        // The value stays FF unless the adapter sets it; the cast keeps the low eight bits.
        std::int16_t value = 0xFF;
        AdapterRead(SingleWireMode, OpByte, value);
        b = static_cast<std::uint8_t>(value);
    }
}

std::int16_t BusAdapter::WriteI2C(std::int16_t iByte2, std::int16_t iByte3, std::int16_t iByte4, std::int16_t iByte5) {
    Q_UNUSED(iByte2);
    // A leading 0 is passed, then iByte3 as the switch; iByte2 is dropped.
    AdapterI2cWrite(0, iByte3, iByte4, iByte5);
    return 0;
}

} // namespace kv
