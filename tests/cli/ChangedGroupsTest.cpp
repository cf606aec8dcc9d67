// The programmer's choice of the groups to program: an image that changes one byte anywhere in a
// group (its first, a middle or its last byte, and the chip's first and last) programs that group
// alone, and the write reports the chip programmed.
#include "AdapterHost.h"
#include "BusTrace.h"
#include "ChipOperations.h"
#include "ChipSession.h"
#include "Communication.h"
#include "HexText.h"
#include "Kv5510Device.h"
#include "RecordingBusMaster.h"
#include "SimBench.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::cli;

TEST(ChangedGroups, OneByteChangedAnywhereInAGroupProgramsThatGroup) {
    for (const int address : {0x00, 0x03, 0x07, 0x78, 0x7F}) {
        SCOPED_TRACE(address);
        sim::SimBench* bench = nullptr;
        AdapterRegistry registry;
        registry.addAdapter({QStringLiteral("bench"), AdapterKind::Simulated, [&bench] {
                                 auto made = std::make_unique<sim::SimBench>();
                                 made->addDevice(std::make_unique<sim::Kv5510Device>());
                                 bench = made.get();
                                 return std::unique_ptr<BusMaster>(std::move(made));
                             }});
        AdapterHost host(registry);
        ASSERT_TRUE(host.OpenFirstFreeDevice());
        BusTrace trace;
        RecordingBusMaster recorder(host.bus(), trace);
        BusPacedClock clock;
        Communication comm(recorder, clock);
        auto* chip = bench->deviceAs<sim::Kv5510Device>(0);
        ChipOperations operations(comm, chip->romId());

        ChipImage before;
        ASSERT_FALSE(operations.read(&before));
        ChipImage image = before;
        image.data[std::size_t(address)] = 0x5A;
        trace.clear();
        const Failure written = operations.write(before, image);
        EXPECT_FALSE(written) << written.message.toStdString();

        QStringList groups;
        const QStringList& lines = trace.lines();
        for (int i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == QLatin1String("write 0F"))
                groups << lines[i + 1];
        EXPECT_EQ(groups, QStringList{QStringLiteral("write %1").arg(Hex2(address & ~7))});
        EXPECT_EQ(chip->memory()[std::size_t(address)], 0x5A);
    }
}
