#pragma once

#include "BusAdapter.h"

namespace kv {

class BusTrace;

// Passes every call on to another adapter and keeps one trace line for it. A block of bytes is
// kept as one line for each byte, as the byte operations it stands for, so a trace does not
// depend on whether the adapter sends blocks; a search accelerator pass the adapter offers is
// kept as one line of its own.
class RecordingAdapter final : public BusAdapter {
public:
    RecordingAdapter(BusAdapter& inner, BusTrace& trace) : m_inner(inner), m_trace(trace) {}

    void ListFreeAdapters(std::int32_t one, std::int32_t& count, QString& names) override;
    std::int16_t OpenAdapter(const QString& name) override;
    void AdapterRead(std::int32_t mode, std::int16_t operation, std::int16_t& value) override;
    void AdapterWrite(std::int32_t mode, std::int16_t operation, std::int16_t value) override;
    void AdapterI2cWrite(std::int32_t zero, std::int16_t pulseSwitch, std::int16_t zero2, std::int16_t zero3) override;
    void AdapterWriteBytes(std::span<const std::uint8_t> bytes) override;
    void AdapterReadBytes(std::span<std::uint8_t> bytes) override;
    std::optional<SearchTriplets> AdapterSearchTriplets(std::uint64_t directions) override;
    QString AdapterDescription() const override { return m_inner.AdapterDescription(); }
    QString AdapterNotice() const override { return m_inner.AdapterNotice(); }

private:
    BusAdapter& m_inner;
    BusTrace& m_trace;
};

} // namespace kv
