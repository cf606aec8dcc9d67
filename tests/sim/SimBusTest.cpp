/*
 * Tests the simulated bus through SimBench, which stands in for a BusMaster. Reset reports
 * presence when any chip is on the bus, ROM commands decide which chips answer the next command,
 * and several chips answering at once give the AND of their bits. Search ROM lets each chip be
 * found bit by bit, and an unanswered read gives 0xFF. Fault rates, drawn from a seed, can corrupt
 * CRC bits, drop presence, fail programming or silence a chip until the next reset.
 */
#include "BusScript.h"
#include "Kv5510Device.h"
#include "SimBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

using namespace kv;
using namespace kv::protocol;
using namespace kv::sim;

namespace {

// A kv5510 with a serial-based ROM ID and a chosen profile, so ProfileQuery shows which chips
// answered.
std::unique_ptr<Kv5510Device> chipWithProfile(std::uint64_t serial, std::uint8_t profile) {
    auto chip = std::make_unique<Kv5510Device>(SimDevice::makeRomId(Kv5510Device::FamilyCode, serial));
    chip->setProfile(profile);
    return chip;
}

// The usual search: at each bit where both values answer, take 0 first and come back for 1.
std::vector<RomId> searchAll(BusMaster& bus) {
    std::vector<RomId> found;
    RomId previous{};
    // A value of -1 marks the first pass. After that it is the deepest bit where the last pass
    // chose 0 at a branch.
    int lastDiscrepancy = -1;
    do {
        if (!bus.reset())
            break;
        bus.writeByte(SearchRom);
        RomId id{};
        int lastZero = -1;
        for (int bit = 0; bit < RomIdSize * 8; ++bit) {
            const bool value = bus.readBit();
            const bool complement = bus.readBit();
            // Both the bit and its complement read 1 only when no chip drove the line.
            if (value && complement)
                return found; // nobody left
            bool direction = value;
            if (value == complement) {
                // Below the last branch the previous ID's path is repeated; at it, 1 is taken;
                // past it, 0 is taken first. For example, one branch at bit 20 gives 0 on the
                // first pass and 1 on the second.
                direction = bit < lastDiscrepancy ? (previous[bit / 8] >> (bit % 8)) & 1u : bit == lastDiscrepancy;
                if (!direction)
                    lastZero = bit;
            }
            if (direction)
                id[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
            bus.writeBit(direction);
        }
        found.push_back(id);
        previous = id;
        // With no 0 chosen at any branch, lastZero stays -1 and the loop ends.
        lastDiscrepancy = lastZero;
    } while (lastDiscrepancy >= 0);
    return found;
}

TEST(SimBus, PresenceAndDescriptionFollowTheNumberOfChips) {
    const std::pair<int, const char*> cases[] = {
        {0, "Simulated bench: no chips"}, {1, "Simulated bench: 1 chip"}, {3, "Simulated bench: 3 chips"}};
    for (const auto& [count, text] : cases) {
        SimBench bench;
        for (int i = 0; i < count; ++i)
            bench.addDevice(chipWithProfile(i, 0xFF));
        EXPECT_EQ(bench.description(), QString::fromLatin1(text));
        EXPECT_EQ(bench.reset(), count > 0);
        // Read ROM needs no selecting; with no chips the line stays high and reads 0xFF.
        bench.writeByte(ReadRom);
        EXPECT_EQ(bench.readByte(), count > 0 ? Kv5510Device::FamilyCode : 0xFF);
    }
}

TEST(SimBus, ReadRomGivesTheIdInBusOrderAndSelectsTheChip) {
    SimBench bench;
    bench.addDevice(chipWithProfile(0x0000'0123'4567, 0x3C));
    BusScript bus(bench);
    ASSERT_TRUE(bench.reset());
    bus.send({ReadRom});
    const Bytes id = bus.receive(RomIdSize);
    // Bus order is the family code first, then the serial least significant byte first, then the
    // CRC. Serial 0x0000'0123'4567 gives 67 45 23 01 00 00.
    EXPECT_EQ(id, Bytes({0x09, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00, Crc8(Bytes(id.begin(), id.end() - 1))}));
    bus.send({ProfileQuery});
    EXPECT_EQ(bus.receive(), 0x3C);
}

TEST(SimBus, SearchRomFindsEveryChipBitByBit) {
    // Serials sharing their low bits so the search has to branch deep into the ID.
    const RomId ids[] = {SimDevice::makeRomId(0x09, 0x10'0001), SimDevice::makeRomId(0x09, 0x00'0001),
                         SimDevice::makeRomId(0x09, 0x80'0003)};
    SimBench bench;
    for (const RomId& id : ids)
        bench.addDevice(std::make_unique<Kv5510Device>(id));
    auto found = searchAll(bench);
    std::vector<RomId> expected(std::begin(ids), std::end(ids));
    // The order of the IDs depends on their bit values, so both lists are sorted before comparing.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);

    // After the 64 bits the one chip left is selected.
    bench.reset();
    bench.writeByte(SearchRom);
    // Writing ids[1]'s bits as the direction leaves that chip alone selected.
    for (int bit = 0; bit < RomIdSize * 8; ++bit) {
        bench.readBit();
        bench.readBit();
        bench.writeBit((ids[1][bit / 8] >> (bit % 8)) & 1u);
    }
    bench.writeByte(ReadStatus);
    bench.writeByte(0x07);
    bench.writeByte(0x00);
    // Only the selected chip answers, and its first byte after the command is the CRC8 of the
    // command.
    EXPECT_EQ(bench.readByte(), Crc8(Bytes{ReadStatus, 0x07, 0x00}));
}

TEST(SimBus, RomCommandsDecideWhoAnswersAndAnswersAreWiredAnd) {
    SimBench bench;
    auto a = chipWithProfile(1, 0x3C);
    auto b = chipWithProfile(2, 0x55);
    const RomId idA = a->romId();
    const RomId idB = b->romId();
    bench.addDevice(std::move(a));
    bench.addDevice(std::move(b));
    const auto match = [](const RomId& id) {
        Bytes out = {MatchRom};
        out.insert(out.end(), id.begin(), id.end());
        return out;
    };
    RomId nobody = idA;
    nobody[3] ^= 0x10;
    // Skip ROM makes both chips answer together, so the result is 0x3C & 0x55. A match with one
    // flipped bit, or the unknown command 0x42, leaves every chip silent.
    const std::pair<Bytes, std::uint8_t> cases[] = {
        {{SkipRom}, 0x3C & 0x55}, {match(idA), 0x3C}, {match(idB), 0x55}, {match(nobody), 0xFF}, {{0x42}, 0xFF},
    };
    BusScript bus(bench);
    for (const auto& [rom, profile] : cases) {
        SCOPED_TRACE(testing::PrintToString(rom));
        ASSERT_TRUE(bench.reset());
        bus.send(rom);
        bus.send({ProfileQuery});
        EXPECT_EQ(bus.receive(), profile);
    }
    // Both chips answering Read ROM at once: the AND of both IDs.
    bench.reset();
    bus.send({ReadRom});
    Bytes both;
    for (int i = 0; i < RomIdSize; ++i)
        both.push_back(idA[i] & idB[i]);
    EXPECT_EQ(bus.receive(RomIdSize), both);
}

TEST(SimBus, BitAndByteSlotsMixAndResetRealigns) {
    SimBench bench;
    bench.addDevice(chipWithProfile(1, 0x3C));
    // Three stray bits before the reset must not shift the next command.
    bench.writeBit(true);
    bench.writeBit(false);
    bench.writeBit(true);
    bench.reset();
    bench.writeByte(SkipRom);
    for (int i = 0; i < 8; ++i)
        bench.writeBit((ProfileQuery >> i) & 1u);
    std::uint8_t profile = 0;
    for (int i = 0; i < 8; ++i)
        profile |= static_cast<std::uint8_t>(bench.readBit() << i);
    EXPECT_EQ(profile, 0x3C);

    // Writing while the chip still has an answer queued cuts the answer off.
    BusScript bus(bench);
    bus.skipRom();
    bus.send({ReadStatus, 0x07, 0x00});
    bus.receive();
    bench.writeBit(true); // status byte 07 (00) and its CRC were next
    EXPECT_EQ(bus.receive(2), Bytes({0xFF, 0xFF}));
}

// Reads the status byte 07 repeatedly; gives every CRC byte as it came over the bus.
Bytes statusCrcs(const FaultRates& rates, int rounds) {
    SimBench bench;
    bench.addDevice(std::make_unique<Kv5510Device>());
    bench.setFaultRates(rates);
    BusScript bus(bench);
    Bytes crcs;
    for (int i = 0; i < rounds; ++i) {
        bus.skipRom();
        bus.send({ReadStatus, 0x07, 0x00});
        crcs.push_back(bus.receive());
        bus.receive();
        crcs.push_back(bus.receive());
    }
    return crcs;
}

// The same seed gives the same corrupted bytes, and another seed gives different ones. Each byte
// has at most one bit flipped, and some but not all bytes are hit.
TEST(SimFaults, CrcErrorsRepeatWithTheSeedAndFlipOneBit) {
    const int rounds = 40;
    const Bytes clean = statusCrcs({}, rounds);
    const Bytes first = statusCrcs({.seed = 7, .crcError = 0.5}, rounds);
    EXPECT_EQ(statusCrcs({.seed = 7, .crcError = 0.5}, rounds), first);
    EXPECT_NE(statusCrcs({.seed = 8, .crcError = 0.5}, rounds), first);
    int corrupted = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const int flipped = std::popcount(static_cast<unsigned>(clean[i] ^ first[i]));
        EXPECT_LE(flipped, 1) << "byte " << i;
        corrupted += flipped;
    }
    EXPECT_GT(corrupted, 0);
    EXPECT_LT(corrupted, int(clean.size()));
}

// Rates of 1 make every presence pulse missing and every programming attempt fail.
TEST(SimFaults, FullRatesMissPresenceAndFailProgramming) {
    SimBench bench;
    auto device = std::make_unique<Kv5510Device>();
    Kv5510Device* chip = device.get();
    bench.addDevice(std::move(device));
    bench.setFaultRates({.noPresence = 1, .programFail = 1});
    BusScript bus(bench);

    // The chips reset all the same; only the presence pulse is lost.
    EXPECT_FALSE(bus.skipRom());
    bus.send({ProfileQuery});
    EXPECT_EQ(bus.receive(), Kv5510Device::BlankProfile);

    const Bytes data(GroupSize, 0x00);
    // The failed programming reads back 0xFF and leaves memory untouched.
    EXPECT_EQ(bus.writeGroup(0x00, data), Bytes(GroupSize, 0xFF));
    EXPECT_EQ(chip->memory()[0], 0xFF);

    bench.setFaultRates({});
    EXPECT_TRUE(bus.skipRom());
    EXPECT_EQ(bus.writeGroup(0x00, data), data);
}

} // namespace

// InhibitedProfile differs from 0xFF, so an answer from the chip can be told apart from a silent
// line.
TEST(SimFaults, AChipSilentAfterPresenceIgnoresTheBusUntilTheNextReset) {
    SimBench bench;
    bench.addDevice(chipWithProfile(0x11, InhibitedProfile));
    Kv5510Device& chip = *bench.deviceAs<Kv5510Device>(0);
    bench.setFaultRates({.silentAfterPresence = 1});
    BusScript bus(bench);

    // The presence pulse comes; then nothing answers and nothing is taken.
    EXPECT_TRUE(bus.skipRom());
    bus.send({ProfileQuery});
    EXPECT_EQ(bus.receive(), 0xFF);
    EXPECT_TRUE(bench.reset());
    bench.writeByte(SearchRom);
    // Both search bits read 1, the same as an empty bus.
    EXPECT_TRUE(bench.readBit());
    EXPECT_TRUE(bench.readBit());
    EXPECT_EQ(bus.writeGroup(0x00, Bytes(GroupSize, 0x00)), Bytes(GroupSize, 0xFF));
    EXPECT_EQ(chip.memory()[0], 0xFF);

    bench.setFaultRates({});
    EXPECT_TRUE(bus.skipRom());
    bus.send({ProfileQuery});
    EXPECT_EQ(bus.receive(), InhibitedProfile);
}
