#pragma once

#include "BusMaster.h"

namespace kv {

class BusTrace;

// Passes every bus step on to another bus master and keeps one trace line for it. A block of bytes
// is kept as one line for each byte, as the byte steps it stands for, so a trace does not depend
// on whether the adapter sends blocks; a search accelerator pass the adapter offers is kept as one
// line of its own.
class RecordingBusMaster final : public BusMaster {
public:
    RecordingBusMaster(BusMaster& inner, BusTrace& trace) : m_inner(&inner), m_trace(trace) {}

    // Records the steps of another bus master from now on (the adapter opened after the recorder).
    void setInner(BusMaster& inner) { m_inner = &inner; }

    bool reset() override;
    std::uint8_t readByte() override;
    bool readBit() override;
    void writeByte(std::uint8_t value) override;
    void writeBit(bool bit) override;
    void writeBytes(std::span<const std::uint8_t> bytes) override;
    void readBytes(std::span<std::uint8_t> bytes) override;
    void exchangeBytes(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override;
    bool resetAndExchange(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override;
    std::optional<SearchTriplets> searchTriplets(std::uint64_t directions) override;
    void setProgrammingPulse(bool on) override;
    QString description() const override { return m_inner->description(); }
    QString openNotice() const override { return m_inner->openNotice(); }

private:
    void recordExchange(std::span<const std::uint8_t> out, std::span<const std::uint8_t> in);

    BusMaster* m_inner;
    BusTrace& m_trace;
};

} // namespace kv
