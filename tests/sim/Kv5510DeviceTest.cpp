/*
 * Drives one simulated chip through BusScript, byte by byte, and checks its answers against state
 * read straight from the device. Each test gets a new fixture that adds one device to the bench.
 * Its memory and status are filled so that a byte from the wrong address gives a different value.
 * A test sets the chip's profile, lock, ROM ID or memory with setters, then runs the protocol:
 * reset and Skip ROM, command, CRC answer, data, confirm byte, programming pulse. It then checks
 * the bytes read from the bus and the chip's state afterwards.
 */
#include "Kv5510Device.h"
#include "BusScript.h"
#include "SimBench.h"

#include <gtest/gtest.h>

#include <span>

using namespace kv;
using namespace kv::protocol;
using namespace kv::sim;

namespace {

// One chip whose data and status bytes all differ, so an answer from the wrong place shows.
class OneChip : public ::testing::Test {
protected:
    OneChip() {
        auto device = std::make_unique<Kv5510Device>();
        Kv5510Device::Memory memory;
        // Because 7 is odd, i * 7 + 3 taken mod 256 never repeats within 256 addresses. For
        // example, address 0 holds 0x03 and address 1 holds 0x0A.
        for (int i = 0; i < MemorySize; ++i)
            memory[i] = static_cast<std::uint8_t>(i * 7 + 3);
        device->setMemory(memory);
        // The last status byte is 0x00, which the read from address 7 below expects.
        device->setStatus({0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0x00});
        // The pointer is taken before the move, because after std::move the unique_ptr is empty.
        // The bench owns the device; the test reaches it only through this pointer.
        chip = device.get();
        bench.addDevice(std::move(device));
    }

    // A chip with all data bytes erased, for programming.
    void blankData() {
        // 0xFF everywhere, because programming can only clear bits and a later write must start
        // from all ones.
        Kv5510Device::Memory memory;
        memory.fill(0xFF);
        chip->setMemory(memory);
    }

