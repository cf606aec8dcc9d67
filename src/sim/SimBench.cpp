#include "SimBench.h"

#include "SimBenchFile.h"

#include <utility>

namespace kv::sim {

SimBench::SimBench() = default;

SimBench::SimBench(const QString& path) : m_file(std::make_unique<SimBenchFile>(path)) {
    auto contents = m_file->load(&m_loadMessage);
    m_faults.setRates(contents.faults);
    for (auto& device : contents.devices)
        addDevice(std::move(device));
    // A file that cannot be written from the start was the load message's news already.
    m_noticeGiven = !m_file->saveError().isEmpty();
}

SimBench::~SimBench() = default;

void SimBench::addDevice(std::unique_ptr<SimDevice> device) {
    device->setFaults(&m_faults);
    if (!device->silent())
        m_listening.push_back(device.get());
    m_devices.push_back(std::move(device));
}

QString SimBench::path() const {
    return m_file ? m_file->path() : QString();
}

bool SimBench::reset() {
    m_listening.clear();
    for (auto& device : m_devices) {
        device->reset();
        if (!device->silent())
            m_listening.push_back(device.get());
    }
    return !m_devices.empty() && !m_faults.dropPresence();
}

bool SimBench::readBit() {
    bool level = true;
    for (SimDevice* device : m_listening)
        level = device->readBit() && level; // every listening device sees the slot
    return level;
}

void SimBench::writeBit(bool bit) {
    // Only a written slot makes a device fall silent. The order of the rest is kept, so injected
    // faults draw in the same order as when every device saw every slot.
    auto kept = m_listening.begin();
    for (SimDevice* device : m_listening) {
        device->writeBit(bit);
        if (!device->silent())
            *kept++ = device;
    }
    m_listening.erase(kept, m_listening.end());
}

bool SimBench::releasedSlot() {
    bool level = true;
    auto kept = m_listening.begin();
    for (SimDevice* device : m_listening) {
        if (device->drivesSlot())
            level = device->readBit() && level;
        else
            device->writeBit(true);
        if (!device->silent())
            *kept++ = device;
    }
    m_listening.erase(kept, m_listening.end());
    return level;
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
    // Saved as the chip takes the change, so a program killed during the pulse keeps it too.
    if (changed) {
        store();
        m_reportAfterPulse = true;
    }
    if (!on && m_reportAfterPulse) {
        m_reportAfterPulse = false;
        report();
    }
}

bool SimBench::save() {
    if (!m_file)
        return true;
    const bool saved = store();
    report();
    return saved;
}

bool SimBench::store() {
    if (!m_file)
        return true;
    if (m_file->save(m_devices))
        return true;
    if (!m_noticeGiven) {
        m_noticeGiven = true;
        m_notice = SimBenchFile::notSavedMessage(m_file->saveError());
    }
    return false;
}

void SimBench::report() {
    tell(std::exchange(m_notice, QString()));
}

QString SimBench::saveError() const {
    return m_file ? m_file->saveError() : QString();
}

QString SimBench::description() const {
    const QString unsaved = saveError().isEmpty() ? QString() : QStringLiteral(" (not saved)");
    switch (m_devices.size()) {
    case 0:
        return QStringLiteral("Simulated bench: no chips") + unsaved;
    case 1:
        return QStringLiteral("Simulated bench: 1 chip") + unsaved;
    default:
        return QStringLiteral("Simulated bench: %1 chips").arg(m_devices.size()) + unsaved;
    }
}

} // namespace kv::sim
