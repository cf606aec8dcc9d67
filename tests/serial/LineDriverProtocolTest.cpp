// The line-driver emulator byte by byte, through a client of our own in plain POSIX calls: every
// command of the chip's serial side, on a simulated bench. Replies are not paced here.
#include "ChipProtocol.h"
#include "Kv5510Device.h"
#include "LineDriverClient.h"
#include "LineDriverEmulator.h"
#include "SimBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace kv;
using sim::Kv5510Device;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint8_t TimingByte = 0xC1;
constexpr std::uint8_t DataMode = 0xE1;
constexpr std::uint8_t CommandMode = 0xE3;
constexpr std::uint8_t EndPulse = 0xF1;
constexpr std::uint8_t PresenceWith12V = 0xED; // 11 1 011 01

RomId chipId(std::uint64_t serial) {
    return sim::SimDevice::makeRomId(Kv5510Device::FamilyCode, serial);
}

// An emulator on a bench of blank chips, and a client that has sent it the timing byte.
struct Line {
    sim::SimBench bench;
    sim::LineDriverEmulator emulator{bench};
    std::unique_ptr<LineDriverClient> client;

    explicit Line(const std::vector<RomId>& chips = {}, bool calibrate = true) {
        for (const RomId& id : chips)
            bench.addDevice(std::make_unique<Kv5510Device>(id));
        emulator.setPaced(false);
        EXPECT_TRUE(emulator.start());
        client = std::make_unique<LineDriverClient>(emulator.portName());
        EXPECT_TRUE(client->isOpen());
        if (calibrate)
            client->send({TimingByte});
    }

    Bytes exchange(const Bytes& bytes, std::size_t answers) { return client->exchange(bytes, answers); }
    std::uint8_t statusByte(int address) {
        return emulator.withBench([&](sim::SimBench& b) { return b.deviceAs<Kv5510Device>(0)->status()[address]; });
    }
};

// Resets the bus and arms the lone chip to program status byte 01 to 00 at the next 12 V pulse,
// ending in command mode.
void armStatusWrite(Line& line) {
    const Bytes reset = line.exchange({0xC1}, 1);
    ASSERT_EQ(reset.size(), 1u);
    ASSERT_EQ(reset[0] | 0x20, PresenceWith12V); // with 12 V or without
    const Bytes frame = {protocol::SkipRom, protocol::WriteStatus,   0x01, 0x00, 0x00,
                         0xFF /* CRC */,    protocol::ProgramConfirm};
    line.client->send({DataMode});
    ASSERT_EQ(line.exchange(frame, frame.size()).size(), frame.size());
    line.client->send({CommandMode});
}

// The byte the chip sends after the pulse: the status byte it now holds, or FF when it was not
// programmed (it then sends nothing); -1 when no answer comes.
int readAfterPulse(Line& line) {
    const Bytes answer = line.exchange({DataMode, 0xFF}, 1);
    line.client->send({CommandMode});
    return answer.empty() ? -1 : answer[0];
}

// ROM bit n is bit n % 8 of byte n / 8.
bool romBit(const RomId& id, int n) {
    return (id[n / 8] >> (n % 8)) & 1u;
}

} // namespace

TEST(LineDriverProtocol, AfterPowerUpOnlyTheTimingByteCounts) {
    Line line({}, false);
    // A slew write before the timing byte is ignored, so the read after it finds the power-up 0.
    EXPECT_EQ(line.exchange({0x17, TimingByte, 0x03}, 1), Bytes{0x00});
    EXPECT_EQ(line.exchange({0x0F}, 1), Bytes{0x00});
}

TEST(LineDriverProtocol, ConfigurationWritesAreAnsweredAndReadBack) {
    struct Row {
        int parameter;
        std::uint8_t powerUp;
        std::uint8_t written;
    };
    const Row rows[] = {
        {1, 0, 3}, // slew rate
        {2, 4, 7}, // 12 V pulse: 512 µs, then infinite
        {3, 4, 1}, // 5 V pull-up: 512 µs, then 64 µs
        {4, 0, 2}, // write-1 low time
        {5, 0, 5}, // sample offset
        {6, 0, 6}, // not used, kept
    };
    Line line;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.parameter);
        const auto read = static_cast<std::uint8_t>(row.parameter << 1 | 1);                     // 0 000 ppp 1
        const auto write = static_cast<std::uint8_t>(row.parameter << 4 | row.written << 1 | 1); // 0 ppp vvv 1
        EXPECT_EQ(line.exchange({read}, 1), Bytes{static_cast<std::uint8_t>(row.powerUp << 1)});
        EXPECT_EQ(line.exchange({write}, 1), Bytes{static_cast<std::uint8_t>(write & 0xFE)});
        EXPECT_EQ(line.exchange({read}, 1), Bytes{static_cast<std::uint8_t>(row.written << 1)});
    }
    // The baud rate (parameter 7) changes the line itself: see the timing tests.
    EXPECT_EQ(line.exchange({0x0F}, 1), Bytes{0x00});
}

