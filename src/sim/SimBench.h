#pragma once

#include "BusMaster.h"
#include "SimDevice.h"
#include "SimFaults.h"

#include <functional>
#include <memory>
#include <vector>

namespace kv::sim {

// The simulated bench's file, kept beside the settings file unless another is named.
inline const QString BenchFileName = QStringLiteral("DK5510bench.ini");

class SimBenchFile;

// The simulated bench: a single-wire bus with any number of simulated devices behind the bus
// master interface. Every slot goes to every device that still listens; a read slot gives the
// wired-AND of what they drive. A bench built from a file writes each change a device takes back
// to that file, so a programmed chip stays programmed from one run to the next.
class SimBench final : public BusMaster {
public:
    // An empty bus in memory; nothing is saved.
    SimBench();
    // The bench of the file, which is created with one blank chip when it does not exist.
    explicit SimBench(const QString& path);
    ~SimBench() override;
    SimBench(const SimBench&) = delete;
    SimBench& operator=(const SimBench&) = delete;

    bool reset() override;
    std::uint8_t readByte() override;
    bool readBit() override;
    void writeByte(std::uint8_t value) override;
    void writeBit(bool bit) override;
    void setProgrammingPulse(bool on) override;
    QString description() const override;
    // The load message: a damaged or unreadable bench file was replaced.
    QString openNotice() const override { return m_loadMessage; }

    // A slot in which the master only releases the line, as a wire-level master does both to
    // write a 1 and to read: each listening device that has a bit to drive drives it, every other
    // one takes a written 1. Gives the level sampled (wired-AND).
    bool releasedSlot();

    void addDevice(std::unique_ptr<SimDevice> device);
    int deviceCount() const { return int(m_devices.size()); }
    SimDevice& device(int index) const { return *m_devices.at(index); }
    // The device as the given type, or null when it is of another type.
    template <typename T> T* deviceAs(int index) const { return dynamic_cast<T*>(m_devices.at(index).get()); }

    // Rates set here apply to this run only; the file keeps its own.
    void setFaultRates(const FaultRates& rates) { m_faults.setRates(rates); }
    const FaultRates& faultRates() const { return m_faults.rates(); }

    // The bench file, or empty for a bench in memory.
    QString path() const;
    // What went wrong reading the bench file, for the user; empty when nothing did.
    QString loadMessage() const { return m_loadMessage; }
    // Why the chips' changes are not in the file: the reason the last save failed, or why the
    // file is not written at all. Empty while the file keeps up (and for a bench in memory);
    // description() then ends in " (not saved)".
    QString saveError() const;
    // Writes the devices' changes to the file; used after changing devices directly. Changes
    // that come over the bus are saved as they happen. True for a bench in memory.
    bool save();
    // Every save of the bench file is told to the notice listener (see BusMaster): from save(),
    // and for a change a chip took during a programming pulse, once the pulse is off again, so
    // the listener never acts while it is on. The notice is the message for the user the first
    // time a save fails (once per bench, and not at all when the load message already said the
    // file is not kept), else empty.

private:
    // Saves the file, keeping the first failure's notice; report() passes it to the listener.
    bool store();
    void report();

    std::vector<std::unique_ptr<SimDevice>> m_devices;
    // The devices not silent since the last reset, in bus order. A silent device neither drives
    // nor takes a slot, so leaving it out changes nothing; a search over many chips then costs
    // what the few still in the running cost.
    std::vector<SimDevice*> m_listening;
    SimFaults m_faults;
    std::unique_ptr<SimBenchFile> m_file;
    QString m_loadMessage;
    bool m_noticeGiven = false;
    QString m_notice;                // given, not yet passed to the listener
    bool m_reportAfterPulse = false; // a save during the pulse, to report once it is off
};

} // namespace kv::sim
