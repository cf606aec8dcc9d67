#include "AdapterHost.h"

#include <QStringList>

#include <algorithm>

namespace kv {

AdapterHost::AdapterHost(AdapterRegistry& registry) : m_registry(registry) {}

AdapterHost::~AdapterHost() = default;

namespace {
// A comma inside a name would split the list; it is listed and opened with a ";" instead.
QString listedName(const AdapterEntry& e) {
    QString name = e.name;
    return name.replace(QLatin1Char(','), QLatin1Char(';'));
}
} // namespace

void AdapterHost::ListFreeAdapters(std::int32_t one, std::int32_t& count, QString& names) {
    Q_UNUSED(one);
    m_listed = m_registry.freeAdapters();
    QStringList list;
    for (const auto& e : m_listed)
        list << listedName(e);
    count = static_cast<std::int32_t>(list.size());
    names = list.join(QLatin1Char(','));
}

std::int16_t AdapterHost::OpenAdapter(const QString& name) {
    // Opening right after listing takes the adapter just listed, without looking at every port
    // of the machine a second time.
    const auto named = [&name](const AdapterEntry& e) { return listedName(e) == name; };
    if (std::none_of(m_listed.begin(), m_listed.end(), named))
        m_listed = m_registry.freeAdapters();
    for (const auto& e : m_listed) {
        if (!named(e) || !e.open)
            continue;
        auto master = e.open();
        if (!master)
            return 1;
        m_master = std::move(master);
        m_openName = e.name;
        return 0;
    }
    return 1;
}

void AdapterHost::AdapterRead(std::int32_t mode, std::int16_t operation, std::int16_t& value) {
    if (mode != SingleWireMode)
        return;
    switch (operation) {
    case OpReset:
        value = (m_master && m_master->reset()) ? 1 : 0;
        break;
    case OpByte:
        value = m_master ? m_master->readByte() : 0xFF;
        break;
    case OpBit:
        value = (!m_master || m_master->readBit()) ? 128 : 0;
        break;
    default:
        break;
    }
}

void AdapterHost::AdapterWrite(std::int32_t mode, std::int16_t operation, std::int16_t value) {
    if (mode != SingleWireMode || !m_master)
        return;
    if (operation == OpByte)
        m_master->writeByte(static_cast<std::uint8_t>(value & 0xFF));
    else if (operation == OpBit)
        m_master->writeBit(value != 0);
}

void AdapterHost::AdapterWriteBytes(std::span<const std::uint8_t> bytes) {
    if (m_master)
        m_master->writeBytes(bytes);
}

void AdapterHost::AdapterReadBytes(std::span<std::uint8_t> bytes) {
    if (m_master)
        m_master->readBytes(bytes);
    else
        std::fill(bytes.begin(), bytes.end(), std::uint8_t(0xFF));
}

std::optional<SearchTriplets> AdapterHost::AdapterSearchTriplets(std::uint64_t directions) {
    return m_master ? m_master->searchTriplets(directions) : std::nullopt;
}

void AdapterHost::AdapterI2cWrite(std::int32_t zero, std::int16_t pulseSwitch, std::int16_t zero2, std::int16_t zero3) {
    Q_UNUSED(zero);
    Q_UNUSED(zero2);
    Q_UNUSED(zero3);
    if (m_master)
        m_master->setProgrammingPulse(pulseSwitch == 1);
}

QString AdapterHost::AdapterDescription() const {
    return m_master ? m_master->description() : QStringLiteral("No adapter");
}

QString AdapterHost::AdapterNotice() const {
    return m_master ? m_master->openNotice() : QString();
}

} // namespace kv
