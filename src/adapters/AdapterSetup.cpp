/*
 * Reads the "Adapter" section of the settings file to pick the serial baud rate and to fill an
 * adapter registry. RegisterAdapters first decides whether the simulated bench is listed. It then
 * adds a scanner that rereads the port list at every scan. Last, it adds a factory that makes the
 * simulated bench from benchPath.
 */
#include "AdapterSetup.h"

#include "AdapterRegistry.h"
#include "ProfileDocument.h"
#include "SerialBusMaster.h"
#include "SettingsFile.h"
#include "SimBench.h"

namespace kv {

QString DefaultBenchPath() {
    return ProfilePath(sim::BenchFileName);
}

int SerialBaudRateSetting(const QString& settingsFile) {
    bool ok = false;
    const int rate = ReadIniValue(QStringLiteral("Adapter"), QStringLiteral("Serial Baud Rate"),
                                  QString::number(SerialBusMaster::DefaultBaudRate), settingsFile)
                         .trimmed()
                         .toInt(&ok);
    // A value that is not a number, or a number that IsBaudRate refuses (for example "abc" or
    // "1200"), falls back to the default rate.
    return ok && SerialBusMaster::IsBaudRate(rate) ? rate : SerialBusMaster::DefaultBaudRate;
}

void RegisterAdapters(AdapterRegistry& registry, const QString& settingsFile, const QString& benchPath, int baudRate) {
    bool ok = false;
    const bool simulated = ParseBoolean(ReadIniValue(QStringLiteral("Adapter"), QStringLiteral("Simulated Bench"),
                                                     QStringLiteral("True"), settingsFile),
                                        &ok);
    // A value that ParseBoolean cannot read leaves the bench listed, the same as the default
    // "True".
    registry.setSimulatedEnabled(!ok || simulated);
    // Read whole at every scan, not through ReadIniValue: a list may pass its 60 characters and
    // may be separated by ";". Only the ports named here are ever opened.
    registry.addScanner([settingsFile, baudRate] {
        return ScanSerialPorts(
            ParseSerialPortList(GetProfileString(QStringLiteral("Adapter"), QStringLiteral("Serial Ports"), QString(),
                                                 ProfilePath(settingsFile))),
            baudRate > 0 ? baudRate : SerialBaudRateSetting(settingsFile));
    });
    registry.addAdapter({SimulatedBenchName, AdapterKind::Simulated, [benchPath] {
                             return std::unique_ptr<BusMaster>(std::make_unique<sim::SimBench>(benchPath));
                         }});
}

} // namespace kv
