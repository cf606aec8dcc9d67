#pragma once

#include "AdapterHost.h"
#include "AdapterRegistry.h"
#include "BusStepRecorder.h"
#include "Clock.h"
#include "Communication.h"
#include "ExitCodes.h"
#include "RomId.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kv::cli {

// The programmer waits for nothing but the bus: the adapter paces every slot (and times the
// programming pulse itself), so the settle waits the window keeps between steps are left out.
class BusPacedClock final : public Clock {
public:
    void WaitSeconds(double) override {}
};

// Which adapter the command line asks for: "auto" (the window's own choice), "sim" (the
// simulated bench, even when the settings take it off the window's list) or "serial:PORT".
struct AdapterChoice {
    enum class Kind { Auto, Simulated, Serial };
    Kind kind = Kind::Auto;
    QString port;
};
std::optional<AdapterChoice> ParseAdapterChoice(const QString& text);

// What a command does to the chip it selects: several chips addressed at once would answer a read
// together, and all take the same programming.
enum class ChipUse { Read, Program };

// One run of the programmer on one adapter: the adapters on offer, the open one and the bus.
class ChipSession {
public:
    // settingsFile: the window's settings ("Adapter" section); benchPath: the simulated bench;
    // baudRate: the serial adapter's rate (0: the settings' rate).
    ChipSession(const QString& settingsFile, const QString& benchPath, int baudRate = 0);
    ~ChipSession();
    ChipSession(const ChipSession&) = delete;
    ChipSession& operator=(const ChipSession&) = delete;

    // What the choice offers, in the order it would be picked: the first is the one opened.
    std::vector<AdapterEntry> offered(const AdapterChoice& choice);
    // Opens the first adapter the choice offers.
    Failure open(const AdapterChoice& choice);
    // "Simulated bench: 3 chips", "Serial adapter /dev/ttyUSB0", ...
    QString adapterDescription() const;
    Communication& comm() { return *m_comm; }
    // Every bus step of the run (the newest BusStepRecorder::DefaultCapacity), timed in seconds
    // since the session began.
    BusStepRecorder& steps() { return m_steps; }

    // Every ROM ID on the bus, in search order.
    Failure findChips(std::vector<RomId>* found);
    // The chip a command works on: the one given, with no bus step at all (the command's first
    // answer from it shows whether it is there, see ChipOperations), or else the only chip a search
    // finds. Commands address it with Match ROM. use words the refusal of several chips.
    Failure selectChip(const std::optional<RomId>& wanted, RomId* chosen, ChipUse use = ChipUse::Program);
    // How many times the adapter has stopped answering since it opened (see
    // SerialBusMaster::timesOutOfStep); always 0 for the simulated bench, which cannot be lost.
    int adapterLosses() const;
    // What the adapter had to tell while it was open (a failed save of its own state); else empty.
    QString adapterNotice() const { return m_adapterNotice; }

private:
    QString m_settingsFile;
    QString m_benchPath;
    int m_baudRate = 0;
    QString m_adapterNotice;
    AdapterRegistry m_registry;
    AdapterHost m_host{m_registry};
    // Its waits are not recorded: none is made.
    BusPacedClock m_clock;
    BusStepRecorder m_steps;
    StepRecordingBus m_stepBus{m_host.bus(), m_steps};
    std::unique_ptr<Communication> m_comm;
};

} // namespace kv::cli
