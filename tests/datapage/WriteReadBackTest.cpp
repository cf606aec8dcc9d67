// The read-back of "Write": after each group's pulse the chip sends the group back, and a byte
// that differs anywhere in it (its first, a middle or its last byte; the chip's first and last)
// stops the Write with that address named.
#include "DataPageBench.h"
#include "DataPageExpectations.h"

#include <gtest/gtest.h>

using namespace datapage;

namespace {

// Which byte read of a whole-grid Write is the read-back of address: its group's reads after
// that group's pulse, taken from a Write that went through.
int readBackIndex(const QStringList& commands, int address) {
    int pulses = 0;
    int reads = 0;
    for (const QString& command : commands) {
        if (command == QLatin1String("pulse off") && ++pulses == address / 8 + 1)
            return reads + address % 8;
        if (command == QLatin1String("read"))
            ++reads;
    }
    return -1;
}

} // namespace

TEST(DataPageWriteReadBack, AByteTheChipSendsBackDifferentlyAnywhereInAGroupStopsTheWrite) {
    kv::sim::Kv5510Device::Memory grid{};
    grid.fill(0x5A); // every group differs from a blank chip, so every group is written
    QStringList clean;
    {
        DataPageBench b;
        b.fillGrid(grid);
        const qsizetype start = b.trace().commands().size();
        b.click(QStringLiteral("cmdWriteMemory"));
        clean = b.trace().commands().mid(start);
        ASSERT_EQ(clean.count(QStringLiteral("pulse on")), 16) << "every group written";
    }
    for (const int address : {0x00, 0x03, 0x07, 0x78, 0x7F}) {
        SCOPED_TRACE(address);
        const int read = readBackIndex(clean, address);
        ASSERT_GE(read, 0);
        DataPageBench b;
        b.fillGrid(grid);
        b.bus->spoilRead(read);
        b.click(QStringLiteral("cmdWriteMemory"));
        EXPECT_EQ(b.prompt().texts(), QStringList{notProgrammedAt(address)});
        // Nothing after the group that failed is pulsed.
        EXPECT_EQ(b.trace().commands().count(QStringLiteral("pulse on")), address / 8 + 1);
    }
}
