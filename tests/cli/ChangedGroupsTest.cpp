// The programmer's choice of the groups to program: an image that changes one byte anywhere in a
// group (its first, a middle or its last byte, and the chip's first and last) programs that group
// alone, and the write reports the chip programmed.
#include "ChipOperations.h"
#include "HexText.h"
#include "OneChipRig.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::cli;

TEST(ChangedGroups, OneByteChangedAnywhereInAGroupProgramsThatGroup) {
    for (const int address : {0x00, 0x03, 0x07, 0x78, 0x7F}) {
        SCOPED_TRACE(address);
        rig::OneChipRig rig;
        BusTrace& trace = rig.trace;
        auto* chip = &rig.chip();
        ChipOperations operations(rig.comm, chip->romId());

        ChipImage before;
        ASSERT_FALSE(operations.read(&before));
        ChipImage image = before;
        image.data[std::size_t(address)] = 0x5A;
        trace.clear();
        const Failure written = operations.write(before, image);
        EXPECT_FALSE(written) << written.message.toStdString();

        EXPECT_EQ(rig::GroupCommands(trace.lines()), QStringList{QStringLiteral("write %1").arg(Hex2(address & ~7))});
        EXPECT_EQ(chip->memory()[std::size_t(address)], 0x5A);
    }
}
