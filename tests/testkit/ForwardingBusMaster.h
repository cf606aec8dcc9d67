#pragma once

#include "BusMaster.h"

#include <memory>

namespace kv::testkit {

// A bus master in front of another that passes every step on to it unchanged: a test bench
// derives from it and overrides only the steps it changes (reads it spoils, a bus that stops
// answering). Blocks of bytes reach readByte and writeByte one byte at a time, so a bench that
// changes single bytes changes those in blocks too; for the same reason it offers no search
// accelerator, and a search goes through readBit and writeBit. What the inner bus master tells
// its listener, this one tells its own.
class ForwardingBusMaster : public BusMaster {
public:
    explicit ForwardingBusMaster(std::unique_ptr<BusMaster> inner) : m_inner(std::move(inner)) {
        m_inner->setNoticeListener([this](const QString& notice) { tell(notice); });
    }
    // The inner bus master's listener points at this object.
    ForwardingBusMaster(const ForwardingBusMaster&) = delete;
    ForwardingBusMaster& operator=(const ForwardingBusMaster&) = delete;

    bool reset() override { return m_inner->reset(); }
    std::uint8_t readByte() override { return m_inner->readByte(); }
    bool readBit() override { return m_inner->readBit(); }
    void writeByte(std::uint8_t value) override { m_inner->writeByte(value); }
    void writeBit(bool bit) override { m_inner->writeBit(bit); }
    void setProgrammingPulse(bool on) override { m_inner->setProgrammingPulse(on); }
    std::optional<PulseTiming> ownPulseTiming() const override { return m_inner->ownPulseTiming(); }
    QString description() const override { return m_inner->description(); }
    QString name() const override { return m_inner->name(); }
    int timesLost() const override { return m_inner->timesLost(); }
    bool answering() const override { return m_inner->answering(); }
    QString openNotice() const override { return m_inner->openNotice(); }

protected:
    BusMaster& inner() const { return *m_inner; }

private:
    std::unique_ptr<BusMaster> m_inner;
};

} // namespace kv::testkit
