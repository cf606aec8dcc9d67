#pragma once

#include "AdapterHost.h"
#include "BusTrace.h"
#include "Communication.h"
#include "Kv5510Device.h"
#include "RecordingAdapter.h"
#include "ScriptedPrompt.h"
#include "SimBench.h"
#include "VirtualClock.h"
#include "picProgram.h"
#include "picRomCommand.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

QT_BEGIN_NAMESPACE
// Failed comparisons show the text instead of its bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace programpage {

using kv::sim::Kv5510Device;
using kv::sim::RomId;

inline RomId chipId(std::uint8_t family, std::uint64_t serial) {
    return kv::sim::SimDevice::makeRomId(family, serial);
}

// A chip whose ID ROM was never programmed.
inline const RomId UnprogrammedId = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// One chip of the bench as a test wants it.
struct Chip {
    RomId id = UnprogrammedId;
    std::uint8_t profile = Kv5510Device::BlankProfile;
    bool locked = false;
};

// Passes everything to the bench, but gives chosen answers in place of chosen byte reads
// (counted from 1), as a bus with noise on it would.
class SpoilingBus final : public kv::BusMaster {
public:
    SpoilingBus(std::unique_ptr<kv::BusMaster> inner, std::map<int, std::uint8_t> answers)
        : m_inner(std::move(inner)), m_answers(std::move(answers)) {}

    bool reset() override { return m_inner->reset(); }
    std::uint8_t readByte() override {
        const std::uint8_t byte = m_inner->readByte();
        const auto spoilt = m_answers.find(++m_reads);
        return spoilt == m_answers.end() ? byte : spoilt->second;
    }
    bool readBit() override { return m_inner->readBit(); }
    void writeByte(std::uint8_t value) override { m_inner->writeByte(value); }
    void writeBit(bool bit) override { m_inner->writeBit(bit); }
    void setProgrammingPulse(bool on) override { m_inner->setProgrammingPulse(on); }
    QString description() const override { return m_inner->description(); }

private:
    std::unique_ptr<kv::BusMaster> m_inner;
    std::map<int, std::uint8_t> m_answers;
    int m_reads = 0;
};

// The Program page beside the ROM CMD page it works with, on a simulated bench of the given
// chips, with virtual time, the recording adapter and the scripted prompt. The ID ROM frames of
// the Program page are shown; the trace starts empty.
struct ProgramBench {
    std::vector<Kv5510Device*> chips; // the bench's chips, once it is open
    kv::AdapterRegistry registry;
    kv::AdapterHost host{registry};
    kv::BusTrace trace;
    kv::RecordingAdapter recorder{host, trace};
    kv::VirtualClock clock{&trace};
    kv::Communication comm{recorder, clock};
    kv::testkit::ScriptedPrompt prompt;
    kv::picRomCommand romCommand{comm, prompt};
    kv::picProgram page{comm, prompt, romCommand};

    explicit ProgramBench(const std::vector<Chip>& bench = {Chip{}}, std::map<int, std::uint8_t> spoilt = {}) {
        registry.addAdapter({QStringLiteral("Simulated bench"), kv::AdapterKind::Simulated,
                             [this, bench, spoilt]() -> std::unique_ptr<kv::BusMaster> {
                                 auto sim = std::make_unique<kv::sim::SimBench>();
                                 for (const Chip& c : bench) {
                                     auto chip = std::make_unique<Kv5510Device>(c.id);
                                     chip->setProfile(c.profile);
                                     chip->setIdRomLocked(c.locked);
                                     chips.push_back(chip.get());
                                     sim->addDevice(std::move(chip));
                                 }
                                 if (spoilt.empty())
                                     return sim;
                                 return std::make_unique<SpoilingBus>(std::move(sim), spoilt);
                             }});
        EXPECT_TRUE(host.OpenFirstFreeDevice());
        page.setHiddenFramesVisible(true);
        romCommand.show();
        page.show();
        trace.clear();
    }

    Kv5510Device& chip() { return *chips.at(0); }

    // A control of either page by its name.
    template <typename T = QWidget> T* find(const QString& name) const {
        T* widget = page.findChild<T*>(name);
        if (!widget)
            widget = romCommand.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    void click(const QString& name) { find<QAbstractButton>(name)->click(); }
    void type(const QString& name, const QString& text) { find<QLineEdit>(name)->setText(text); }
    QString text(const QString& name) const { return find<QLineEdit>(name)->text(); }
};

} // namespace programpage
