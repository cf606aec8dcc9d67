#include "AdapterSetup.h"

#include "AdapterRegistry.h"
#include "ProfileDocument.h"
#include "SerialBusMaster.h"
#include "SettingsFile.h"
#include "SimBench.h"

namespace kv {

void RegisterAdapters(AdapterRegistry& registry, const QString& settingsFile, const QString& benchPath,
                      std::function<void(const QString& notice)> benchSaved) {
    bool ok = false;
    const bool simulated = ParseBoolean(ReadIniValue(QStringLiteral("Adapter"), QStringLiteral("Simulated Bench"),
                                                     QStringLiteral("True"), settingsFile),
                                        &ok);
    registry.setSimulatedEnabled(!ok || simulated);
    // Read whole at every scan, not through ReadIniValue: a list may pass its 60 characters and
    // may be separated by ";". Only the ports named here are ever opened.
    registry.addScanner([settingsFile] {
        return ScanSerialPorts(ParseSerialPortList(GetProfileString(
            QStringLiteral("Adapter"), QStringLiteral("Serial Ports"), QString(), ProfilePath(settingsFile))));
    });
    registry.addAdapter({SimulatedBenchName, AdapterKind::Simulated, [benchPath, benchSaved] {
                             auto bench = std::make_unique<sim::SimBench>(benchPath);
                             bench->setSaveListener(benchSaved);
                             return std::unique_ptr<BusMaster>(std::move(bench));
                         }});
}

} // namespace kv
