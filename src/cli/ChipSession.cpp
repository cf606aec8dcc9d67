/*
 * Turns the command line's adapter choice into an open adapter and finds the chip a command works
 * on. The constructor builds the Communication on the step-recording bus and on a clock that never
 * waits, so every step it sends is recorded with its time. open() then points that recording bus
 * at the opened host's bus, so open() must come before findChips() or selectChip(). selectChip()
 * either takes the ROM ID it is given or runs findChips(), whose Search ROM passes list every chip
 * on the bus.
 */
#include "ChipSession.h"

#include "AdapterSetup.h"
#include "EpromStepMeanings.h"
#include "HexText.h"
#include "RomCommands.h"
#include "SerialBusMaster.h"

#include <algorithm>
#include <chrono>
#include <span>

namespace kv::cli {

// Matches are case-sensitive. "serial:" is seven characters, so the port is everything after it:
// "serial:COM3" gives port "COM3". "serial:" with nothing after it is refused like any other
// unknown text.
std::optional<AdapterChoice> ParseAdapterChoice(const QString& text) {
    if (text == QLatin1String("auto"))
        return AdapterChoice{AdapterChoice::Kind::Auto, {}};
    if (text == QLatin1String("sim"))
        return AdapterChoice{AdapterChoice::Kind::Simulated, {}};
    if (text.startsWith(QLatin1String("serial:")) && text.size() > 7)
        return AdapterChoice{AdapterChoice::Kind::Serial, text.mid(7)};
    return std::nullopt;
}

ChipSession::ChipSession(const QString& settingsFile, const QString& benchPath, int baudRate)
    : m_settingsFile(settingsFile), m_benchPath(benchPath), m_baudRate(baudRate),
      m_steps([start = std::chrono::steady_clock::now()] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }) {
    m_steps.addChipCommands(EpromCommandMeanings());
    // Built last, after the recorder has its meanings, on m_stepBus and the clock that never
    // waits, so nothing sent through comm() escapes the recorder.
    m_comm = std::make_unique<Communication>(m_stepBus, m_clock);
}

ChipSession::~ChipSession() = default;

std::vector<AdapterEntry> ChipSession::offered(const AdapterChoice& choice) {
    AdapterRegistry registry;
    switch (choice.kind) {
    case AdapterChoice::Kind::Auto:
        // Auto passes the command line's baud rate on; a rate of 0 leaves the settings' rate.
        RegisterAdapters(registry, m_settingsFile, m_benchPath, m_baudRate);
        return registry.freeAdapters();
    case AdapterChoice::Kind::Simulated: {
        // The simulated choice registers without the command line's baud rate, turns the simulated
        // bench on even when the settings leave it off, and then keeps only the simulated entries.
        RegisterAdapters(registry, m_settingsFile, m_benchPath);
        registry.setSimulatedEnabled(true);
        auto all = registry.freeAdapters();
        std::erase_if(all, [](const AdapterEntry& e) { return e.kind != AdapterKind::Simulated; });
        return all;
    }
    case AdapterChoice::Kind::Serial:
        // A rate of 0 falls back to the serial rate in the settings file.
        return ScanSerialPorts({choice.port}, m_baudRate > 0 ? m_baudRate : SerialBaudRateSetting(m_settingsFile));
    }
    // Reached only for a kind value outside the enum: nothing is offered.
    return {};
}

Failure ChipSession::open(const AdapterChoice& choice) {
    auto entries = offered(choice);
    if (entries.empty()) {
        const QString what =
            choice.kind == AdapterChoice::Kind::Serial
                ? QStringLiteral("no bus adapter answers on %1: check the cable and the port name").arg(choice.port)
                : QStringLiteral("no bus adapter found: connect one, name its port with --adapter serial:PORT, "
                                 "or use the simulated bench with --adapter sim");
        // Exit 3 in both cases. The message names the port when one was given; otherwise it says
        // how to name a port or use the bench.
        return {ExitNoChip, what};
    }
    const AdapterEntry& first = entries.front();
    if (!m_host.open(first))
        return {ExitNoChip,
                QStringLiteral("the adapter \"%1\" could not be opened: is another program using it?").arg(first.name)};
    // Only the first non-empty notice is kept; later notices are dropped for the rest of the
    // session.
    m_host.bus().setNoticeListener([this](const QString& notice) {
        if (!notice.isEmpty() && m_adapterNotice.isEmpty())
            m_adapterNotice = notice;
    });
    m_stepBus.setInner(m_host.bus());
    return Failure::none();
}

QString ChipSession::adapterDescription() const {
    return m_host.description();
}

int ChipSession::adapterLosses() const {
    // The same count the window watches: every adapter tells its own losses.
    const BusMaster* master = m_host.master();
    // Before an adapter is open there is no master, and the count is 0.
    return master ? master->timesLost() : 0;
}

Failure ChipSession::findChips(std::vector<RomId>* found) {
    found->clear();
    SearchState search;
    // The first pass on its own tells an empty bus (no presence pulse) apart from a search that
    // goes wrong later.
    SearchPassEnd end = SearchRom(*m_comm, search);
    if (end == SearchPassEnd::NoPresence)
        return {ExitNoChip,
                QStringLiteral("no chip answers on %1: check that a chip is in the socket").arg(adapterDescription())};
    // Each complete pass yields one ROM ID, and doneSearch marks the last one. Any other end stops
    // the loop: with nothing found that is exit 3, otherwise exit 4 with the count. For example,
    // two chips found and then a failed third pass gives "after 2 chip(s)".
    while (end == SearchPassEnd::Complete) {
        found->push_back(search.foundRomId);
        if (search.doneSearch)
            return Failure::none();
        end = SearchRom(*m_comm, search);
    }
    if (found->empty())
        return {
            ExitNoChip,
            QStringLiteral("no chip answers the search on %1: check the chip and the bus").arg(adapterDescription())};
    return {ExitBusError,
            QStringLiteral("the search stopped after %1 chip(s): the bus stopped answering; check the connection "
                           "and try again")
                .arg(found->size())};
}

Failure ChipSession::selectChip(const std::optional<RomId>& wanted, RomId* chosen, ChipUse use) {
    // No search for a chip that is named: Match ROM reaches it at once, and its first answer shows
    // it is there.
    if (wanted) {
        *chosen = *wanted;
        return Failure::none();
    }
    std::vector<RomId> found;
    if (Failure failure = findChips(&found))
        return failure;
    // findChips() succeeds only after adding at least one ROM ID, so reaching this branch means
    // two or more chips.
    if (found.size() != 1) {
        // Skip ROM reaches every chip: a read gets every chip's bytes at once, which the bus (a
        // wired-AND) gives ANDed together; a programming pulse programs them all.
        const QString why = use == ChipUse::Read
                                ? QStringLiteral("since reading all at once would get every chip's bytes ANDed "
                                                 "together (the bus is a wired-AND)")
                                : QStringLiteral("since addressing all at once would program every chip alike");
        return {ExitUsage, QStringLiteral("%1 chips are on the bus: choose one with --device ROMID (`kv5510-prog "
                                          "search` lists them), %2")
                               .arg(found.size())
                               .arg(why)};
    }
    *chosen = found.front();
    return Failure::none();
}

} // namespace kv::cli
