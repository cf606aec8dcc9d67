#pragma once

#include "BusMaster.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

enum class AdapterKind { Hardware, Simulated };

// One adapter that could be opened: its name as listed to the tool, and how to open it.
struct AdapterEntry {
    QString name;
    AdapterKind kind = AdapterKind::Hardware;
    std::function<std::unique_ptr<BusMaster>()> open;
};

// The single decision of which adapters are offered, in which order: every hardware adapter
// found, in the order found, then the simulated ones unless the settings took them off the list.
std::vector<AdapterEntry> OrderFreeAdapters(std::vector<AdapterEntry> found, bool simulatedEnabled);

// Knows what adapters exist. Hardware comes from scanners that look at the machine each time
// the list is asked for; simulated adapters are registered once by the application.
class AdapterRegistry {
public:
    using Scanner = std::function<std::vector<AdapterEntry>()>;

    void addScanner(Scanner scanner);
    void addAdapter(AdapterEntry entry);
    void setSimulatedEnabled(bool enabled) { m_simulatedEnabled = enabled; }
    bool simulatedEnabled() const { return m_simulatedEnabled; }

    std::vector<AdapterEntry> freeAdapters() const;

private:
    std::vector<Scanner> m_scanners;
    std::vector<AdapterEntry> m_fixed;
    bool m_simulatedEnabled = true;
};

} // namespace kv
