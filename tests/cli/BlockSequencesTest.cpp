// The programmer's bus steps on a simulated chip: each page read, the status read and each
// programmed group are one block from their reset on, every CRC-8 answer is still checked, no
// pulse follows a wrong one, and a chip that does not answer at all is told apart from a wrong
// CRC-8.
#include "ChipOperations.h"
#include "ChipSession.h"
#include "ForwardingBusMaster.h"
#include "HexText.h"
#include "OneChipRig.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::cli;

namespace {

QStringList Writes(std::span<const std::uint8_t> bytes) {
    QStringList lines;
    for (std::uint8_t b : bytes)
        lines << QStringLiteral("write ") + Hex2(b);
    return lines;
}

QStringList Reads(std::span<const std::uint8_t> bytes) {
    QStringList lines;
    for (std::uint8_t b : bytes)
        lines << QStringLiteral("read -> ") + Hex2(b);
    return lines;
}

// "reset -> 1" and Match ROM: how every block starts.
QStringList Addressed(const RomId& id) {
    return QStringList{QStringLiteral("reset -> 1"), QStringLiteral("write 55")} + Writes(id);
}

sim::Kv5510Device::Memory Pattern() {
    sim::Kv5510Device::Memory memory{};
    for (std::size_t a = 0; a < memory.size(); ++a)
        memory[a] = std::uint8_t(0x80 | a); // never FF
    return memory;
}

// A simulated bench behind a bus that spoils what it is told: bit 0 of the nth byte read or
// written after a reset, as long as spoils last. The chip can also leave the bus after a number
// of pulses, at the next reset: from then on no presence, every read FF, and each reset counts as
// an adapter loss.
class FaultyBus final : public testkit::ForwardingBusMaster {
public:
    explicit FaultyBus(std::unique_ptr<sim::SimBench> bench)
        : ForwardingBusMaster(std::move(bench)), bench(static_cast<sim::SimBench&>(inner())) {}

    sim::SimBench& bench;
    int spoiledRead = 0;  // 1: the first byte read after a reset
    int spoiledWrite = 0; // 1: the first byte written after a reset
    int spoils = 0;
    int pulses = 0;
    int leaveAfterPulses = -1;
    int losses = 0;

    bool reset() override {
        m_reads = m_writes = 0;
        m_gone = m_gone || (leaveAfterPulses >= 0 && pulses >= leaveAfterPulses);
        if (m_gone)
            return ++losses, false;
        return ForwardingBusMaster::reset();
    }
    std::uint8_t readByte() override {
        if (m_gone)
            return 0xFF;
        return spoiled(++m_reads == spoiledRead, ForwardingBusMaster::readByte());
    }
    void writeByte(std::uint8_t value) override {
        if (!m_gone)
            ForwardingBusMaster::writeByte(spoiled(++m_writes == spoiledWrite, value));
    }
    void setProgrammingPulse(bool on) override {
        if (on)
            ++pulses;
        ForwardingBusMaster::setProgrammingPulse(on);
    }

private:
    std::uint8_t spoiled(bool due, std::uint8_t byte) {
        if (!due || spoils == 0)
            return byte;
        --spoils;
        return byte ^ 0x01;
    }

    int m_reads = 0;
    int m_writes = 0;
    bool m_gone = false;
};

struct FaultRig {
    FaultyBus bus{[] {
        auto bench = std::make_unique<sim::SimBench>();
        bench->addDevice(std::make_unique<sim::Kv5510Device>());
        return bench;
    }()};
    BusPacedClock clock;
    Communication comm{bus, clock};
    sim::Kv5510Device& chip() { return *bus.bench.deviceAs<sim::Kv5510Device>(0); }
};

} // namespace

