#pragma once

#include "BusTrace.h"
#include "ChipSession.h"
#include "Communication.h"
#include "Kv5510Device.h"
#include "RecordingBusMaster.h"
#include "SimBench.h"

#include <QStringList>

#include <memory>

namespace kv::cli::rig {

// Counts the calls to a bus master that each wait for the adapter's answer: one round trip each
// on a serial adapter, a block as one, a programming pulse (on, then its answer) as one.
class RoundTripCounter final : public BusMaster {
public:
    explicit RoundTripCounter(BusMaster& inner) : m_inner(inner) {}

    int roundTrips = 0;
    int pulses = 0;

    bool reset() override { return ++roundTrips, m_inner.reset(); }
    std::uint8_t readByte() override { return ++roundTrips, m_inner.readByte(); }
    bool readBit() override { return ++roundTrips, m_inner.readBit(); }
    void writeByte(std::uint8_t value) override { ++roundTrips, m_inner.writeByte(value); }
    void writeBit(bool bit) override { ++roundTrips, m_inner.writeBit(bit); }
    void writeBytes(std::span<const std::uint8_t> bytes) override { ++roundTrips, m_inner.writeBytes(bytes); }
    void readBytes(std::span<std::uint8_t> bytes) override { ++roundTrips, m_inner.readBytes(bytes); }
    void exchangeBytes(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override {
        ++roundTrips;
        m_inner.exchangeBytes(out, in);
    }
    bool resetAndExchange(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override {
        ++roundTrips;
        return m_inner.resetAndExchange(out, in);
    }
    std::optional<SearchTriplets> searchTriplets(std::uint64_t directions) override {
        ++roundTrips;
        return m_inner.searchTriplets(directions);
    }
    void setProgrammingPulse(bool on) override {
        if (on)
            ++roundTrips, ++pulses;
        m_inner.setProgrammingPulse(on);
    }
    QString description() const override { return m_inner.description(); }

private:
    BusMaster& m_inner;
};

// One blank EPROM chip on a simulated bench behind the recording bus master, with the
// programmer's clock: the chip operations in process, where the bus steps can be seen and the
// round trips counted.
struct OneChipRig {
    sim::SimBench bench;
    RoundTripCounter counter{bench};
    BusTrace trace;
    RecordingBusMaster recorder{counter, trace};
    BusPacedClock clock;
    Communication comm{recorder, clock};

    OneChipRig() { bench.addDevice(std::make_unique<sim::Kv5510Device>()); }
    sim::Kv5510Device& chip() { return *bench.deviceAs<sim::Kv5510Device>(0); }
};

// The address line after each write-memory command of a trace: "write 10", "write 78".
inline QStringList GroupCommands(const QStringList& lines) {
    QStringList groups;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == QLatin1String("write 0F"))
            groups << lines[i + 1];
    return groups;
}

} // namespace kv::cli::rig
