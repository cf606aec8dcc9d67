/*
 * Collects adapters from scanners, which run on each call, and from the fixed entries. It then
 * orders them: hardware first, then simulated entries that have an open function, only while
 * simulated adapters are enabled.
 */
#include "AdapterRegistry.h"

#include <algorithm>

namespace kv {

std::vector<AdapterEntry> OrderFreeAdapters(std::vector<AdapterEntry> found, bool simulatedEnabled) {
    std::vector<AdapterEntry> out;
    out.reserve(found.size());
    for (auto& e : found)
        if (e.kind == AdapterKind::Hardware)
            out.push_back(std::move(e));
    // The first loop moved only hardware entries out, so the simulated entries are still whole
    // here. Example: found SimA, Hw1, Hw2 gives Hw1, Hw2, SimA, or just Hw1, Hw2 when simulated
    // adapters are disabled.
    if (simulatedEnabled)
        for (auto& e : found)
            if (e.kind == AdapterKind::Simulated && e.open)
                out.push_back(std::move(e));
    return out;
}

void AdapterRegistry::addScanner(Scanner scanner) {
    m_scanners.push_back(std::move(scanner));
}

void AdapterRegistry::addAdapter(AdapterEntry entry) {
    m_fixed.push_back(std::move(entry));
}

std::vector<AdapterEntry> AdapterRegistry::freeAdapters() const {
    std::vector<AdapterEntry> found;
    for (const auto& scan : m_scanners) {
        auto more = scan();
        std::move(more.begin(), more.end(), std::back_inserter(found));
    }
    found.insert(found.end(), m_fixed.begin(), m_fixed.end());
    return OrderFreeAdapters(std::move(found), m_simulatedEnabled);
}

} // namespace kv
