// The line-driver emulator's time and rates, through the POSIX client: what the timing model
// charges (bus steps, characters each way, a block sent ahead), the receive buffer under a
// flush, and the baud rate: the answer at the new rate, a break back to 9600, a line too slow
// for the rate. The model's figures are computed, not measured, so they are compared exactly.
#include "Kv5510Device.h"
#include "LineDriverClient.h"
#include "LineDriverEmulator.h"
#include "SimBench.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using kv::sim::Kv5510Device;
using Bytes = std::vector<std::uint8_t>;
using Micros = std::chrono::duration<double, std::micro>;

namespace {

constexpr std::uint8_t TimingByte = 0xC1;
constexpr std::uint8_t Reset = 0xC1;
constexpr std::uint8_t DataMode = 0xE1;
constexpr std::uint8_t CommandMode = 0xE3;
constexpr std::uint8_t PresenceWith12V = 0xED;
constexpr std::uint8_t Baud115200 = 0x77; // 0 111 011 1
constexpr std::uint8_t ReadBaud = 0x0F;   // 0 000 111 1

// One character, ten bits, at each rate.
constexpr double At9600 = 1e7 / 9600;
constexpr double At115200 = 1e7 / 115200;

// A paced emulator with one chip, calibrated, its slots set as the serial adapter sets them:
// write-1 low time 10 µs, sample offset 8 µs, so a 1 or read slot takes 67 µs, a 0 slot 65 µs.
struct Line {
    kv::sim::SimBench bench;
    kv::sim::LineDriverEmulator emulator{bench};
    std::unique_ptr<LineDriverClient> client;

    Line() {
        bench.addDevice(std::make_unique<Kv5510Device>());
        EXPECT_TRUE(emulator.start());
        client = std::make_unique<LineDriverClient>(emulator.portName());
        client->send({TimingByte});
        EXPECT_EQ(client->exchange({0x45, 0x5B}, 2), (Bytes{0x44, 0x5A}));
    }

    Bytes exchange(const Bytes& bytes, std::size_t answers) { return client->exchange(bytes, answers); }

    // What the model charged for what is sent from here on.
    template <typename Step> kv::sim::LineDriverEmulator::LineTime cost(Step step) {
        const auto before = emulator.lineTime();
        step();
        const auto after = emulator.lineTime();
        return {after.floor - before.floor, after.bus - before.bus, after.rounds - before.rounds};
    }

    // Sends bytes only once the emulator has taken every one before them off the port, so the
    // port's rate when they are taken is the one they were written at.
    void sendTaken(const Bytes& bytes) {
        const int taken = emulator.takenCount() + int(bytes.size());
        client->send(bytes);
        ASSERT_TRUE(emulator.waitUntil([&] { return emulator.takenCount() >= taken; }, 10s));
    }

    // The chip to 115,200 baud, the port after it; answered at the new rate.
    void fastRate() {
        // Twenty baud reads go first at 9600, so the rate change is handled some 20 ms after the
        // port has followed. Their own answers (00) are lost once it has, or read past when they
        // came before.
        Bytes bytes(20, ReadBaud);
        bytes.push_back(Baud115200);
        sendTaken(bytes);
        ASSERT_TRUE(client->setSpeed(B115200));
        std::optional<std::uint8_t> answer;
        do
            answer = client->answer();
        while (answer == std::uint8_t(0x00));
        ASSERT_EQ(answer, std::uint8_t(0x76));
    }
};

} // namespace

