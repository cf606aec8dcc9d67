#pragma once

#include "ForwardingBusMaster.h"
#include "SimBench.h"

#include <memory>

namespace kv::testkit {

// A serial adapter in front of the simulated bench that can stop answering, as one pulled out of
// its socket does: from leave() on the bus reads as empty (no presence, bytes FF, writes and
// pulses go nowhere), each loss is counted and the adapter says it is not answering, until a
// reset finds it again after comeBack(). Its name is the one a serial adapter gives.
class LosableAdapter final : public ForwardingBusMaster {
public:
    explicit LosableAdapter(std::unique_ptr<sim::SimBench> bench)
        : ForwardingBusMaster(std::move(bench)), bench(static_cast<sim::SimBench&>(inner())) {}

    sim::SimBench& bench;
    int leaveAfterPulses = -1; // gone at the first reset after this many pulses
    int pulses = 0;            // pulses that reached the bench

    void leave() {
        if (!m_gone)
            ++m_losses;
        m_gone = true;
    }
    void comeBack() { m_back = true; }

    bool reset() override {
        if (leaveAfterPulses >= 0 && pulses >= leaveAfterPulses) {
            leaveAfterPulses = -1;
            leave();
        }
        if (m_back)
            m_gone = m_back = false;
        return !m_gone && ForwardingBusMaster::reset();
    }
    std::uint8_t readByte() override { return m_gone ? 0xFF : ForwardingBusMaster::readByte(); }
    bool readBit() override { return m_gone || ForwardingBusMaster::readBit(); }
    void writeByte(std::uint8_t value) override {
        if (!m_gone)
            ForwardingBusMaster::writeByte(value);
    }
    void writeBit(bool bit) override {
        if (!m_gone)
            ForwardingBusMaster::writeBit(bit);
    }
    void setProgrammingPulse(bool on) override {
        if (m_gone)
            return;
        pulses += on ? 1 : 0;
        ForwardingBusMaster::setProgrammingPulse(on);
    }
    QString name() const override { return QStringLiteral("serial adapter /dev/ttyUSB0"); }
    int timesLost() const override { return m_losses; }
    bool answering() const override { return !m_gone; }

private:
    bool m_gone = false;
    bool m_back = false;
    int m_losses = 0;
};

} // namespace kv::testkit
