#include "BusStepRecorder.h"
#include "AuthStepMeanings.h"
#include "BusTrace.h"
#include "CommandFrame.h"
#include "Communication.h"
#include "EpromCommands.h"
#include "EpromStepMeanings.h"
#include "FakeBusMaster.h"
#include "HexText.h"
#include "Kv5510Device.h"
#include "RecordingBusMaster.h"
#include "RomCommands.h"
#include "RomId.h"
#include "SimBench.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace kv;

namespace {

// A clock the test sets by hand.
struct HandClock final : Clock {
    double t = 0;
    void WaitSeconds(double seconds) override { t += seconds; }
    double now() const override { return t; }
};

struct Rig {
    HandClock clock;
    FakeBusMaster fake;
    BusStepRecorder recorder;
    StepRecordingBus bus{fake, recorder};
    StepRecordingClock waits{clock, recorder};

    explicit Rig(std::size_t capacity = BusStepRecorder::DefaultCapacity)
        : recorder([this] { return clock.now(); }, capacity) {
        recorder.addChipCommands(EpromCommandMeanings());
        recorder.addChipCommands(AuthCommandMeanings());
    }

    QStringList texts(std::size_t from = 0) const {
        QStringList out;
        for (std::size_t i = from; i < recorder.size(); ++i)
            out << StepWithMeaning(recorder.at(i));
        return out;
    }
};

} // namespace

TEST(BusStepRecorder, TheRingKeepsTheNewestStepsAndCountsTheOnesThatWent) {
    Rig r(5);
    r.recorder.beginOperation("First");
    for (int i = 0; i < 3; ++i)
        r.bus.writeByte(static_cast<std::uint8_t>(i));
    r.recorder.endOperation();
    r.recorder.beginOperation("Second");
    for (int i = 3; i < 12; ++i)
        r.bus.writeByte(static_cast<std::uint8_t>(i));
    r.recorder.endOperation();

    ASSERT_EQ(r.recorder.size(), 5u);
    EXPECT_EQ(r.recorder.dropped(), 7u);
    EXPECT_EQ(r.recorder.total(), 12u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(r.recorder.at(i).value, 7 + i);
    // The first operation's steps are all gone, and so is it.
    const auto ops = r.recorder.operations();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]->name, "Second");

    r.recorder.clear();
    EXPECT_EQ(r.recorder.size(), 0u);
    EXPECT_EQ(r.recorder.total(), 0u);
    r.bus.writeByte(0x42);
    ASSERT_EQ(r.recorder.size(), 1u);
    EXPECT_EQ(r.recorder.at(0).value, 0x42);
}

TEST(BusStepRecorder, StepsCarryTheirMeaningTimeAndOperation) {
    Rig r;
    r.clock.t = 10.0;
    r.recorder.beginOperation("Read");
    r.clock.t = 10.002;
    // Skip ROM, a page read at 20 with its command's CRC checked, two bytes of the page, a settle wait.
    std::array<std::uint8_t, 4> out{0xCC, 0xC3, 0x20, 0x00};
    std::array<std::uint8_t, 4> in{};
    r.bus.resetAndExchange(out, in);
    r.fake.answers = {0x5A, 0x11, 0x22};
    r.bus.readByte();
    NoteCrcCheck(0x5A, 0x5A);
    r.waits.WaitSeconds(0.07);
    std::array<std::uint8_t, 2> page{};
    r.bus.readBytes(page);
    r.recorder.endOperation();
    r.bus.reset();

    EXPECT_EQ(r.texts(), QStringList({"reset: presence", "write CC  | Skip ROM", "write C3  | page read command",
                                      "write 20  | address low byte", "write 00  | page read 0xC3 at 20",
                                      "read -> 5A  | command CRC byte: good",
                                      "settle wait 70.0 ms  | the window's settle wait between bus steps",
                                      "read -> 11  | page 2 byte 1 of 32", "read -> 22  | page 2 byte 2 of 32",
                                      "reset: presence"}));
    const BusStep& crc = r.recorder.at(5);
    EXPECT_NEAR(r.recorder.millisecondsIntoOperation(crc), 2.0, 1e-6);
    const BusOperation& op = r.recorder.operation(crc.operation);
    EXPECT_EQ(op.name, "Read");
    EXPECT_EQ(op.chip, "the only chip (Skip ROM)");
    EXPECT_EQ(r.recorder.operation(r.recorder.at(9).operation).name, "Bus steps outside an operation");
}

