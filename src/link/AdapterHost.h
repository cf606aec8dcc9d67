#pragma once

#include "AdapterRegistry.h"
#include "BusMaster.h"

#include <functional>
#include <memory>
#include <vector>

namespace kv {

// The adapter in use: lists what the registry offers, opens one and keeps it open for the life of
// the program. Until one opens, bus() is the empty bus.
class AdapterHost final {
public:
    explicit AdapterHost(AdapterRegistry& registry) : m_registry(registry) {}
    AdapterHost(const AdapterHost&) = delete;
    AdapterHost& operator=(const AdapterHost&) = delete;

    // The adapters free now, in the order they are offered.
    std::vector<AdapterEntry> freeAdapters() const { return m_registry.freeAdapters(); }
    // Opens this adapter in place of any open one; false (and the old one kept) when it would not.
    bool open(const AdapterEntry& entry);
    // Opens the first free adapter; false when there is none or it would not open.
    bool OpenFirstFreeDevice();

    BusMaster& bus() { return m_master ? *m_master : m_empty; }
    // The open adapter's bus master, or null.
    BusMaster* master() const { return m_master.get(); }
    // "Simulated bench: 3 chips", "Serial adapter /dev/ttyUSB0: Not answering"; "No adapter".
    QString description() const { return m_master ? m_master->description() : m_empty.description(); }
    // What the adapter had to tell about its opening; empty when nothing.
    QString openNotice() const { return m_master ? m_master->openNotice() : QString(); }

    // Told the bus of each adapter as it opens, so the bus steps go straight to it.
    void setOpenedListener(std::function<void(BusMaster&)> listener) { m_opened = std::move(listener); }

private:
    AdapterRegistry& m_registry;
    EmptyBus m_empty;
    std::unique_ptr<BusMaster> m_master;
    std::function<void(BusMaster&)> m_opened;
};

} // namespace kv