    // bench is declared before bus so that bus is built on a bench that already exists, since
    // members are built in declaration order.
    SimBench bench;
    BusScript bus{bench};
    Kv5510Device* chip = nullptr;
};

using Kv5510Chip = OneChip;

// Copies the half-open range [from, to) with no bounds check, so to must not pass the span's size.
Bytes slice(std::span<const std::uint8_t> bytes, int from, int to) {
    return Bytes(bytes.begin() + from, bytes.begin() + to);
}

TEST_F(Kv5510Chip, PageReadGivesTheRestOfEachPageWithItsCrcToTheEndOfMemory) {
    // Known vector: the CRC of the command C3 00 00.
    bus.skipRom();
    bus.send({ReadPageCrc, 0x00, 0x00});
    EXPECT_EQ(bus.receive(), 0xB7);

    // The starts are the first byte, a byte near the end of a page, another page start and the
    // last address. This checks partial first pages as well as whole ones.
    for (int start : {0x00, 0x1E, 0x40, 0x7F}) {
        SCOPED_TRACE(start);
        bus.skipRom();
        const Bytes command = {ReadPageCrc, static_cast<std::uint8_t>(start), 0x00};
        bus.send(command);
        EXPECT_EQ(bus.receive(), Crc8(command));
        // Each step jumps to the next page boundary. With pages of 0x20 bytes, a start of 0x1E
        // reads 0x1E–0x1F and its CRC, then 0x20–0x3F and its CRC, and so on.
        for (int from = start; from < MemorySize; from = (from / PageSize + 1) * PageSize) {
            const Bytes run = slice(chip->memory(), from, (from / PageSize + 1) * PageSize);
            EXPECT_EQ(bus.receive(int(run.size())), run) << "from " << from;
            EXPECT_EQ(bus.receive(), Crc8(run)) << "from " << from;
        }
        // Past the last page's CRC the chip sends nothing more, and reads give 0xFF.
        EXPECT_EQ(bus.receive(2), Bytes({0xFF, 0xFF}));
    }
}

TEST_F(Kv5510Chip, StatusReadRunsToTheLastStatusByte) {
    for (int start : {0, 3, 7}) {
        SCOPED_TRACE(start);
        bus.skipRom();
        const Bytes command = {ReadStatus, static_cast<std::uint8_t>(start), 0x00};
        bus.send(command);
        EXPECT_EQ(bus.receive(), Crc8(command));
        // The run goes from start to the end of status, so a start of 3 gives bytes 3 to 7 under
        // one CRC.
        const Bytes run = slice(chip->status(), start, StatusSize);
        EXPECT_EQ(bus.receive(int(run.size())), run);
        EXPECT_EQ(bus.receive(), Crc8(run));
        // After the CRC, the chip is done.
        EXPECT_EQ(bus.receive(), 0xFF);
    }
    // From 7 the answer is a single status byte with the CRC of that byte alone.
    bus.skipRom();
    bus.send({ReadStatus, 0x07, 0x00});
    EXPECT_EQ(bus.receive(3), Bytes({Crc8(Bytes{ReadStatus, 0x07, 0x00}), 0x00, Crc8(Bytes{0x00})}));
}

TEST_F(Kv5510Chip, ProfileQueryAndUnknownCommands) {
    for (std::uint8_t profile : {Kv5510Device::BlankProfile, InhibitedProfile}) {
        chip->setProfile(profile);
        bus.skipRom();
        bus.send({ProfileQuery});
        // The query answers the profile byte and nothing more, so the second read is 0xFF.
        EXPECT_EQ(bus.receive(2), Bytes({profile, 0xFF}));
    }
    // An unknown function command silences the chip until the next reset.
    bus.skipRom();
    bus.send({0x42, ProfileQuery});
    EXPECT_EQ(bus.receive(), 0xFF);
    bus.skipRom();
    bus.send({ProfileQuery});
    // The profile is still InhibitedProfile, left by the last pass of the loop above.
    EXPECT_EQ(bus.receive(), InhibitedProfile);
}

TEST_F(Kv5510Chip, ProgrammingOnlyClearsBitsOfTheWholeGroup) {
    blankData();
    const Bytes first = {0x0F, 0xF0, 0xAA, 0x00, 0xFF, 0x55, 0x12, 0x80};
    // An address inside the group programs the group from its first byte.
    EXPECT_EQ(bus.writeGroup(0x23, first), first);
    EXPECT_TRUE(bus.crcOk());
    // 0x23 falls in the group 0x20–0x27, so those eight bytes change.
    EXPECT_EQ(slice(chip->memory(), 0x20, 0x28), first);

    const Bytes second = {0xF0, 0xFF, 0x0F, 0xFF, 0x00, 0xFF, 0xFF, 0x7F};
    // Each byte is the AND of first and second, for example 0xAA & 0x0F = 0x0A and 0x80 & 0x7F =
    // 0x00.
    const Bytes anded = {0x00, 0xF0, 0x0A, 0x00, 0x00, 0x55, 0x12, 0x00};
    EXPECT_EQ(bus.writeGroup(0x20, second), anded);
    EXPECT_EQ(slice(chip->memory(), 0x20, 0x28), anded);
    // The bytes on either side of the group stay erased, so the write reached no neighbour.
    EXPECT_EQ(chip->memory()[0x1F], 0xFF);
    EXPECT_EQ(chip->memory()[0x28], 0xFF);
}

TEST_F(Kv5510Chip, NothingIsProgrammedWithoutConfirmFollowedByThePulseSwitchingOn) {
    struct Case {
        const char* name;
        Bytes afterData;
        bool pulseAlreadyOn;
        bool resetBeforePulse;
        bool programs;
    };
    const Case cases[] = {
        {"confirm then pulse", {ProgramConfirm}, false, false, true},
        {"no confirm", {}, false, false, false},
        {"wrong confirm byte", {0x5A}, false, false, false},
        {"byte between confirm and pulse", {ProgramConfirm, 0x00}, false, false, false},
        {"reset between confirm and pulse", {ProgramConfirm}, false, true, false},
        {"pulse on before the confirm", {ProgramConfirm}, true, false, false},
    };
    // Zeros differ from the blank 0xFF in every bit, so any programming at all shows.
    const Bytes data(GroupSize, 0x00);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        blankData();
        // With the pulse already on, setting it on again at the pulse is no switch-on, so nothing
        // should program.
        bench.setProgrammingPulse(c.pulseAlreadyOn);
        bus.skipRom();
        bus.send({WriteMemory, 0x08, 0x00});
        bus.send(data);
        bus.send(c.afterData);
        if (c.resetBeforePulse)
            bench.reset();
        bench.setProgrammingPulse(true);
        bench.setProgrammingPulse(false);
        // When the write programs, the group 0x08–0x0F holds the zeros; otherwise it stays blank.
        EXPECT_EQ(slice(chip->memory(), 0x08, 0x10), c.programs ? data : Bytes(GroupSize, 0xFF));
    }
}

TEST_F(Kv5510Chip, StatusWriteClearsBitsAndAClearedBitProtectsItsPage) {
    blankData();
    // Runs a full status write and returns the byte the chip sends after the pulse, its read-back
    // of the status byte.
    const auto writeStatus = [this](std::uint8_t address, std::uint8_t value) {
        bus.skipRom();
        const Bytes command = {WriteStatus, address, 0x00, value};
        bus.send(command);
        EXPECT_EQ(bus.receive(), Crc8(command));
        bus.send({ProgramConfirm});
        bus.pulse();
        return bus.receive();
    };
    // Known vector: the status write of address 7 with 00 answers 23.
    bus.skipRom();
    bus.send({WriteStatus, 0x07, 0x00, 0x00});
    EXPECT_EQ(bus.receive(), 0x23);
    // Page 1 write-protected; programming 1s afterwards brings nothing back.
    EXPECT_EQ(writeStatus(0x00, 0xFD), 0xFD);
    // A second write of 0xFF is ANDed with the stored 0xFD, so bit 1 stays clear.
    EXPECT_EQ(writeStatus(0x00, 0xFF), 0xFD);
    EXPECT_EQ(chip->status()[0], 0xFD);

    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    // The group at 0x20 lies in the protected page. The CRC answers are still right, yet the
    // read-back is blank and memory is not changed.
    EXPECT_EQ(bus.writeGroup(0x20, data), Bytes(GroupSize, 0xFF));
    EXPECT_TRUE(bus.crcOk());
    EXPECT_EQ(slice(chip->memory(), 0x20, 0x28), Bytes(GroupSize, 0xFF));
    // Page 0 is not protected, so the same data programs there.
    EXPECT_EQ(bus.writeGroup(0x00, data), data);
}

