#pragma once

#include "BusMaster.h"
#include "BusStep.h"

namespace kv {

// Passes every bus step on to another bus master and tells what it was, once it is done. A block
// of bytes is told as one step for each byte (FF read, anything else written), so what is told
// does not depend on whether the adapter sends blocks; a search accelerator pass the adapter
// offers is one step of its own, and nothing when it has none (no slot went on the bus).
class ObservedBusMaster : public BusMaster {
public:
    explicit ObservedBusMaster(BusMaster& inner) : m_inner(&inner) {}

    // Passes the steps to another bus master from now on (the adapter opened after the observer).
    void setInner(BusMaster& inner) { m_inner = &inner; }

    bool reset() final;
    std::uint8_t readByte() final;
    bool readBit() final;
    void writeByte(std::uint8_t value) final;
    void writeBit(bool bit) final;
    void writeBytes(std::span<const std::uint8_t> bytes) final;
    void readBytes(std::span<std::uint8_t> bytes) final;
    void exchangeBytes(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) final;
    bool resetAndExchange(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) final;
    std::optional<SearchTriplets> searchTriplets(std::uint64_t directions) final;
    void setProgrammingPulse(bool on) final;
    std::optional<PulseTiming> ownPulseTiming() const final { return m_inner->ownPulseTiming(); }
    QString description() const final { return m_inner->description(); }
    QString name() const final { return m_inner->name(); }
    int timesLost() const final { return m_inner->timesLost(); }
    bool answering() const final { return m_inner->answering(); }
    QString openNotice() const final { return m_inner->openNotice(); }

protected:
    // When a step begins, on the observer's clock; 0 for an observer that keeps no time.
    virtual double stepTime() const { return 0; }
    // A step, done.
    virtual void observe(BusStep step) = 0;

private:
    void presence(bool presence, double time);
    void byteStep(BusStep::Kind kind, std::uint8_t value, double time);
    void exchanged(std::span<const std::uint8_t> out, std::span<const std::uint8_t> in, double time);

    BusMaster* m_inner;
};

} // namespace kv