TEST(BlockSequences, AWholeChipReadIsOneBlockPerPageAndOneForTheStatusBytes) {
    rig::OneChipRig rig;
    const RomId id = rig.chip().romId();
    rig.chip().setMemory(Pattern());
    const sim::Kv5510Device::Status status = {0xFE, 0xFF, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    rig.chip().setStatus(status);

    ChipImage image;
    ASSERT_FALSE(ChipOperations(rig.comm, id).read(&image));
    EXPECT_EQ(image.data, Pattern());
    ASSERT_TRUE(image.status);
    EXPECT_EQ(*image.status, status);

    EXPECT_EQ(rig.counter.roundTrips, 5) << "four pages and the status bytes, each one round trip";
    const QStringList& lines = rig.trace.lines();
    EXPECT_EQ(lines.count(QStringLiteral("reset -> 1")), 5);
    EXPECT_FALSE(lines.contains(QStringLiteral("write F0"))) << "no search";

    // Page 1's block: Match ROM, the command, its CRC-8, the page and the page's CRC-8.
    const auto pattern = Pattern();
    const std::span page1(pattern.data() + 0x20, 32);
    const std::array<std::uint8_t, 3> readPage = {0xC3, 0x20, 0x00};
    const std::array<std::uint8_t, 1> commandCrc = {Crc8(readPage)};
    const std::array<std::uint8_t, 1> pageCrc = {Crc8(page1)};
    const QStringList pageBlock = Addressed(id) + Writes(readPage) + Reads(commandCrc) + Reads(page1) + Reads(pageCrc);
    EXPECT_EQ(lines.mid(pageBlock.size(), pageBlock.size()), pageBlock);

    // The status bytes' block, addressed once.
    const std::array<std::uint8_t, 3> readStatus = {0xAA, 0x00, 0x00};
    const std::array<std::uint8_t, 1> statusCommandCrc = {Crc8(readStatus)};
    const std::array<std::uint8_t, 1> statusCrc = {Crc8(status)};
    const QStringList statusBlock =
        Addressed(id) + Writes(readStatus) + Reads(statusCommandCrc) + Reads(status) + Reads(statusCrc);
    EXPECT_EQ(lines.mid(4 * pageBlock.size()), statusBlock);
}

TEST(BlockSequences, AGroupIsOneBlockUpToItsPulseThenItsReadBack) {
    rig::OneChipRig rig;
    const RomId id = rig.chip().romId();
    ChipOperations operations(rig.comm, id);
    ChipImage before;
    ASSERT_FALSE(operations.read(&before));
    ChipImage image = before;
    const GroupBytes group = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    std::copy(group.begin(), group.end(), image.data.begin() + 0x18);
    rig.trace.clear();
    rig.counter.roundTrips = 0;
    ASSERT_FALSE(operations.write(before, image));

    const std::array<std::uint8_t, 3> writeMemory = {0x0F, 0x18, 0x00};
    const std::array<std::uint8_t, 1> commandCrc = {Crc8(writeMemory)};
    const std::array<std::uint8_t, 1> dataCrc = {Crc8(group)};
    const QStringList expected =
        Addressed(id) + Writes(writeMemory) + Reads(commandCrc) + Writes(group) + Reads(dataCrc) +
        QStringList{QStringLiteral("write A5"), QStringLiteral("pulse on"), QStringLiteral("pulse off")} + Reads(group);
    EXPECT_EQ(rig.trace.lines().mid(0, expected.size()), expected);
    EXPECT_EQ(rig.counter.roundTrips, 3 + 5) << "the block, the pulse, the read-back; then the whole chip read again";
    EXPECT_TRUE(std::equal(group.begin(), group.end(), rig.chip().memory().begin() + 0x18));
}

TEST(BlockSequences, ANamedChipIsTakenWithoutASearch) {
    QTemporaryDir dir;
    ChipSession session(dir.filePath(QStringLiteral("DK5510.ini")), dir.filePath(QStringLiteral("bench.ini")));
    // No adapter is open: a search would find no chip at all.
    const RomId named = rig::OneChipRig().chip().romId();
    RomId chosen{};
    EXPECT_FALSE(session.selectChip(named, &chosen));
    EXPECT_EQ(chosen, named);
    EXPECT_EQ(session.selectChip(std::nullopt, &chosen).code, ExitNoChip);
}

TEST(BlockSequences, AWrongCrcAnswerIsTriedAgainThenReportedAndNeverPulsed) {
    // Reads after a reset: 1 the command's CRC-8, then the bytes, then theirs (34 for a page, 10
    // for the status bytes, 2 for a group). Write 13 is a group's first data byte (after Match
    // ROM's nine and the command's three).
    enum class Step { ReadChip, ReadStatus, WriteGroup, ProgramStatus };
    struct Case {
        const char* name;
        int read;
        int write;
        int spoils;
        Step step;
        int code;
        const char* says;
        int pulses;
    };
    const Case cases[] = {
        {"a page read's command CRC-8, every time", 1, 0, 3, Step::ReadChip, ExitBusError,
         "page 0 (data 0x00) of chip E200000123456709 could not be read: its CRC-8 was wrong 3 times", 0},
        {"a page's CRC-8, twice", 34, 0, 2, Step::ReadChip, ExitDone, "", 0},
        {"the status bytes' CRC-8, every time", 10, 0, 3, Step::ReadStatus, ExitBusError,
         "the status bytes of chip E200000123456709 could not be read: their CRC-8 was wrong 3 times", 0},
        {"a group's command CRC-8, once", 1, 0, 1, Step::WriteGroup, ExitDone, "", 1},
        {"a group's data CRC-8, once", 2, 0, 1, Step::WriteGroup, ExitDone, "", 1},
        {"a group's command CRC-8, every time", 1, 0, 3, Step::WriteGroup, ExitBusError,
         "the group at data 0x18 of chip E200000123456709 was not programmed: the chip's CRC-8 answer was wrong 3 "
         "times (no pulse given)",
         0},
        {"a group's data CRC-8, every time", 2, 0, 3, Step::WriteGroup, ExitBusError, "(no pulse given)", 0},
        {"a data byte the chip gets wrong, every time", 0, 13, 3, Step::WriteGroup, ExitBusError, "(no pulse given)",
         0},
        {"a status byte's CRC-8, once", 1, 0, 1, Step::ProgramStatus, ExitDone, "", 1},
        {"a status byte's CRC-8, every time", 1, 0, 3, Step::ProgramStatus, ExitBusError,
         "status 0x02 of chip E200000123456709 was not programmed: the chip's CRC-8 answer was wrong 3 times (no "
         "pulse given)",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultRig rig;
        rig.chip().setMemory(Pattern());
        ChipOperations operations(rig.comm, rig.chip().romId());
        ChipImage before;
        if (c.step == Step::WriteGroup) {
            ASSERT_FALSE(operations.read(&before));
        }
        rig.bus.spoiledRead = c.read;
        rig.bus.spoiledWrite = c.write;
        rig.bus.spoils = c.spoils;

        Failure failure;
        ChipImage read;
        StatusBytes status{};
        ChipImage image = before;
        image.data[0x18] = 0x00;
        switch (c.step) {
        case Step::ReadChip:
            failure = operations.read(&read);
            break;
        case Step::ReadStatus:
            failure = operations.readStatus(&status);
            break;
        case Step::WriteGroup:
            failure = operations.write(before, image);
            EXPECT_EQ(rig.chip().memory()[0x18], c.pulses ? 0x00 : Pattern()[0x18]);
            break;
        case Step::ProgramStatus:
            failure = operations.programStatus(2, 0x12);
            EXPECT_EQ(rig.chip().status()[2], c.pulses ? 0x12 : 0xFF);
            break;
        }
        EXPECT_EQ(failure.code, c.code) << failure.message.toStdString();
        EXPECT_TRUE(failure.message.contains(QLatin1String(c.says))) << failure.message.toStdString();
        EXPECT_EQ(rig.bus.pulses, c.pulses);
        EXPECT_EQ(rig.bus.spoils, 0) << "every spoil was met";
    }
}

TEST(BlockSequences, AChipThatDoesNotAnswerIsNoChipNeverAWrongCrc) {
    const RomId other = sim::SimDevice::makeRomId(0x09, 7);
    const QString absent = QStringLiteral("no chip with ROM ID %1 answers on the bus: `kv5510-prog search` lists them")
                               .arg(RomIdText(other, RomIdLayout::Digits));
    rig::OneChipRig oneChip;
    sim::SimBench emptyBench;
    BusPacedClock clock;
    Communication emptyBus(emptyBench, clock);
    for (Communication* comm : {&oneChip.comm, &emptyBus}) {
        SCOPED_TRACE(comm == &emptyBus ? "an empty bus" : "another chip on the bus");
        ChipOperations operations(*comm, other);
        ChipImage image;
        const Failure read = operations.read(&image);
        EXPECT_EQ(read.code, ExitNoChip);
        EXPECT_EQ(read.message, absent);
        EXPECT_TRUE(read.chipAbsent);
        StatusBytes status{};
        EXPECT_EQ(operations.readStatus(&status).message, absent);
    }

    // A chip that leaves part way through a write: the same command finishes it.
    FaultRig rig;
    ChipOperations operations(rig.comm, rig.chip().romId());
    ChipImage before;
    ASSERT_FALSE(operations.read(&before));
    ChipImage image = before;
    image.data[0x00] = 0x00;
    image.data[0x08] = 0x00;
    rig.bus.leaveAfterPulses = 1;
    const Failure left = operations.write(before, image);
    EXPECT_EQ(left.code, ExitNoChip);
    EXPECT_TRUE(left.interrupted);
    EXPECT_FALSE(left.chipAbsent);
    EXPECT_TRUE(left.message.startsWith(QStringLiteral("no chip with ROM ID E200000123456709 answers on the bus at "
                                                       "data 0x08")))
        << left.message.toStdString();
    EXPECT_EQ(rig.bus.pulses, 1);

    // An adapter that stops answering looks the same on the bus; its count of losses tells it apart.
    ChipOperations counted(rig.comm, rig.chip().romId(), [&] { return rig.bus.losses; });
    ChipImage read;
    const Failure lost = counted.read(&read);
    EXPECT_EQ(lost.code, ExitNoChip);
    EXPECT_TRUE(lost.message.startsWith(QStringLiteral("the adapter stopped answering"))) << lost.message.toStdString();
}

// An adapter lost part way says what is known of the chip: nothing programmed (a read before the
// first pulse), the first step perhaps taken, part of the image, or all of it programmed and read
// back group by group with only the whole-chip comparison missing. Each is interrupted (exit 3),
// never a fault of the chip's.
TEST(BlockSequences, ALostAdapterSaysHowFarProgrammingGot) {
    struct Case {
        const char* name;
        int leaveAfterPulses; // -1: the adapter is lost before the first read
        const char* says;
    };
    const Case cases[] = {
        {"during the first read", -1,
         "the adapter stopped answering while chip E200000123456709 was read; nothing was programmed"},
        {"in the first group", 0,
         "the adapter stopped answering at address 00, in the first programming step; the chip may hold part of it"},
        {"after the first group", 1,
         "the adapter stopped answering at address 08; the chip is partly programmed; run the same command again to "
         "finish (1 of 2 programming steps were done)"},
        {"in the read-back after the last group", 2,
         "the adapter stopped answering during the read-back after programming: all 2 programming step(s) were "
         "programmed and read back, but chip E200000123456709 was not verified as a whole; run the same command "
         "again to verify it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultRig rig;
        ChipOperations operations(rig.comm, rig.chip().romId(), [&] { return rig.bus.losses; });
        ChipImage before;
        if (c.leaveAfterPulses < 0)
            rig.bus.leaveAfterPulses = 0;
        const Failure read = operations.read(&before);
        Failure failure = read;
        if (!read) {
            ChipImage image = before;
            image.data[0x00] = 0x00;
            image.data[0x08] = 0x00;
            rig.bus.leaveAfterPulses = c.leaveAfterPulses;
            failure = operations.write(before, image);
            EXPECT_EQ(rig.bus.pulses, c.leaveAfterPulses == 0 ? 0 : c.leaveAfterPulses);
        }
        EXPECT_EQ(failure.code, ExitNoChip);
        EXPECT_TRUE(failure.interrupted) << "a lost adapter leaves an interrupted record";
        EXPECT_TRUE(failure.message.contains(QLatin1String(c.says))) << failure.message.toStdString();
    }
}
