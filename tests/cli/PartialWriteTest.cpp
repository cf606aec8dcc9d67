// A write of an Intel HEX image that holds only some addresses, on a simulated chip behind the
// recording adapter: only the groups where a held byte changes are programmed, and the bytes the
// image does not hold go out as FF, which programs nothing.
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

namespace {

// "write 40: 10 FF FF ...": each group write in the trace, its address and the eight bytes sent.
QStringList groupWrites(const QStringList& lines) {
    QStringList out;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != QLatin1String("write 0F"))
            continue;
        QStringList sent;
        for (int k = i + 3; k < lines.size() && sent.size() < protocol::GroupSize; ++k)
            if (lines[k].startsWith(QLatin1String("write ")))
                sent << lines[k].mid(6);
        out << lines[i + 1] + QStringLiteral(": ") + sent.join(QLatin1Char(' '));
    }
    return out;
}

QByteArray hexRecord(int address, int value) {
    const int sum = 1 + (address >> 8) + (address & 0xFF) + value;
    return ":01" + Hex2(address >> 8).toLatin1() + Hex2(address & 0xFF).toLatin1() + "00" + Hex2(value).toLatin1() +
           Hex2((0x100 - (sum & 0xFF)) & 0xFF).toLatin1() + "\n";
}

} // namespace

TEST(PartialWrite, OnlyTheHeldBytesOfAHexImageAreProgrammed) {
    struct Row {
        int address;
        int value;
        const char* groupWrite; // empty: nothing programmed
    };
    // The first, a middle and the last byte of a group, and the chip's last byte; a held byte
    // equal to the chip's is no change.
    const Row rows[] = {
        {0x40, 0x10, "write 40: 10 FF FF FF FF FF FF FF"},
        {0x43, 0x10, "write 40: FF FF FF 10 FF FF FF FF"},
        {0x47, 0x10, "write 40: FF FF FF FF FF FF FF 10"},
        {0x7F, 0x00, "write 78: FF FF FF FF FF FF FF 00"},
        {0x40, 0x30, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.groupWrite);
        sim::SimBench bench;
        bench.addDevice(std::make_unique<sim::Kv5510Device>());
        auto* chip = bench.deviceAs<sim::Kv5510Device>(0);
        sim::Kv5510Device::Memory programmed{};
        programmed.fill(0x30);
        chip->setMemory(programmed);
        BusTrace trace;
        RecordingBusMaster recorder(bench, trace);
        BusPacedClock clock;
        Communication comm(recorder, clock);
        ChipOperations operations(comm, chip->romId());

        ImageFileError error;
        const auto image = DecodeChipImage(hexRecord(row.address, row.value) + ":00000001FF\n", ImageFormat::Hex,
                                           QStringLiteral("f.hex"), &error);
        ASSERT_TRUE(image) << error.text().toStdString();
        ChipImage before;
        ASSERT_FALSE(operations.read(&before));
        trace.clear();
        const Failure written = operations.write(before, *image);
        EXPECT_FALSE(written) << written.message.toStdString();
        EXPECT_EQ(groupWrites(trace.lines()).join(QLatin1Char('|')).toStdString(), row.groupWrite);
        sim::Kv5510Device::Memory expected = programmed;
        expected[std::size_t(row.address)] = std::uint8_t(row.value);
        EXPECT_EQ(chip->memory(), expected);
    }
}
