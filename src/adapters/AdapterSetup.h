#pragma once

#include <QString>
#include <QStringList>

namespace kv {

class AdapterRegistry;

// The name under which the simulated bench is listed among the adapters.
inline const QString SimulatedBenchName = QStringLiteral("Simulated bench");

// The simulated bench's file in the configuration folder.
QString DefaultBenchPath();

// The rate the settings ask the serial adapters to run at ("Adapter", "Serial Baud Rate": 9600,
// 19200, 57600 or 115200); 115200 when the value is missing or none of those.
int SerialBaudRateSetting(const QString& settingsFile);

// Registers every adapter this program knows: the serial adapters on the ports the settings name
// ("Adapter", "Serial Ports") that answer when the list is asked for, at baudRate (0: the
// settings' rate), then the simulated bench kept in benchPath, unless the settings ("Adapter",
// "Simulated Bench") take it off the list. When the bench file had to be replaced, the open bench
// says why (BusMaster::openNotice); a save that fails later is its notice
// (BusMaster::setNoticeListener).
void RegisterAdapters(AdapterRegistry& registry, const QString& settingsFile,
                      const QString& benchPath = DefaultBenchPath(), int baudRate = 0);

} // namespace kv
