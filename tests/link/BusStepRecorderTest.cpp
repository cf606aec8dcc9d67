#include "BusStepRecorder.h"
#include "CommandFrame.h"
#include "Communication.h"
#include "FakeBusMaster.h"
#include "HexText.h"
#include "RomId.h"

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
        : recorder([this] { return clock.now(); }, capacity) {}

    QStringList texts() const {
        QStringList out;
        for (std::size_t i = 0; i < recorder.size(); ++i)
            out << StepText(recorder.at(i)) +
                       (recorder.at(i).meaning.isEmpty() ? QString() : " | " + recorder.at(i).meaning);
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
    // Skip ROM, a page read at 20 with its CRC checked, a settle wait.
    std::array<std::uint8_t, 4> out{0xCC, 0xC3, 0x20, 0x00};
    std::array<std::uint8_t, 4> in{};
    r.bus.resetAndExchange(out, in);
    r.fake.answers = {0x5A};
    r.bus.readByte();
    NoteBusMeaning([] { return QStringLiteral("CRC expected 5A, read 5A: good"); });
    r.waits.WaitSeconds(0.07);
    r.bus.setProgrammingPulse(true);
    r.waits.WaitSecondsHoldingInput(0.07);
    r.bus.setProgrammingPulse(false);
    r.recorder.endOperation();
    r.bus.reset();

    EXPECT_EQ(r.texts(), QStringList({"reset: presence", "write CC | Skip ROM", "write C3 | page read command",
                                      "write 20", "write 00 | page read 0xC3 at 20",
                                      "read -> 5A | CRC expected 5A, read 5A: good", "settle wait 70.0 ms", "pulse on",
                                      "pulse held 70.0 ms", "pulse off after 70.0 ms", "reset: presence"}));
    const BusStep& crc = r.recorder.at(5);
    EXPECT_NEAR(r.recorder.millisecondsIntoOperation(crc), 2.0, 1e-6);
    const BusOperation& op = r.recorder.operation(crc.operation);
    EXPECT_EQ(op.name, "Read");
    EXPECT_EQ(op.chip, "the only chip (Skip ROM)");
    EXPECT_EQ(r.recorder.operation(r.recorder.at(10).operation).name, "Bus steps outside an operation");
}

TEST(BusStepRecorder, MatchRomNamesTheChipAndTheBatteryMonitorsCommands) {
    Rig r;
    const RomId id{protocol::kv5520::FamilyCode, 1, 2, 3, 4, 5, 6, 0};
    r.recorder.beginOperation("Read Registers");
    r.bus.reset();
    r.bus.writeByte(protocol::MatchRom);
    for (std::uint8_t b : id)
        r.bus.writeByte(b);
    // 0x88 is the EPROM's ID ROM write and the battery monitor's control read: the family says.
    r.bus.writeByte(protocol::kv5520::ReadControl);
    r.recorder.endOperation();

    EXPECT_EQ(r.recorder.at(9).meaning, "ROM ID " + RomIdText(id).trimmed());
    EXPECT_EQ(r.recorder.at(10).meaning, "control read command");
    EXPECT_EQ(r.recorder.operation(r.recorder.at(10).operation).chip, "ROM ID " + RomIdText(id).trimmed());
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
    EXPECT_EQ(notes,
              QStringList({QStringLiteral("CRC expected %1, read %2").arg(Hex2(Crc8(frame)), Hex2(Crc8(frame) ^ 0x01)),
                           QStringLiteral("CRC good")}));
}
