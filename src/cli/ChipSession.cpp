#include "ChipSession.h"

#include "AdapterSetup.h"
#include "HexText.h"
#include "RomCommands.h"
#include "SerialBusMaster.h"

#include <algorithm>
#include <span>

namespace kv::cli {

std::optional<AdapterChoice> ParseAdapterChoice(const QString& text) {
    if (text == QLatin1String("auto"))
        return AdapterChoice{AdapterChoice::Kind::Auto, {}};
    if (text == QLatin1String("sim"))
        return AdapterChoice{AdapterChoice::Kind::Simulated, {}};
    if (text.startsWith(QLatin1String("serial:")) && text.size() > 7)
        return AdapterChoice{AdapterChoice::Kind::Serial, text.mid(7)};
    return std::nullopt;
}

QString RomIdDigits(const RomId& id) {
    QString text;
    for (auto k = id.size(); k >= 1; --k)
        text += Hex2(id[k - 1]);
    return text;
}

std::optional<RomId> ParseRomIdDigits(const QString& text, QString* error, RomIdCheck check) {
    QString digits;
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char(':') && c != QLatin1Char('-'))
            digits += c;
    const auto isHex = [](QChar c) {
        return c.isDigit() || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F'));
    };
    if (digits.size() != 2 * protocol::RomIdSize || !std::all_of(digits.begin(), digits.end(), isHex)) {
        *error =
            QStringLiteral("\"%1\" is not a ROM ID: give its 16 hexadecimal digits as `search` prints them").arg(text);
        return std::nullopt;
    }
    RomId id{};
    // Shown CRC byte first; bus order has the family code first.
    for (int k = 0; k < protocol::RomIdSize; ++k)
        id[protocol::RomIdSize - 1 - k] = static_cast<std::uint8_t>(digits.mid(2 * k, 2).toUInt(nullptr, 16));
    const std::uint8_t crc = Crc8(std::span(id.data(), id.size() - 1));
    if (check == RomIdCheck::Crc && crc != id.back()) {
        *error = QStringLiteral("ROM ID %1 fails its CRC-8 check (its first byte would be %2): check the digits")
                     .arg(RomIdDigits(id), Hex2(crc));
        return std::nullopt;
    }
    return id;
}

bool IsBlankRomId(const RomId& id) {
    return std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0xFF; });
}

ChipSession::ChipSession(const QString& settingsFile, const QString& benchPath)
    : m_settingsFile(settingsFile), m_benchPath(benchPath) {
    m_comm = std::make_unique<Communication>(m_host, m_clock);
    m_comm->setSingleDeviceMode([] { return false; });
}

ChipSession::~ChipSession() = default;

std::vector<AdapterEntry> ChipSession::offered(const AdapterChoice& choice) {
    AdapterRegistry registry;
    const auto heard = [this](const QString& notice) {
        if (!notice.isEmpty() && m_benchSaveFailure.isEmpty())
            m_benchSaveFailure = notice;
    };
    switch (choice.kind) {
    case AdapterChoice::Kind::Auto:
        RegisterAdapters(registry, m_settingsFile, m_benchPath, heard);
        return registry.freeAdapters();
    case AdapterChoice::Kind::Simulated: {
        RegisterAdapters(registry, m_settingsFile, m_benchPath, heard);
        registry.setSimulatedEnabled(true);
        auto all = registry.freeAdapters();
        std::erase_if(all, [](const AdapterEntry& e) { return e.kind != AdapterKind::Simulated; });
        return all;
    }
    case AdapterChoice::Kind::Serial:
        return ScanSerialPorts({choice.port});
    }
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
        return {ExitNoChip, what};
    }
    const QString name = entries.front().name;
    for (auto& entry : entries)
        m_registry.addAdapter(std::move(entry));
    m_registry.setSimulatedEnabled(true);
    // The host opens only what its last list gave.
    std::int32_t count = 0;
    QString names;
    m_host.ListFreeAdapters(1, count, names);
    if (m_host.OpenAdapter(name) != 0)
        return {ExitNoChip,
                QStringLiteral("the adapter \"%1\" could not be opened: is another program using it?").arg(name)};
    return Failure::none();
}

QString ChipSession::adapterDescription() const {
    return m_host.AdapterDescription();
}

Failure ChipSession::findChips(std::vector<RomId>* found) {
    found->clear();
    SearchState search;
    SearchPassEnd end = SearchRom(*m_comm, search);
    if (end == SearchPassEnd::NoPresence)
        return {ExitNoChip,
                QStringLiteral("no chip answers on %1: check that a chip is in the socket").arg(adapterDescription())};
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

Failure ChipSession::selectChip(const std::optional<RomId>& wanted, RomId* chosen) {
    std::vector<RomId> found;
    if (const Failure failure = findChips(&found))
        return failure;
    if (wanted) {
        if (std::find(found.begin(), found.end(), *wanted) == found.end())
            return {ExitNoChip,
                    QStringLiteral("no chip with ROM ID %1 on the bus (%2 found): `kv5510-prog search` lists them")
                        .arg(RomIdDigits(*wanted))
                        .arg(found.size())};
        *chosen = *wanted;
    } else if (found.size() != 1) {
        return {ExitUsage,
                QStringLiteral("%1 chips are on the bus: choose one with --device ROMID (`kv5510-prog search` lists "
                               "them), since addressing all at once would program every chip alike")
                    .arg(found.size())};
    } else {
        *chosen = found.front();
    }
    address(*chosen);
    return Failure::none();
}

void ChipSession::address(const RomId& id) {
    // SelectedRomId holds the ROM ID as typed: the CRC byte first, the family code last.
    for (int k = 0; k < protocol::RomIdSize; ++k)
        m_comm->SelectedRomId[k] = id[protocol::RomIdSize - 1 - k];
}

} // namespace kv::cli