// A page read's bytes run to the end of the memory, page after page, each page with its CRC; a
// check on a byte the layout names says which byte it was.
TEST(BusStepRecorder, APageReadTellsEveryByteAndEachPagesCrc) {
    Rig r;
    r.bus.reset();
    r.bus.writeBytes(std::array<std::uint8_t, 4>{0xCC, 0xC3, 0x3E, 0x00}); // two bytes before page 3
    std::array<std::uint8_t, 1 + 2 + 1 + 33> answer{};
    r.bus.readBytes(answer);
    NoteCrcCheck(0x12, 0x34, 33); // the CRC of page 2
    const QStringList texts = r.texts(5);
    ASSERT_EQ(texts.size(), 37);
    EXPECT_EQ(texts[0], "read -> FF  | command CRC byte");
    EXPECT_EQ(texts[1], "read -> FF  | page 2 byte 31 of 32");
    EXPECT_EQ(texts[2], "read -> FF  | page 2 byte 32 of 32");
    EXPECT_EQ(texts[3], "read -> FF  | page 2 CRC byte: expected 12, read 34");
    EXPECT_EQ(texts[4], "read -> FF  | page 3 byte 1 of 32");
    EXPECT_EQ(texts[35], "read -> FF  | page 3 byte 32 of 32");
    EXPECT_EQ(texts[36], "read -> FF  | page 3 CRC byte");
}

// The programming pulse as it is on each kind of adapter: one the program times keeps the 12 V
// on for the window's wait; a line driver fires a pulse of its own length when switched on.
TEST(BusStepRecorder, TheProgrammingPulseIsToldAsTheAdapterTimesIt) {
    const auto pulse = [](Rig& r) {
        r.bus.writeByte(protocol::ProgramConfirm);
        Communication comm(r.bus, r.waits);
        comm.ProgramPulse(); // the lead-in, then the pulse held for the settle wait
        return r.texts(1);
    };
    Rig window;
    EXPECT_EQ(pulse(window), QStringList({"settle wait 2.0 ms  | the window's wait before the programming pulse",
                                          "pulse on  | programming voltage on, held 70 ms by the window's wait",
                                          "pulse held 70.0 ms  | the window's wait, programming voltage on",
                                          "pulse off after 70.0 ms  | programming voltage off"}));
    Rig lineDriver;
    lineDriver.fake.pulseTiming = BusMaster::PulseTiming{512e-6, QStringLiteral("the line driver")};
    // Through a second observer, as the window's tests stack them: the adapter's timing still comes
    // through.
    BusTrace lines;
    RecordingBusMaster recording(lineDriver.fake, lines);
    lineDriver.bus.setInner(recording);
    EXPECT_EQ(
        pulse(lineDriver),
        QStringList({"settle wait 2.0 ms  | the window's wait before the programming pulse",
                     "pulse on  | programming pulse 512 µs, timed by the line driver",
                     "pulse held 70.0 ms  | the window's wait; the line driver ends the pulse after 512 µs",
                     "pulse off after 70.0 ms  | switched off; the line driver had ended the pulse after 512 µs"}));
}