TEST(LineDriverProtocol, ResetsAndBitsInEverySpeed) {
    struct Row {
        std::uint8_t command;
        bool chip;
        bool voltage;
        std::uint8_t answer;
    };
    const Row rows[] = {
        {0xC1, true, true, 0xED},  {0xC5, true, true, 0xED},  {0xC9, true, true, 0xED},  // presence, 12 V
        {0xC5, false, true, 0xEF},                                                       // no presence
        {0xC9, true, false, 0xCD},                                                       // no 12 V
        {0x81, false, true, 0x80}, {0x85, false, true, 0x84}, {0x89, false, true, 0x88}, // write 0
        {0x91, false, true, 0x93}, {0x95, false, true, 0x97}, {0x99, false, true, 0x9B}, // 1 on a quiet bus
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        Line line(row.chip ? std::vector<RomId>{chipId(0x1234)} : std::vector<RomId>{});
        line.emulator.setProgrammingVoltage(row.voltage);
        EXPECT_EQ(line.exchange({row.command}, 1), Bytes{row.answer});
    }

    // Read ROM sent bit by bit, then the ROM ID read bit by bit, the speeds taking turns: the
    // written 0s reach the chip and the read slots sample what it drives.
    const RomId id = chipId(0x00A5C3E1F00F);
    Line line({id});
    ASSERT_EQ(line.exchange({0xC9}, 1), Bytes{PresenceWith12V});
    const std::uint8_t writeOne[] = {0x91, 0x95, 0x99};
    const std::uint8_t writeZero[] = {0x81, 0x85, 0x89};
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t c = (protocol::ReadRom >> i) & 1u ? writeOne[i % 3] : writeZero[i % 3];
        ASSERT_EQ(line.exchange({c}, 1),
                  Bytes{static_cast<std::uint8_t>((protocol::ReadRom >> i) & 1u ? c | 3 : c & 0xFC)});
    }
    for (int n = 0; n < 64; ++n) {
        const std::uint8_t c = writeOne[n % 3];
        EXPECT_EQ(line.exchange({c}, 1), Bytes{static_cast<std::uint8_t>(romBit(id, n) ? c | 3 : c & 0xFC)}) << n;
    }
}

