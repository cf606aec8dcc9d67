#pragma once

#include "ForwardingBusMaster.h"
#include "Kv5510Device.h"
#include "PageRig.h"
#include "ProgramPage.h"
#include "RomCommandPage.h"
#include "SimBench.h"

#include <QLineEdit>

#include <gtest/gtest.h>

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

using kv::RomId;
using kv::sim::Kv5510Device;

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
class SpoilingBus final : public kv::testkit::ForwardingBusMaster {
public:
    SpoilingBus(std::unique_ptr<kv::BusMaster> inner, std::map<int, std::uint8_t> answers)
        : ForwardingBusMaster(std::move(inner)), m_answers(std::move(answers)) {}

    std::uint8_t readByte() override {
        const std::uint8_t byte = inner().readByte();
        const auto spoilt = m_answers.find(++m_reads);
        return spoilt == m_answers.end() ? byte : spoilt->second;
    }

private:
    std::map<int, std::uint8_t> m_answers;
    int m_reads = 0;
};

// The Program page beside the ROM CMD page it works with, on a simulated bench of the given
// chips (the test kit's PageRig). The ID ROM frames of the Program page are shown; the trace
// starts empty.
struct ProgramBench : kv::testkit::PageRig {
    kv::RomCommandPage romCommand{comm(), prompt()};
    kv::ProgramPage page{comm(), prompt(), romCommand};

    explicit ProgramBench(const std::vector<Chip>& chips = {Chip{}}, const std::map<int, std::uint8_t>& spoilt = {})
        : PageRig(
              [chips](kv::sim::SimBench& bench) {
                  for (const Chip& c : chips) {
                      auto chip = std::make_unique<Kv5510Device>(c.id);
                      chip->setProfile(c.profile);
                      chip->setIdRomLocked(c.locked);
                      bench.addDevice(std::move(chip));
                  }
              },
              spoilt.empty() ? Wrap()
                             : [spoilt](std::unique_ptr<kv::sim::SimBench> bench) -> std::unique_ptr<kv::BusMaster> {
                  return std::make_unique<SpoilingBus>(std::move(bench), spoilt);
              }) {
        page.setHiddenFramesVisible(true);
        show(romCommand);
        show(page);
        trace().clear();
    }

    Kv5510Device& chip() { return *bench().deviceAs<Kv5510Device>(0); }

    void type(const QString& name, const QString& text) { find<QLineEdit>(name)->setText(text); }
    QString text(const QString& name) const { return find<QLineEdit>(name)->text(); }
};

} // namespace programpage