// 0x88 is the EPROM's ID ROM write and the battery monitor's control read. Under Match ROM the
// family code says which; under Skip ROM the steps after the command byte show it, and the steps
// read till then get their meaning once it shows.
TEST(BusStepRecorder, ACommandByteTwoChipModelsShareIsToldByTheChipOrByItsSteps) {
    const RomId monitor{protocol::kv5520::FamilyCode, 1, 2, 3, 4, 5, 6, 0};
    Rig r;
    r.recorder.beginOperation("Read Control");
    r.bus.reset();
    r.bus.writeByte(protocol::MatchRom);
    for (std::uint8_t b : monitor)
        r.bus.writeByte(b);
    r.bus.writeByte(protocol::kv5520::ReadControl);
    r.recorder.endOperation();
    EXPECT_EQ(r.recorder.at(1).meaning, "Match ROM");
    EXPECT_EQ(r.recorder.at(2).meaning, "family code");
    EXPECT_EQ(r.recorder.at(3).meaning, "serial number byte 1 of 6");
    EXPECT_EQ(r.recorder.at(9).meaning, "CRC byte of ROM ID " + RomIdText(monitor).trimmed());
    EXPECT_EQ(r.recorder.at(10).meaning, "control read command");
    EXPECT_EQ(r.recorder.operation(r.recorder.at(10).operation).chip, "ROM ID " + RomIdText(monitor).trimmed());

    const struct {
        const char* what;
        std::vector<bool> written; // after the command byte: written (true) or read
        QStringList meanings;      // of the command byte and those steps
    } cases[] = {
        {"control read",
         {true, true, false, false, false},
         {"control read command", "address low byte", "control read 0x88 at 00", "command CRC byte", "CONTROL register",
          "CONTROL CRC byte"}},
        {"ID ROM write",
         {true, true, true, false, true, false},
         {"ID ROM write command", "address low byte", "ID ROM write 0x88 at 00", "value for ID ROM byte 1 of 8",
          "command CRC byte", "confirm byte: arms the programming pulse", "ID ROM byte 1 of 8 read back"}},
        // Reset before the steps tell: each says what it is in either.
        {"cut short", {true}, {"ID ROM write command or control read command", "address low byte"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig skip;
        skip.bus.reset();
        skip.bus.writeByte(protocol::SkipRom);
        skip.bus.writeByte(0x88);
        for (bool write : c.written)
            write ? skip.bus.writeByte(0x00) : void(skip.bus.readByte());
        skip.bus.reset();
        QStringList meanings;
        for (std::size_t i = 2; i + 1 < skip.recorder.size(); ++i)
            meanings << skip.recorder.at(i).meaning;
        EXPECT_EQ(meanings, c.meanings);
    }
}

// A Search ROM pass bit by bit, as the search sequence takes it: each bit's two reads and the bit
// chosen, "chips differ" where they do, and the ROM ID the pass found.
TEST(BusStepRecorder, ASearchPassBitByBitTellsEachBitAndTheRomIdFound) {
    sim::SimBench bench; // no search accelerator: the pass goes bit by bit
    const RomId low = sim::SimDevice::makeRomId(0x09, 0x000000000010);
    const RomId high = sim::SimDevice::makeRomId(0x09, 0x000000000011);
    bench.addDevice(std::make_unique<sim::Kv5510Device>(low));
    bench.addDevice(std::make_unique<sim::Kv5510Device>(high));
    HandClock clock;
    BusStepRecorder recorder([&] { return clock.now(); });
    StepRecordingBus bus(bench, recorder);
    Communication comm(bus, clock);
    SearchState state;
    ASSERT_EQ(SearchRom(comm, state), SearchPassEnd::Complete);
    ASSERT_EQ(recorder.size(), 2u + 3 * 64);
    EXPECT_EQ(recorder.at(1).meaning, "Search ROM");
    // Family code 09: bit 1 is 1 in both chips.
    EXPECT_EQ(StepWithMeaning(recorder.at(2)), "read bit 1  | search bit 1: the chips' bit");
    EXPECT_EQ(StepWithMeaning(recorder.at(3)), "read bit 0  | search bit 1: its complement");
    EXPECT_EQ(StepWithMeaning(recorder.at(4)), "write bit 1  | search bit 1: 1/0 read, 1 chosen");
    // The serial numbers first differ in their lowest bit, ROM bit 9: the first pass takes 0.
    EXPECT_EQ(StepWithMeaning(recorder.at(2 + 3 * 8 + 2)),
              "write bit 0  | search bit 9: 0/0 read (chips differ), 0 chosen");
    EXPECT_TRUE(recorder.newest().meaning.endsWith("; found ROM ID " + RomIdText(low).trimmed()))
        << recorder.newest().meaning.toStdString();
    EXPECT_TRUE(recorder.newest().meaning.startsWith("search bit 64: ")) << recorder.newest().meaning.toStdString();
}

TEST(BusStepRecorder, NotesGoToTheNewestRecorderStillThere) {
    Rig first;
    first.bus.readByte();
    {
        Rig passing; // made and gone while the first lives
    }
    NoteCrcCheck(0x12, 0x12);
    EXPECT_EQ(first.recorder.newest().meaning, QStringLiteral("CRC good"));
    auto second = std::make_unique<Rig>();
    second->bus.readByte();
    first.bus.readByte();
    NoteCrcCheck(0x12, 0x34);
    EXPECT_EQ(second->recorder.newest().meaning, QStringLiteral("CRC expected 12, read 34"));
    EXPECT_TRUE(first.recorder.newest().meaning.isEmpty());
}

TEST(BusStepRecorder, ANoteWithNobodyListeningIsNeverMade) {
    bool made = false;
    NoteBusMeaning([&] {
        made = true;
        return QString();
    });
    EXPECT_FALSE(made);
}

TEST(BusStepRecorder, ACommandFramesWrongCrcIsToldWithBothValues) {
    Rig r;
    Communication comm(r.bus, r.waits);
    const std::array<std::uint8_t, 3> frame{0xC3, 0x20, 0x00};
    r.fake.answers = {static_cast<std::uint8_t>(Crc8(frame) ^ 0x01), Crc8(frame)};
    EXPECT_FALSE(SendCommandFrame(comm, frame, FrameWaits::AfterEachByte));
    EXPECT_TRUE(SendCommandFrame(comm, frame));
    QStringList notes;
    for (std::size_t i = 0; i < r.recorder.size(); ++i)
        if (r.recorder.at(i).kind == BusStep::Kind::ReadByte)
            notes << r.recorder.at(i).meaning;
    // Outside a command the bus went through (no reset, no ROM command), the check alone.
    EXPECT_EQ(notes,
              QStringList({QStringLiteral("CRC expected %1, read %2").arg(Hex2(Crc8(frame)), Hex2(Crc8(frame) ^ 0x01)),
                           QStringLiteral("CRC good")}));
}