TEST(LineDriverProtocol, SearchAcceleratorFindsEachChipAndItsDiscrepancies) {
    // The chips differ first at ROM bit 8 (A has 1) and then at bit 9 (B has 1); C differs from
    // both there and has the highest serial bit.
    const RomId a = chipId(0x000000000001), b = chipId(0x000000000002), c = chipId(0x800000000000);
    struct Pass {
        const char* name;
        std::uint8_t on, off;
        Bytes abandoned; // sent first and left by the switch to command mode
        Bytes block;     // the 16 bytes sent, 0xE3 doubled
        RomId found;
        std::set<int> discrepancies;
    };
    Bytes zeros(16, 0x55); // every direction 0; the ignored even bits set
    Bytes nineOne(16, 0x00);
    nineOne[2] = 0x08; // direction 1 at ROM bit 9
    Bytes eightOne(16, 0x00);
    eightOne[2] = CommandMode; // 0xE3: direction 1 at ROM bit 8 (and at 10, 11)
    eightOne.insert(eightOne.begin() + 2, CommandMode);
    const Pass passes[] = {
        {"zeros after a block left unfinished, regular", 0xB1, 0xA1, {0xFF, 0xFF, 0xFF}, zeros, c, {8, 9}},
        {"one at bit 9, flexible", 0xB5, 0xA5, {}, nineOne, b, {8, 9}},
        {"one at bit 8, overdrive", 0xB9, 0xA9, {}, eightOne, a, {8}},
    };
    Line line({a, b, c});
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        ASSERT_EQ(line.exchange({0xC1, DataMode, protocol::SearchRom}, 2),
                  (Bytes{PresenceWith12V, protocol::SearchRom}));
        line.client->send({CommandMode, pass.on, DataMode});
        if (!pass.abandoned.empty()) {
            line.client->send(pass.abandoned);
            line.client->send({CommandMode, DataMode});
        }
        const Bytes answer = line.exchange(pass.block, 16);
        ASSERT_EQ(answer.size(), 16u);
        line.client->send({CommandMode, pass.off});
        RomId found{};
        std::set<int> discrepancies;
        for (int n = 0; n < 64; ++n) {
            if ((answer[n / 4] >> (2 * (n % 4))) & 1u)
                discrepancies.insert(n);
            if ((answer[n / 4] >> (2 * (n % 4) + 1)) & 1u)
                found[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8));
        }
        EXPECT_EQ(found, pass.found);
        EXPECT_EQ(discrepancies, pass.discrepancies);
    }
    // Off again: a data byte is eight slots of its own.
    EXPECT_EQ(line.exchange({DataMode, 0xFF}, 1), Bytes{0xFF});

    // With no chip on the bus both reads are 1 at every bit: a 1 is written and each bit is a
    // discrepancy.
    Line empty;
    ASSERT_EQ(empty.exchange({0xC1, DataMode, protocol::SearchRom}, 2), (Bytes{0xEF, protocol::SearchRom}));
    empty.client->send({CommandMode, 0xB1, DataMode});
    EXPECT_EQ(empty.exchange(zeros, 16), Bytes(16, 0xFF));
}