TEST_F(Kv5510Chip, IdRomIsOneTimeProgrammableAndClosedOnceInhibited) {
    // Writes the whole ID ROM as the tool does: one command, then byte after byte.
    const auto writeIdRom = [this](const RomId& id) {
        bus.skipRom();
        Bytes readBack;
        for (int a = 0; a < RomIdSize; ++a) {
            // The first CRC covers the command; each later one the address and its byte.
            const Bytes sent = a == 0 ? Bytes{WriteIdRom, 0x00, 0x00, id[0]} : Bytes{id[a]};
            bus.send(sent);
            // For address 0 the checked bytes are the whole four-byte frame; for each later one,
            // the address and the byte just sent.
            const Bytes checked = a == 0 ? sent : Bytes{std::uint8_t(a), id[a]};
            EXPECT_EQ(bus.receive(), Crc8(checked)) << "address " << a;
            bus.send({ProgramConfirm});
            bus.pulse();
            readBack.push_back(bus.receive());
        }
        return readBack;
    };
    RomId unprogrammed;
    unprogrammed.fill(0xFF);
    const RomId oldId = SimDevice::makeRomId(Kv5510Device::FamilyCode, 0x0F0F0F);
    const RomId newId = SimDevice::makeRomId(Kv5510Device::FamilyCode, 0xABCDEF);
    RomId anded;
    // An already programmed ID can only lose bits, so the expected result is the byte-wise AND of
    // the old and new IDs.
    for (int a = 0; a < RomIdSize; ++a)
        anded[a] = oldId[a] & newId[a];
    struct Case {
        const char* name;
        RomId before;
        std::uint8_t profile;
        bool locked;
        RomId after;
    };
    const Case cases[] = {
        {"unprogrammed", unprogrammed, Kv5510Device::BlankProfile, false, newId},
        {"programmed: only clears bits", oldId, Kv5510Device::BlankProfile, false, anded},
        {"profile inhibited", unprogrammed, InhibitedProfile, false, unprogrammed},
        {"locked", unprogrammed, Kv5510Device::BlankProfile, true, unprogrammed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives on across the loop, so each case sets all three states itself.
        chip->setRomId(c.before);
        chip->setProfile(c.profile);
        chip->setIdRomLocked(c.locked);
        EXPECT_EQ(writeIdRom(newId), Bytes(c.after.begin(), c.after.end()));
        EXPECT_EQ(chip->romId(), c.after);
        // After a reset, Read ROM sends the ID without a Skip ROM. This checks what the bus
        // reports, not only the stored value.
        bench.reset();
        bus.send({ReadRom});
        EXPECT_EQ(bus.receive(RomIdSize), Bytes(c.after.begin(), c.after.end()));
    }
}

TEST_F(Kv5510Chip, InhibitWriteAnswersOneByteAndActsByItsPair) {
    struct Case {
        std::array<std::uint8_t, 2> pair;
        std::uint8_t profile;
        bool locked;
    };
    // The first pair inhibits the profile and the second locks the ID ROM. A pair that matches
    // neither changes nothing.
    const Case cases[] = {
        {FirstInhibitPair, InhibitedProfile, false},
        {SecondInhibitPair, Kv5510Device::BlankProfile, true},
        {{0x02, 0x02}, Kv5510Device::BlankProfile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pair));
        // Each case starts from a blank profile and an unlocked ID ROM, so an earlier case cannot
        // carry its result into the next.
        chip->setProfile(Kv5510Device::BlankProfile);
        chip->setIdRomLocked(false);
        bus.skipRom();
        const Bytes inhibit = {InhibitWrite, c.pair[0], c.pair[1]};
        bus.send(inhibit);
        // The answer is the CRC of the three bytes alone; the read after it is 0xFF.
        EXPECT_EQ(bus.receive(2), Bytes({Crc8(inhibit), 0xFF}));
        bus.send({ProgramConfirm});
        bus.pulse();
        EXPECT_EQ(chip->profile(), c.profile);
        EXPECT_EQ(chip->idRomLocked(), c.locked);
        // The chip counts as inhibited when either the profile is inhibited or the ID ROM is
        // locked.
        EXPECT_EQ(chip->inhibited(), c.profile == InhibitedProfile || c.locked);
        bus.skipRom();
        bus.send({ProfileQuery});
        EXPECT_EQ(bus.receive(), c.profile);
    }
}

} // namespace
