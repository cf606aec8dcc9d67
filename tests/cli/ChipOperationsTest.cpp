// The programmer's chip operations in process, on a simulated chip behind the recording adapter,
// where the bus steps themselves can be seen.
#include "ChipOperations.h"
#include "OneChipRig.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::cli;

TEST(ChipOperations, AWriteProgramsOnlyTheGroupsThatChangeAndReadsTheWholeChipAgain) {
    rig::OneChipRig rig;
    BusTrace& trace = rig.trace;
    Communication& comm = rig.comm;
    auto* chip = &rig.chip();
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
    const QStringList& lines = trace.lines();
    EXPECT_EQ(rig::GroupCommands(lines), (QStringList{QStringLiteral("write 10"), QStringLiteral("write 78")}));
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
