#include "SimBench.h"

#include "SimBenchFile.h"

#include <QDir>

namespace kv::sim {

SimBench::SimBench() = default;

SimBench::SimBench(const QString& path) : m_file(std::make_unique<SimBenchFile>(path)) {
    auto contents = m_file->load(&m_loadMessage);
    m_faults.setRates(contents.faults);
    for (auto& device : contents.devices)
        addDevice(std::move(device));
}

SimBench::~SimBench() = default;

void SimBench::addDevice(std::unique_ptr<SimDevice> device) {
    device->setFaults(&m_faults);
    m_devices.push_back(std::move(device));
}

QString SimBench::path() const {
    return m_file ? m_file->path() : QString();
}

bool SimBench::reset() {
    for (auto& device : m_devices)
        device->reset();
    return !m_devices.empty() && !m_faults.dropPresence();
}

bool SimBench::readBit() {
    bool level = true;
    for (auto& device : m_devices)
        level = device->readBit() && level; // every device sees the slot
    return level;
}

void SimBench::writeBit(bool bit) {
    for (auto& device : m_devices)
        device->writeBit(bit);
}

std::uint8_t SimBench::readByte() {
    std::uint8_t value = 0;
    for (int i = 0; i < 8; ++i)
        if (readBit())
            value |= static_cast<std::uint8_t>(1u << i);
    return value;
}

void SimBench::writeByte(std::uint8_t value) {
    for (int i = 0; i < 8; ++i)
        writeBit((value >> i) & 1u);
}

void SimBench::setProgrammingPulse(bool on) {
    bool changed = false;
    for (auto& device : m_devices)
        changed = device->setProgrammingPulse(on) || changed;
    if (changed)
        save();
}

bool SimBench::save() {
    if (!m_file)
        return true;
    if (m_file->save(m_devices)) {
        m_saveMessage.clear();
        return true;
    }
    m_saveMessage = QStringLiteral("The simulated bench file %1 could not be written; the chips' changes are kept "
                                   "only until the tool closes.")
                        .arg(QDir::toNativeSeparators(m_file->path()));
    return false;
}

QString SimBench::description() const {
    switch (m_devices.size()) {
    case 0:
        return QStringLiteral("Simulated bench: no chips");
    case 1:
        return QStringLiteral("Simulated bench: 1 chip");
    default:
        return QStringLiteral("Simulated bench: %1 chips").arg(m_devices.size());
    }
}

} // namespace kv::sim
