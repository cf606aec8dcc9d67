#include "Communication.h"
#include "AdapterHost.h"
#include "BusTrace.h"
#include "FakeBusMaster.h"
#include "RecordingAdapter.h"
#include "VirtualClock.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Communication over a recording adapter and virtual time sharing one trace. The bus is either
// empty (nothing opened) or a scripted fake master.
struct Bench {
    AdapterRegistry registry;
    AdapterHost host{registry};
    BusTrace trace;
    RecordingAdapter recorder{host, trace};
    VirtualClock clock{&trace};
    Communication comm{recorder, clock};
    FakeBusMaster* fake = nullptr;

    explicit Bench(bool withDevice) {
        if (withDevice) {
            registry.addAdapter({QStringLiteral("Fake"), AdapterKind::Hardware, [this] {
                                     auto m = std::make_unique<FakeBusMaster>();
                                     fake = m.get();
                                     return m;
                                 }});
            EXPECT_TRUE(host.OpenFirstFreeDevice());
        }
        comm.SelectedRomId = {0xE2, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x09};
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
    b.comm.MatchRom();
    EXPECT_EQ(b.trace.lines(), b.lines({"write 55", "wait 0.07", "write 09", "wait 0.07", "write 67", "wait 0.07",
                                        "write 45", "wait 0.07", "write 23", "wait 0.07", "write 01", "wait 0.07",
                                        "write 00", "wait 0.07", "write 00", "wait 0.07", "write E2", "wait 0.07"}));
    EXPECT_NEAR(b.clock.now(), 0.63, 1e-9);
}

TEST(Communication, ResetAndMatchRomSendsTheNineBytesWithoutWaits) {
    Bench b(true);
    b.comm.ResetAndMatchRom();
    EXPECT_EQ(b.trace.lines(), b.lines({"reset -> 1", "wait 0.07", "write 55", "write 09", "write 67", "write 45",
                                        "write 23", "write 01", "write 00", "write 00", "write E2", "wait 0.07"}));
}

TEST(Communication, CommInitFollowsTheApplicationMode) {
    Bench b(true);
    bool single = true;
    b.comm.setSingleDeviceMode([&] { return single; });
    b.comm.CommInit();
    EXPECT_EQ(b.trace.lines(), b.lines({"reset -> 1", "wait 0.07", "write CC", "wait 0.07"}));

    b.trace.clear();
    single = false;
    b.comm.CommInit();
    QStringList expected = b.lines({"reset -> 1", "wait 0.07", "write 55", "wait 0.07"});
    for (const char* byte : {"09", "67", "45", "23", "01", "00", "00", "E2"})
        expected << QStringLiteral("write ") + QString::fromLatin1(byte) << QStringLiteral("wait 0.07");
    expected << QStringLiteral("wait 0.07");
    EXPECT_EQ(b.trace.lines(), expected);
}

TEST(Communication, TestOriginOnAnEmptyBusSendsNothingAfterTheReset) {
    Bench b(false);
    bool origin = true, present = true;
    b.comm.TestOrigin(origin, present);
    EXPECT_FALSE(origin);
    EXPECT_FALSE(present);
    EXPECT_EQ(b.trace.lines(), b.lines({"reset -> 0"}));
}

TEST(Communication, TestOriginQueriesTheProfileOfAPresentChip) {
    for (const auto& [profile, origin] : {std::pair{0x55, true}, std::pair{0xFF, false}}) {
        Bench b(true);
        b.fake->answers = {static_cast<std::uint8_t>(profile)};
        bool bPartOrigin = !origin, bIcPresent = false;
        b.comm.TestOrigin(bPartOrigin, bIcPresent);
        EXPECT_TRUE(bIcPresent);
        EXPECT_EQ(bPartOrigin, origin);
        EXPECT_EQ(b.trace.commands(),
                  b.lines({"reset", "reset", "wait 0.07", "write CC", "wait 0.07", "write 99", "read"}));
    }
}

TEST(Communication, ReadProfileAlwaysUsesSkipRom) {
    Bench b(true);
    b.comm.setSingleDeviceMode([] { return false; });
    b.fake->answers = {0x55};
    b.comm.ReadProfile();
    EXPECT_EQ(b.comm.ProfileResult, 0x55);
    EXPECT_EQ(b.trace.lines(),
              b.lines({"reset -> 1", "wait 0.07", "write CC", "wait 0.07", "wait 0.07", "write 99", "read -> 55"}));
    b.fake->answers = {0x54};
    b.comm.ReadProfile();
    EXPECT_EQ(b.comm.ProfileResult, 0);
}

TEST(Communication, ProgramPulseIsLeadInThenTimedSwitch) {
    Bench b(true);
    b.comm.ProgramPulse();
    EXPECT_EQ(b.trace.lines(), b.lines({"wait 0.002", "pulse on", "wait 0.07", "pulse off"}));
}

TEST(Communication, BitsAndBytesOfAnEmptyBusReadHigh) {
    Bench b(false);
    b.comm.BusReadByte();
    EXPECT_EQ(b.comm.LastReadByte, 0xFF);
    EXPECT_EQ(b.comm.BusReadBit(), 1);
    b.comm.BusWriteByte(0x33);
    EXPECT_EQ(b.trace.lines(), b.lines({"read -> FF", "read bit -> 1", "write 33"}));
}
