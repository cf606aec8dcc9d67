#pragma once

#include "ForwardingBusMaster.h"
#include "Kv5510Device.h"
#include "PageRig.h"
#include "RomCommandPage.h"
#include "SimBench.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

namespace rompage {

using kv::RomId;

inline RomId chipId(std::uint8_t family, std::uint64_t serial) {
    return kv::sim::SimDevice::makeRomId(family, serial);
}

// The 64 bits in bus order as one number, first bit most significant: the order in which a
// search that takes 0 first at every discrepancy finds the chips.
inline std::uint64_t searchOrderKey(const RomId& id) {
    std::uint64_t key = 0;
    for (int bit = 0; bit < 64; ++bit)
        key = (key << 1) | ((id[bit / 8] >> (bit % 8)) & 1u);
    return key;
}

// Distinct valid kv5510 ROM IDs, the same ones for the same seed.
inline std::vector<RomId> randomChips(int count, unsigned seed) {
    std::mt19937_64 random(seed);
    std::set<RomId> seen;
    std::vector<RomId> ids;
    while (int(ids.size()) < count) {
        const RomId id = chipId(kv::sim::Kv5510Device::FamilyCode, random() & 0xFFFF'FFFF'FFFFu);
        if (seen.insert(id).second)
            ids.push_back(id);
    }
    return ids;
}

// A bench that answers a number of resets and then stops: either no presence pulse at all, or a
// presence pulse with every slot reading 1, as when the chips are pulled off a live bus.
class StoppingBus final : public kv::testkit::ForwardingBusMaster {
public:
    enum class Mode { NoPresence, Silent };

    StoppingBus(std::unique_ptr<kv::BusMaster> inner, int answeredResets, Mode mode)
        : ForwardingBusMaster(std::move(inner)), m_left(answeredResets), m_mode(mode) {}

    bool reset() override {
        const bool presence = inner().reset();
        if (m_left > 0) {
            --m_left;
            return presence;
        }
        m_stopped = true;
        return presence && m_mode == Mode::Silent;
    }
    std::uint8_t readByte() override { return m_stopped ? 0xFF : inner().readByte(); }
    bool readBit() override { return m_stopped || inner().readBit(); }

private:
    int m_left = 0;
    Mode m_mode = Mode::NoPresence;
    bool m_stopped = false;
};

// The ROM CMD page shown on a simulated bench of the given chips (none: an empty bus), the test
// kit's PageRig.
struct PageBench : kv::testkit::PageRig {
    kv::RomCommandPage page{comm(), prompt()};

    explicit PageBench(const std::vector<RomId>& chips, Wrap wrap = {}) : PageRig(chips, std::move(wrap)) {
        show(page);
    }
};

} // namespace rompage