TEST(LineTiming, BusStepsCostTheirTimeAtRegularSpeedBesideTheCharacters) {
    Line line;
    struct Row {
        const char* name;
        Bytes sent;
        std::size_t answers;
        double busUs;
    };
    const Row rows[] = {
        {"reset: 512 us low, 584 us for the presence", {Reset}, 1, 1096},
        {"a 1 slot", {0x91}, 1, 67},
        {"a 0 slot", {0x81}, 1, 65},
        {"a configuration read takes no bus time", {ReadBaud}, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cost = line.cost([&] { ASSERT_EQ(line.exchange(row.sent, row.answers).size(), row.answers); });
        EXPECT_EQ(cost.rounds, 1);
        EXPECT_NEAR(Micros(cost.bus).count(), row.busUs, 0.01);
        // One character in, the bus, one character back.
        EXPECT_NEAR(Micros(cost.floor).count(), row.busUs + 2 * At9600, 0.01);
    }
    // A data byte is its eight slots; 0x0F: four 1 slots and four 0 slots.
    line.client->send({DataMode});
    const auto byte = line.cost([&] { ASSERT_EQ(line.exchange({0x0F}, 1).size(), 1u); });
    EXPECT_NEAR(Micros(byte.bus).count(), 4 * 67 + 4 * 65, 0.01);
}

TEST(LineTiming, AHostThatSendsAheadPaysBusTimeNotTurnaround) {
    Line line;
    line.fastRate();
    // Four read bytes (eight 67 µs slots each) one at a time: each is a round of a character in,
    // 536 µs of bus and a character back (the first with the switch to data mode before it).
    const auto singly = line.cost([&] {
        ASSERT_EQ(line.exchange({DataMode, 0xFF}, 1).size(), 1u);
        for (int i = 1; i < 4; ++i)
            ASSERT_EQ(line.exchange({0xFF}, 1).size(), 1u);
    });
    EXPECT_EQ(singly.rounds, 4);
    EXPECT_NEAR(Micros(singly.floor).count(), At115200 + 4 * (At115200 + 536 + At115200), 0.01);
    // The same four sent as one block: the bus works while the characters come, and only the
    // first character in and the last one back are not under it.
    const auto block = line.cost([&] { ASSERT_EQ(line.exchange(Bytes(4, 0xFF), 4).size(), 4u); });
    EXPECT_EQ(block.rounds, 1);
    EXPECT_NEAR(Micros(block.floor).count(), At115200 + 4 * 536 + At115200, 0.01);
}

TEST(LineTiming, CharactersTakenBeforeAFlushAreNotLost) {
    Line line;
    // The chip in data mode with the search accelerator on, as a client leaves it after a search
    // block; then, while the chip is still busy with a block of data bytes at 9600 baud, the
    // client switches back to command mode, drains and flushes its port.
    line.client->send({CommandMode, 0xB1, DataMode});
    line.client->send(Bytes(32, 0xFF)); // two search blocks: some 70 ms of answers and bus
    line.sendTaken({CommandMode, 0xA5});
    ::tcdrain(line.client->fd());
    ::tcflush(line.client->fd(), TCIOFLUSH);
    // The blocks' answers still to come go by (none of them ends in 01); then the reset is
    // answered as a reset in command mode, and a data byte is answered alone: the accelerator is
    // off. Nothing of the switch was lost.
    line.client->send({Reset});
    std::optional<std::uint8_t> answer;
    do
        answer = line.client->answer();
    while (answer && (*answer & 0x03) != 0x01);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, PresenceWith12V);
    EXPECT_EQ(line.exchange({DataMode, 0xFF}, 1), Bytes{0xFF});
}

TEST(LineTiming, TheAnswerToARateChangeComesAtTheNewRate) {
    Line line;
    line.fastRate();
    EXPECT_EQ(line.emulator.baudRate(), 115200);
    // At the new rate everything answers, and a character still sent at 9600 is garbled.
    EXPECT_EQ(line.exchange({ReadBaud, Reset}, 2), (Bytes{0x06, PresenceWith12V}));
    ASSERT_TRUE(line.client->setSpeed(B9600));
    line.sendTaken({ReadBaud});
    ASSERT_TRUE(line.client->setSpeed(B115200));
    EXPECT_EQ(line.exchange({ReadBaud}, 1), Bytes{0x06});
}

TEST(LineTiming, ABreakBringsTheChipBackTo9600) {
    Line line;
    line.fastRate();
    // A client that opens the port at 9600 is not heard (garbled) until it sends a break: a null
    // at 2400 baud holds the line low for 3.75 ms. The chip then waits for its timing byte.
    ASSERT_TRUE(line.client->setSpeed(B2400));
    line.sendTaken({0x00});
    ASSERT_TRUE(line.client->setSpeed(B9600));
    EXPECT_EQ(line.exchange({TimingByte, ReadBaud}, 1), Bytes{0x00});
    EXPECT_EQ(line.emulator.baudRate(), 9600);
    // A 0x00 at 9600 is no break (0.94 ms low) and changes nothing.
    EXPECT_EQ(line.exchange({0x00, ReadBaud}, 1), Bytes{0x00});
}

TEST(LineTiming, ALineTooSlowForTheRateLosesItsAnswers) {
    Line line;
    line.emulator.setCableLimit(57600);
    Bytes bytes(20, ReadBaud);
    bytes.push_back(Baud115200);
    line.sendTaken(bytes);
    ASSERT_TRUE(line.client->setSpeed(B115200));
    // Neither the answer nor a read at the new rate gets across (the baud reads' own answers at
    // 9600 may have come before the port changed).
    line.client->send({ReadBaud});
    while (const auto answer = line.client->answer(500))
        EXPECT_EQ(*answer, 0x00);
    // Back to 9600 with a break, everything answers again.
    ASSERT_TRUE(line.client->setSpeed(B2400));
    line.sendTaken({0x00});
    ASSERT_TRUE(line.client->setSpeed(B9600));
    EXPECT_EQ(line.exchange({TimingByte, ReadBaud}, 1), Bytes{0x00});
}
