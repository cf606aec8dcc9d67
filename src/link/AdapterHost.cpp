/*
 * An adapter replaces the open one only when its entry's open function yields a master; the
 * listener then receives that master.
 */
#include "AdapterHost.h"

namespace kv {

bool AdapterHost::open(const AdapterEntry& entry) {
    if (!entry.open)
        return false;
    auto master = entry.open();
    if (!master)
        return false;
    m_master = std::move(master);
    if (m_opened)
        m_opened(*m_master);
    return true;
}

bool AdapterHost::OpenFirstFreeDevice() {
    const auto entries = freeAdapters();
    return !entries.empty() && open(entries.front());
}

} // namespace kv
