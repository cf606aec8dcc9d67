#include "Communication.h"
#include "CommandFrame.h"
#include "FakeBusMaster.h"
#include "HexText.h"
#include "PageRig.h"
#include "RomCommands.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Shown E2 00 00 01 23 45 67 09: the family code 09 goes out first.
const RomId Chip = {0x09, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00, 0xE2};

// Communication on the test kit's PageRig, without a page. The bus is either empty (nothing
// opened) or a scripted fake master.
struct Bench : testkit::PageRig {
    FakeBusMaster* fake = static_cast<FakeBusMaster*>(master());

    explicit Bench(bool withDevice)
        : PageRig(withDevice ? Open([] { return std::make_unique<FakeBusMaster>(); }) : Open()) {}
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
    b.comm().MatchRom(Chip);
    EXPECT_EQ(b.trace().lines(), b.lines({"write 55", "wait 0.07", "write 09", "wait 0.07", "write 67", "wait 0.07",
                                          "write 45", "wait 0.07", "write 23", "wait 0.07", "write 01", "wait 0.07",
                                          "write 00", "wait 0.07", "write 00", "wait 0.07", "write E2", "wait 0.07"}));
    EXPECT_NEAR(b.clock().now(), 0.63, 1e-9);
}

TEST(Communication, ResetAndMatchRomSendsTheNineBytesWithoutWaits) {
    Bench b(true);
    b.comm().ResetAndMatchRom(Chip);
    EXPECT_EQ(b.trace().lines(), b.lines({"reset -> 1", "wait 0.07", "write 55", "write 09", "write 67", "write 45",
                                          "write 23", "write 01", "write 00", "write 00", "write E2", "wait 0.07"}));
}

TEST(Communication, CommInitFollowsTheAddressing) {
    Bench b(true);
    b.comm().CommInit(Addressing::Skip());
    EXPECT_EQ(b.trace().lines(), b.lines({"reset -> 1", "wait 0.07", "write CC", "wait 0.07"}));

    b.trace().clear();
    b.comm().CommInit(Addressing::Match(Chip));
    QStringList expected = b.lines({"reset -> 1", "wait 0.07", "write 55", "wait 0.07"});
    for (const char* byte : {"09", "67", "45", "23", "01", "00", "00", "E2"})
        expected << QStringLiteral("write ") + QString::fromLatin1(byte) << QStringLiteral("wait 0.07");
    expected << QStringLiteral("wait 0.07");
    EXPECT_EQ(b.trace().lines(), expected);
}

TEST(Communication, TestOriginOnAnEmptyBusSendsNothingAfterTheReset) {
    Bench b(false);
    const OriginTest found = b.comm().TestOrigin(Addressing::Skip());
    EXPECT_FALSE(found.partOrigin);
    EXPECT_FALSE(found.icPresent);
    EXPECT_EQ(b.trace().lines(), b.lines({"reset -> 0"}));
}

TEST(Communication, TestOriginQueriesTheProfileOfAPresentChip) {
    for (const auto& [profile, origin] : {std::pair{0x55, true}, std::pair{0xFF, false}}) {
        Bench b(true);
        b.fake->answers = {static_cast<std::uint8_t>(profile)};
        const OriginTest found = b.comm().TestOrigin(Addressing::Skip());
        EXPECT_TRUE(found.icPresent);
        EXPECT_EQ(found.partOrigin, origin);
        EXPECT_EQ(b.trace().commands(),
                  b.lines({"reset", "reset", "wait 0.07", "write CC", "wait 0.07", "write 99", "read"}));
    }
}

