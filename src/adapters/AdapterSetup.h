#pragma once

#include <QString>
#include <QStringList>

namespace kv {

class AdapterRegistry;

// The name under which the simulated bench is listed among the adapters.
inline const QString SimulatedBenchName = QStringLiteral("Simulated bench");

// The simulated bench's file in the configuration folder.
QString DefaultBenchPath();

// Registers every adapter this program knows: the serial adapters on the ports the settings name
// ("Adapter", "Serial Ports") that answer when the list is asked for, then the simulated bench
// kept in benchPath, unless the settings ("Adapter", "Simulated Bench") take it off the list.
// When the bench file had to be replaced, the open bench says why (BusMaster::openNotice); a save
// that fails later is its notice (BusMaster::setNoticeListener).
void RegisterAdapters(AdapterRegistry& registry, const QString& settingsFile,
                      const QString& benchPath = DefaultBenchPath());

} // namespace kv
