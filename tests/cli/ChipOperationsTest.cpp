// The programmer's chip operations in process, on a simulated chip behind the recording adapter,
// where the bus steps themselves can be seen.
#include "ChipOperations.h"
#include "AdapterHost.h"
#include "BusTrace.h"
#include "ChipSession.h"
#include "Communication.h"
#include "Kv5510Device.h"
#include "RecordingBusMaster.h"
#include "SimBench.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::cli;

TEST(ChipOperations, AWriteProgramsOnlyTheGroupsThatChangeAndReadsTheWholeChipAgain) {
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
    const RomId id = chip->romId();

    ChipOperations operations(comm, id);
    ChipImage before;
    ASSERT_FALSE(operations.read(&before));
    ChipImage image = before;
    image.data[0x13] = 0x00;
    image.data[0x7A] = 0x5A;
    trace.clear();
    ASSERT_FALSE(operations.write(before, image));

    // Each group write is the write-memory command with the group's address.
    QStringList groups;
    const QStringList& lines = trace.lines();
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == QLatin1String("write 0F"))
            groups << lines[i + 1];
    EXPECT_EQ(groups, (QStringList{QStringLiteral("write 10"), QStringLiteral("write 78")}));
    EXPECT_EQ(chip->memory()[0x13], 0x00);
    EXPECT_EQ(chip->memory()[0x7A], 0x5A);
    EXPECT_EQ(lines.count(QStringLiteral("write C3")), 4) << "the whole chip read again";

    // A chip that holds something else after programming is never said to hold the image.
    chip->setMemory([&] {
        auto memory = chip->memory();
        memory[0x7A] = 0x00;
        return memory;
    }());
    const Failure differs = operations.write(image, image);
    EXPECT_EQ(differs.code, ExitNotTaken);
    EXPECT_TRUE(differs.message.contains(QStringLiteral("data 0x7A reads 00 where the image has 5A")))
        << differs.message.toStdString();
}