TEST(Communication, ReadProfileAlwaysUsesSkipRom) {
    Bench b(true);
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
    std::array<std::uint8_t, 2> block{0x00, 0x00};
    b.comm().BusReadBytes(block);
    EXPECT_EQ(block, (std::array<std::uint8_t, 2>{0xFF, 0xFF}));
    // Nothing open offers no search accelerator, and leaves no line for it.
    EXPECT_FALSE(b.comm().BusSearchTriplets(0));
    EXPECT_EQ(b.trace().lines(), b.lines({"read -> FF", "read bit -> 1", "write 33", "read -> FF", "read -> FF"}));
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

namespace {

// A ROM ID's 64 bits as a search pass meets them: ROM bit n is bit n - 1.
std::uint64_t RomBits(const RomId& id) {
    std::uint64_t bits = 0;
    for (int k = 7; k >= 0; --k)
        bits = bits << 8 | id[k];
    return bits;
}

RomId WithCrc(RomId id) {
    id.back() = Crc8(std::span(id.data(), id.size() - 1));
    return id;
}

} // namespace

TEST(Communication, AcceleratedSearchPassEndsAsTheBitByBitPassWouldAndNeverMakesUpARomId) {
    const RomId a = WithCrc({0x09, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00}); // ROM bit 3 is 0
    const RomId b = WithCrc({0x0D, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00}); // ROM bit 3 is 1
    RomId bBadCrc = b;
    bBadCrc.back() ^= 0x01;
    RomId ones;
    ones.fill(0xFF);
    const std::uint64_t all = ~std::uint64_t(0);
    const std::uint64_t bit3 = std::uint64_t(1) << 2;
    const std::uint64_t from20 = all << 19;
    const struct {
        const char* what;
        SearchState before;
        SearchTriplets reply;
        std::uint64_t directions; // what the pass asks of the accelerator
        SearchPassEnd end;
        SearchState after;
    } cases[] = {
        {"one chip", {}, {RomBits(a), 0}, 0, SearchPassEnd::Complete, {true, 0, a}},
        {"two chips, 0 taken at bit 3", {}, {RomBits(a), bit3}, 0, SearchPassEnd::Complete, {false, 3, a}},
        // Bits 1 and 2 follow the last pass, bit 3 turns to 1.
        {"two chips, 1 taken at bit 3",
         {false, 3, a},
         {RomBits(b), bit3},
         0b101,
         SearchPassEnd::Complete,
         {true, 0, b}},
        // The same reply, were no chip there from bit 3 on, would be made up: the CRC tells.
        {"1 taken, CRC fails", {false, 3, a}, {RomBits(bBadCrc), bit3}, 0b101, SearchPassEnd::NoDevice, {false, 0, a}},
        {"no chip", {}, {all, all}, 0, SearchPassEnd::NoDevice, {false, 0, {}}},
        // As the bit-by-bit pass does, the two bytes completed before bit 20 are kept.
        {"chips gone at bit 20",
         {},
         {RomBits(a) | from20, from20},
         0,
         SearchPassEnd::NoDevice,
         {false, 0, {0x09, 0x67}}},
        {"no chip, every direction 1", {false, 64, ones}, {all, all}, all, SearchPassEnd::NoDevice, {false, 0, ones}},
        // A line driver that wrote the asked direction where both reads were 1 would answer
        // these for a silent bus: the zeros are no ROM ID.
        {"no chip, directions written", {}, {0, all}, 0, SearchPassEnd::NoDevice, {false, 0, {}}},
        {"chips gone at bit 20, directions written",
         {},
         {RomBits(a) & ~from20, from20},
         0,
         SearchPassEnd::NoDevice,
         {false, 0, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench(true);
        bench.fake->triplets = c.reply;
        SearchState state = c.before;
        EXPECT_EQ(SearchRom(bench.comm(), state), c.end);
        EXPECT_EQ(bench.fake->directionsAsked, std::vector<std::uint64_t>{c.directions});
        EXPECT_EQ(state.doneSearch, c.after.doneSearch);
        EXPECT_EQ(state.lastDiscrepancy, c.after.lastDiscrepancy);
        EXPECT_EQ(state.foundRomId, c.after.foundRomId);
        // A reset, the ROM command and the accelerated pass: no bit slot of its own.
        ASSERT_EQ(bench.trace().lines().size(), 3);
        EXPECT_EQ(bench.trace().lines().mid(0, 2), bench.lines({"reset -> 1", "write F0"}));
    }
    Bench bench(true);
    bench.fake->triplets = SearchTriplets{RomBits(b), bit3};
    SearchState state{false, 3, a};
    SearchRom(bench.comm(), state);
    EXPECT_EQ(bench.trace().lines().last(),
              QStringLiteral("search triplets 0000000000000005 -> written 160000012345670D equal 0000000000000004"));
}
