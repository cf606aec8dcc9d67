#include "Communication.h"
#include "CommandFrame.h"
#include "FakeBusMaster.h"
#include "PageRig.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Communication on the test kit's PageRig, without a page. The bus is either empty (nothing
// opened) or a scripted fake master.
struct Bench : testkit::PageRig {
    FakeBusMaster* fake = static_cast<FakeBusMaster*>(master());

    explicit Bench(bool withDevice)
        : PageRig(withDevice ? Open([] { return std::make_unique<FakeBusMaster>(); }) : Open()) {
        comm().SelectedRomId = {0xE2, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x09};
    }
    QStringList lines(std::initializer_list<const char*> l) {
        QStringList out;
        for (auto s : l)
            out << QString::fromLatin1(s);
        return out;
    }
};

} // namespace

TEST(Communication, MatchRomSendsRomIdFamilyFirstWithASettleWaitAfterEachByte) {
    Bench b(true);
    b.comm().MatchRom();
    EXPECT_EQ(b.trace().lines(), b.lines({"write 55", "wait 0.07", "write 09", "wait 0.07", "write 67", "wait 0.07",
                                          "write 45", "wait 0.07", "write 23", "wait 0.07", "write 01", "wait 0.07",
                                          "write 00", "wait 0.07", "write 00", "wait 0.07", "write E2", "wait 0.07"}));
    EXPECT_NEAR(b.clock().now(), 0.63, 1e-9);
}

TEST(Communication, ResetAndMatchRomSendsTheNineBytesWithoutWaits) {
    Bench b(true);
    b.comm().ResetAndMatchRom();
    EXPECT_EQ(b.trace().lines(), b.lines({"reset -> 1", "wait 0.07", "write 55", "write 09", "write 67", "write 45",
                                          "write 23", "write 01", "write 00", "write 00", "write E2", "wait 0.07"}));
}

TEST(Communication, CommInitFollowsTheApplicationMode) {
    Bench b(true);
    bool single = true;
    b.comm().setSingleDeviceMode([&] { return single; });
    b.comm().CommInit();
    EXPECT_EQ(b.trace().lines(), b.lines({"reset -> 1", "wait 0.07", "write CC", "wait 0.07"}));

    b.trace().clear();
    single = false;
    b.comm().CommInit();
    QStringList expected = b.lines({"reset -> 1", "wait 0.07", "write 55", "wait 0.07"});
    for (const char* byte : {"09", "67", "45", "23", "01", "00", "00", "E2"})
        expected << QStringLiteral("write ") + QString::fromLatin1(byte) << QStringLiteral("wait 0.07");
    expected << QStringLiteral("wait 0.07");
    EXPECT_EQ(b.trace().lines(), expected);
}

TEST(Communication, TestOriginOnAnEmptyBusSendsNothingAfterTheReset) {
    Bench b(false);
    const OriginTest found = b.comm().TestOrigin();
    EXPECT_FALSE(found.partOrigin);
    EXPECT_FALSE(found.icPresent);
    EXPECT_EQ(b.trace().lines(), b.lines({"reset -> 0"}));
}

TEST(Communication, TestOriginQueriesTheProfileOfAPresentChip) {
    for (const auto& [profile, origin] : {std::pair{0x55, true}, std::pair{0xFF, false}}) {
        Bench b(true);
        b.fake->answers = {static_cast<std::uint8_t>(profile)};
        const OriginTest found = b.comm().TestOrigin();
        EXPECT_TRUE(found.icPresent);
        EXPECT_EQ(found.partOrigin, origin);
        EXPECT_EQ(b.trace().commands(),
                  b.lines({"reset", "reset", "wait 0.07", "write CC", "wait 0.07", "write 99", "read"}));
    }
}

TEST(Communication, ReadProfileAlwaysUsesSkipRom) {
    Bench b(true);
    b.comm().setSingleDeviceMode([] { return false; });
    b.fake->answers = {0x55};
    b.comm().ReadProfile();
    EXPECT_EQ(b.comm().ProfileResult, 0x55);
    EXPECT_EQ(b.trace().lines(),
              b.lines({"reset -> 1", "wait 0.07", "write CC", "wait 0.07", "wait 0.07", "write 99", "read -> 55"}));
    b.fake->answers = {0x54};
    b.comm().ReadProfile();
    EXPECT_EQ(b.comm().ProfileResult, 0);
}

TEST(Communication, ProgramPulseIsLeadInThenTimedSwitch) {
    Bench b(true);
    b.comm().ProgramPulse();
    EXPECT_EQ(b.trace().lines(), b.lines({"wait 0.002", "pulse on", "wait 0.07", "pulse off"}));
}

TEST(Communication, BitsAndBytesOfAnEmptyBusReadHigh) {
    Bench b(false);
    EXPECT_EQ(b.comm().BusReadByte(), 0xFF);
    EXPECT_EQ(b.comm().LastReadByte, 0xFF);
    EXPECT_EQ(b.comm().BusReadBit(), 1);
    b.comm().BusWriteByte(0x33);
    EXPECT_EQ(b.trace().lines(), b.lines({"read -> FF", "read bit -> 1", "write 33"}));
}

TEST(Communication, CommandFrameIsAcceptedOnlyWhenTheChipAnswersItsCrc) {
    // C3 00 00 has the CRC-8 B7; the answer is read once, after the last byte and its wait.
    const struct {
        FrameWaits waits;
        std::uint8_t answer;
        bool accepted;
        std::initializer_list<const char*> trace;
    } cases[] = {
        {FrameWaits::None, 0xB7, true, {"write C3", "write 00", "write 00", "read -> B7"}},
        {FrameWaits::None, 0xB6, false, {"write C3", "write 00", "write 00", "read -> B6"}},
        {FrameWaits::AfterEachByte,
         0xB7,
         true,
         {"write C3", "wait 0.07", "write 00", "wait 0.07", "write 00", "wait 0.07", "read -> B7"}},
    };
    for (const auto& c : cases) {
        Bench b(true);
        b.fake->answers = {c.answer};
        EXPECT_EQ(SendCommandFrame(b.comm(), std::array<std::uint8_t, 3>{0xC3, 0x00, 0x00}, c.waits), c.accepted);
        EXPECT_EQ(b.comm().LastReadByte, c.answer);
        EXPECT_EQ(b.trace().lines(), b.lines(c.trace));
    }
}
