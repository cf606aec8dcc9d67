#pragma once

#include <QString>

#include <functional>

namespace kv {

class AdapterRegistry;

// The name under which the simulated bench is listed among the adapters.
inline const QString SimulatedBenchName = QStringLiteral("Simulated bench");

// Registers every adapter this program knows: the serial adapters on the ports the settings name
// ("Adapter", "Serial Ports") that answer when the list is asked for, then the simulated bench
// kept in benchPath, unless the settings ("Adapter", "Simulated Bench") take it off the list.
// When the bench file had to be replaced, the open bench says why (BusAdapter::AdapterNotice).
// benchSaved hears of every save of the bench file (see sim::SimBench::setSaveListener).
void RegisterAdapters(AdapterRegistry& registry, const QString& settingsFile, const QString& benchPath,
                      std::function<void(const QString& notice)> benchSaved = {});

} // namespace kv
