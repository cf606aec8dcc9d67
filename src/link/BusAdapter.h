#pragma once

#include "SearchTriplets.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace kv {

// The bus-adapter component as the tool calls it: five operations, addressed by mode and
// operation number. Mode 8 is the single-wire bus. Operations of AdapterRead: 2 reset and
// presence (value 1 when a device answered), 1 one byte, 0 one bit (128 for a one, 0 for a
// zero). Operations of AdapterWrite: 1 one byte, 0 one bit. AdapterI2cWrite with switch 1
// applies the programming pulse and with switch 0 removes it; the caller times the pulse.
class BusAdapter {
public:
    static constexpr std::int32_t SingleWireMode = 8;
    static constexpr std::int16_t OpBit = 0;
    static constexpr std::int16_t OpByte = 1;
    static constexpr std::int16_t OpReset = 2;

    virtual ~BusAdapter() = default;

    // Number of free adapters and their names separated by ",".
    virtual void ListFreeAdapters(std::int32_t one, std::int32_t& count, QString& names) = 0;
    // 0 when the adapter was opened.
    virtual std::int16_t OpenAdapter(const QString& name) = 0;
    virtual void AdapterRead(std::int32_t mode, std::int16_t operation, std::int16_t& value) = 0;
    virtual void AdapterWrite(std::int32_t mode, std::int16_t operation, std::int16_t value) = 0;
    virtual void AdapterI2cWrite(std::int32_t zero, std::int16_t pulseSwitch, std::int16_t zero2,
                                 std::int16_t zero3) = 0;

    // Several single-wire byte operations back to back, which an adapter may carry out as one
    // block. By default one AdapterWrite or AdapterRead for each byte.
    virtual void AdapterWriteBytes(std::span<const std::uint8_t> bytes);
    virtual void AdapterReadBytes(std::span<std::uint8_t> bytes);
    // A Search ROM pass's 64 bit triplets at once (see BusMaster::searchTriplets); nothing when
    // the adapter does not offer it, the default.
    virtual std::optional<SearchTriplets> AdapterSearchTriplets(std::uint64_t directions) {
        (void)directions;
        return std::nullopt;
    }

    // Names the adapter in use, e.g. "Simulated bench: 3 chips"; "No adapter" when none is open.
    virtual QString AdapterDescription() const = 0;
    // What the open adapter has to tell the user about its opening; empty when nothing.
    virtual QString AdapterNotice() const = 0;

    // Lists the free adapters and opens the first one; true when it opened.
    bool OpenFirstFreeDevice();

    // The programming-pulse switch as the pages call it: iByte2 is not passed on (callers pass
    // 65), iByte3 is the switch. Returns 0.
    std::int16_t WriteI2C(std::int16_t iByte2, std::int16_t iByte3, std::int16_t iByte4, std::int16_t iByte5);
};

} // namespace kv