TEST(LineDriverProtocol, TimedPulsesProgramOnlyWith12VForLongEnough) {
    struct Row {
        const char* name;
        Bytes setting; // configuration written first
        std::uint8_t command;
        bool voltage;
        bool programs;
    };
    const Row rows[] = {
        {"12 V, power-up length 512 us", {}, 0xFD, true, true},
        {"12 V, 2048 us, overdrive", {0x2D}, 0xF9, true, true},
        {"12 V, 256 us, flexible", {0x27}, 0xF5, true, false},
        {"12 V, 512 us, without 12 V", {0x29}, 0xFD, false, false},
        {"5 V pull-up, 2048 us", {0x3D}, 0xED, true, false},
        {"5 V pull-up, flexible", {}, 0xE5, true, false},
        {"5 V pull-up, overdrive", {}, 0xE9, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Line line({chipId(0x42)});
        line.emulator.setProgrammingVoltage(row.voltage);
        if (!row.setting.empty()) {
            ASSERT_EQ(line.exchange(row.setting, 1), Bytes{static_cast<std::uint8_t>(row.setting[0] & 0xFE)});
        }
        armStatusWrite(line);
        EXPECT_EQ(line.exchange({row.command}, 1), Bytes{static_cast<std::uint8_t>(row.command & 0xFC)});
        EXPECT_EQ(readAfterPulse(line), row.programs ? 0x00 : 0xFF);
        EXPECT_EQ(line.statusByte(1), row.programs ? 0x00 : 0xFF);
        EXPECT_EQ(line.emulator.pulseCount(), row.programs ? 1 : 0);
    }
}

TEST(LineDriverProtocol, AnInfinitePulseEndsAtTheNextByteAndIsAnsweredThen) {
    struct Row {
        const char* name;
        std::uint8_t setting;
        std::uint8_t command;
        Bytes end;     // what ends it
        Bytes answers; // the pulse's answer, then the ending byte's own
        bool programs;
    };
    const Row rows[] = {
        {"12 V, ended by 0xF1", 0x2F, 0xFD, {EndPulse}, {0xFC}, true},
        {"12 V, ended by a baud read", 0x2F, 0xF9, {0x0F}, {0xF8, 0x00}, true},
        {"5 V pull-up, ended by 0xF1", 0x3F, 0xED, {EndPulse}, {0xEC}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Line line({chipId(0x42)});
        // What the emulator hears, each line with the characters it had received by then.
        std::mutex heardMutex;
        std::vector<std::pair<QString, int>> heard;
        line.emulator.setTrace([&](const QString& text) {
            std::lock_guard lock(heardMutex);
            heard.emplace_back(text, line.emulator.receivedCount());
        });
        ASSERT_EQ(line.exchange({row.setting}, 1), Bytes{static_cast<std::uint8_t>(row.setting & 0xFE)});
        armStatusWrite(line);
        line.client->send({row.command});
        EXPECT_EQ(line.exchange(row.end, row.answers.size()), row.answers);
        // Ended by a byte, the pulse lasted at least that byte's time on the line, beyond the
        // shortest programming pulse at 9600 baud.
        EXPECT_EQ(readAfterPulse(line), row.programs ? 0x00 : 0xFF);
        EXPECT_EQ(line.emulator.pulseCount(), row.programs ? 1 : 0);

        // The first thing sent after the pulse command is its answer, and only once the byte
        // that ends it has come. Heard in full by now: the read after the pulse was answered
        // after all of it.
        line.emulator.setTrace({});
        const auto startsWith = [](const QString& text, const char* direction, std::uint8_t byte) {
            return text.startsWith(
                QStringLiteral("%1 %2 ").arg(QLatin1String(direction)).arg(byte, 2, 16, QLatin1Char('0')),
                Qt::CaseInsensitive);
        };
        const auto command = std::find_if(heard.begin(), heard.end(),
                                          [&](const auto& h) { return startsWith(h.first, "<-", row.command); });
        ASSERT_NE(command, heard.end());
        const auto answer =
            std::find_if(command, heard.end(), [](const auto& h) { return h.first.startsWith(QLatin1String("->")); });
        ASSERT_NE(answer, heard.end());
        EXPECT_TRUE(startsWith(answer->first, "->", row.answers[0])) << answer->first.toStdString();
        EXPECT_EQ(answer->second, command->second + 1) << answer->first.toStdString();
    }
    // An end with no pulse on is not answered: the next answer is the read's.
    Line line;
    EXPECT_EQ(line.exchange({EndPulse, 0x0F}, 1), Bytes{0x00});
}

TEST(LineDriverProtocol, ReopeningThePortKeepsCalibrationModeAndSettings) {
    Line line;
    ASSERT_EQ(line.exchange({0x17}, 1), Bytes{0x16}); // slew 3
    line.client->send({DataMode});
    const int closings = line.emulator.portClosings();
    line.client->close();
    // Reopened only once the emulator has seen the port go.
    ASSERT_TRUE(line.emulator.waitUntil([&] { return line.emulator.portClosings() > closings; },
                                        std::chrono::milliseconds(LineDriverClient::AnswerTimeoutMs)));
    ASSERT_TRUE(line.client->open(line.emulator.portName()));
    // Still in data mode: a byte is eight slots, answered (an uncalibrated chip would say nothing).
    EXPECT_EQ(line.exchange({0xFF}, 1), Bytes{0xFF});
    // 0xE3 gets back to command mode, where the setting is still there.
    EXPECT_EQ(line.exchange({CommandMode, 0x03}, 1), Bytes{0x06});
    // And 0xE3 in command mode changes nothing.
    EXPECT_EQ(line.exchange({CommandMode, 0x03}, 1), Bytes{0x06});
}

TEST(LineDriverProtocol, StopEndsAReplyWaitingOnAnAdapterThatNeverReads) {
    auto line = std::make_unique<Line>();
    line->client->send({DataMode});
    // Data bytes, each answered, written until the emulator takes no more: its answers have
    // filled the line and the next one waits for room. A shorter wait here can only leave the
    // emulator short of that, never make the test fail.
    const int fd = ::open(line->emulator.portName().toLocal8Bit().constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const Bytes block(4096, 0xFF);
    for (int written = 0; written < (16 << 20);) {
        pollfd out{fd, POLLOUT, 0};
        if (::poll(&out, 1, 500) <= 0)
            break;
        const ssize_t n = ::write(fd, block.data(), block.size());
        ASSERT_TRUE(n > 0 || errno == EAGAIN);
        written += int(std::max<ssize_t>(n, 0));
    }

    // stop() on a thread of its own, so a hang fails the test instead of holding it up; the line
    // is then left to it.
    Line* stopping = line.release();
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    std::thread([stopping, stopped] {
        stopping->emulator.stop();
        stopped->set_value();
    }).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "stop() hangs";
    ::close(fd);
    delete stopping;
}
