#pragma once

#include "AdapterRegistry.h"
#include "BusAdapter.h"

#include <memory>

namespace kv {

// The adapter component itself: lists what the registry offers, opens one adapter by name and
// keeps it open for the life of the program, and turns the mode/operation calls into bus-master
// steps. With nothing open, the bus behaves as an empty, pulled-up line: no presence, bytes
// read 0xFF, bits read 1, and writes go nowhere.
class AdapterHost final : public BusAdapter {
public:
    explicit AdapterHost(AdapterRegistry& registry);
    ~AdapterHost() override;

    void ListFreeAdapters(std::int32_t one, std::int32_t& count, QString& names) override;
    std::int16_t OpenAdapter(const QString& name) override;
    void AdapterRead(std::int32_t mode, std::int16_t operation, std::int16_t& value) override;
    void AdapterWrite(std::int32_t mode, std::int16_t operation, std::int16_t value) override;
    void AdapterI2cWrite(std::int32_t zero, std::int16_t pulseSwitch, std::int16_t zero2, std::int16_t zero3) override;
    void AdapterWriteBytes(std::span<const std::uint8_t> bytes) override;
    void AdapterReadBytes(std::span<std::uint8_t> bytes) override;
    std::optional<SearchTriplets> AdapterSearchTriplets(std::uint64_t directions) override;
    QString AdapterDescription() const override;
    QString AdapterNotice() const override;

    bool isOpen() const { return m_master != nullptr; }
    QString openName() const { return m_openName; }
    BusMaster* master() const { return m_master.get(); }

private:
    AdapterRegistry& m_registry;
    std::vector<AdapterEntry> m_listed; // as the last list gave them
    std::unique_ptr<BusMaster> m_master;
    QString m_openName;
};

} // namespace kv
