#pragma once

#include "BusTrace.h"
#include "ChipSession.h"
#include "Communication.h"
#include "Kv5510Device.h"
#include "RecordingBusMaster.h"
#include "SimBench.h"

#include <QStringList>

#include <memory>

namespace kv::cli::rig {

// One blank EPROM chip on a simulated bench behind the recording bus master, with the
// programmer's clock: the chip operations in process, where the bus steps can be seen.
struct OneChipRig {
    sim::SimBench bench;
    BusTrace trace;
    RecordingBusMaster recorder{bench, trace};
    BusPacedClock clock;
    Communication comm{recorder, clock};

    OneChipRig() { bench.addDevice(std::make_unique<sim::Kv5510Device>()); }
    sim::Kv5510Device& chip() { return *bench.deviceAs<sim::Kv5510Device>(0); }
};

// The address line after each write-memory command of a trace: "write 10", "write 78".
inline QStringList GroupCommands(const QStringList& lines) {
    QStringList groups;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == QLatin1String("write 0F"))
            groups << lines[i + 1];
    return groups;
}

} // namespace kv::cli::rig
