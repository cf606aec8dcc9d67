/*
 * Sets up pages under test on a bus: it registers either a simulated bench, filled with chips and
 * optionally wrapped, or a bus master supplied by the test as an adapter, opens it through the
 * host and points the recorder at the resulting bus. The bench pointer is captured when the
 * adapter's open function runs. WatchedClock reports every wait to onWait before passing it on to
 * the rig's clock.
 */
#include "PageRig.h"

#include "Kv5510Device.h"
#include "SimBench.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kv::testkit {

PageRig::PageRig(const std::vector<RomId>& chips, Wrap wrap) {
    openBench(
        [chips](sim::SimBench& bench) {
            for (const RomId& id : chips)
                bench.addDevice(std::make_unique<sim::Kv5510Device>(id));
        },
        std::move(wrap));
}

PageRig::PageRig(const Chips& chips, Wrap wrap) {
    openBench(chips, std::move(wrap));
}

PageRig::PageRig(Open open) {
    // A null open function registers and opens nothing, which leaves the rig without a bus.
    if (!open)
        return;
    m_registry.addAdapter({QStringLiteral("Test bus master"), AdapterKind::Hardware, std::move(open)});
    openFirst();
}

PageRig::~PageRig() = default;

void PageRig::openBench(Chips chips, Wrap wrap) {
    m_registry.addAdapter({QStringLiteral("Simulated bench"), AdapterKind::Simulated,
                           [this, chips = std::move(chips), wrap = std::move(wrap)]() -> std::unique_ptr<BusMaster> {
                               auto bench = std::make_unique<sim::SimBench>();
                               if (chips)
                                   chips(*bench);
                               // m_bench points at the bench itself even when wrap puts another
                               // bus master in front of it, so bench() still reaches the simulated
                               // chips.
                               m_bench = bench.get();
                               if (wrap)
                                   return wrap(std::move(bench));
                               return bench;
                           }});
    openFirst();
}

void PageRig::openFirst() {
    // The check does not stop the test, so the recorder is still pointed at whatever bus the host
    // holds after a failed open.
    EXPECT_TRUE(m_host.OpenFirstFreeDevice());
    m_recorder.setInner(m_host.bus());
}

sim::SimBench& PageRig::bench() const {
    // m_bench is set only when a simulated bench was opened. A rig built from an Open function has
    // none.
    if (!m_bench) {
        ADD_FAILURE() << "the bus is not on a simulated bench";
        throw std::runtime_error("no simulated bench");
    }
    return *m_bench;
}

void PageRig::show(QWidget& page) {
    m_pages.push_back(&page);
    page.show();
}

void PageRig::missing(const QString& name, const char* type) const {
    ADD_FAILURE() << "no " << type << " named " << name.toStdString() << " on the page";
    throw std::runtime_error("no control named " + name.toStdString());
}

void PageRig::WatchedClock::WaitSeconds(double seconds) {
    // onWait sees the length of the wait before the rig's clock advances.
    if (m_rig.onWait)
        m_rig.onWait(seconds);
    m_rig.m_clock.WaitSeconds(seconds);
}

void PageRig::WatchedClock::WaitSecondsHoldingInput(double seconds) {
    if (m_rig.onWait)
        m_rig.onWait(seconds);
    m_rig.m_clock.WaitSecondsHoldingInput(seconds);
}

} // namespace kv::testkit
