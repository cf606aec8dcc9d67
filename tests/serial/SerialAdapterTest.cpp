// The serial adapter's real code over a pseudo-terminal, with the line-driver emulator and a
// simulated bench on the other side. Replies are not paced here, and bus waits run on virtual
// time, so the whole suite takes well under a second of real bus traffic.
#include "AdapterHost.h"
#include "AdapterSetup.h"
#include "BusTrace.h"
#include "Communication.h"
#include "EpromCommands.h"
#include "Kv5510Device.h"
#include "LineDriverEmulator.h"
#include "RecordingBusMaster.h"
#include "RomCommands.h"
#include "SerialBusMaster.h"
#include "SimBench.h"
#include "TempConfig.h"
#include "VirtualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace kv;
using sim::Kv5510Device;

namespace {

RomId chipId(std::uint64_t serial) {
    return sim::SimDevice::makeRomId(Kv5510Device::FamilyCode, serial);
}

// A simulated bench on the emulator's pseudo-terminal, and the adapter host that opened the
// serial adapter on it.
struct SerialRig {
    sim::SimBench bench;
    sim::LineDriverEmulator emulator{bench};
    AdapterRegistry registry;
    AdapterHost host{registry};
    VirtualClock clock;
    Communication comm{host.bus(), clock};

    explicit SerialRig(const std::vector<RomId>& chips = {chipId(0x000001234567)}) {
        for (const RomId& id : chips)
            bench.addDevice(std::make_unique<Kv5510Device>(id));
        emulator.setPaced(false);
        EXPECT_TRUE(emulator.start());
        registry.setSimulatedEnabled(false);
        registry.addScanner([this] { return ScanSerialPorts({emulator.portName()}); });
        EXPECT_TRUE(host.OpenFirstFreeDevice());
        comm.attach(host.bus());
    }

    template <typename F> auto onChip(int index, F&& f) {
        return emulator.withBench([&](sim::SimBench& b) { return f(*b.deviceAs<Kv5510Device>(index)); });
    }
    QString name() const { return QStringLiteral("Serial adapter %1 at 115200 baud").arg(emulator.portName()); }
};

// The adapter host with the serial adapter opened on a port, and its bus; the port is closed
// when it goes.
struct Session {
    AdapterRegistry registry;
    AdapterHost host{registry};
    VirtualClock clock;
    Communication comm{host.bus(), clock};

    explicit Session(const QString& port) {
        registry.setSimulatedEnabled(false);
        registry.addScanner([port] { return ScanSerialPorts({port}); });
        EXPECT_TRUE(host.OpenFirstFreeDevice());
        comm.attach(host.bus());
    }
};

// The order a search finds chips in: by their ROM bits from bit 1 on, 0 before 1.
std::uint64_t searchOrderKey(const RomId& id) {
    std::uint64_t key = 0;
    for (int bit = 0; bit < 64; ++bit)
        key = (key << 1) | ((id[bit / 8] >> (bit % 8)) & 1u);
    return key;
}

// Waits until the emulator's count reaches at least the value; gives up (and the test then
// fails on the count) only after a long time, so that a missing reply cannot hang the suite.
void waitFor(sim::LineDriverEmulator& emulator, int (sim::LineDriverEmulator::*count)() const, int value) {
    emulator.waitUntil([&] { return (emulator.*count)() >= value; }, std::chrono::seconds(10));
}

// Another program on the port: writes the bytes and closes it again.
void writeAsAnotherProgram(const QString& port, const QByteArray& bytes) {
    const int fd = ::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
    ::close(fd);
}

// The controlling side of a new pseudo-terminal whose other side, named in *name, is raw: what a
// line-driver stand-in in the test serves the adapter on.
int OpenRawPseudoTerminal(QString* name) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_TRUE(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
    *name = QString::fromLocal8Bit(::ptsname(master));
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave >= 0 && ::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    if (slave >= 0)
        ::close(slave);
    return master;
}

// A line-driver chip that answers the adapter's opening (its configuration and one reset), then
// answers nothing more and counts what it gets until the test's end mark: how far the adapter
// sends ahead of replies that do not come.
class MuteLineDriver {
public:
    static constexpr char EndMark = 0x5A; // not among the characters the counted steps send

    // leadAnswerDelayMs: a line driver that kept its calibration answers the timing byte that
    // opens the adapter's lead as a reset, this late (0: it does not answer it).
    // readsAnswered: how many read slots (0xFF data bytes) after the opening it still answers
    // before it falls silent.
    explicit MuteLineDriver(int leadAnswerDelayMs = 0, int readsAnswered = 0)
        : m_leadAnswerDelayMs(leadAnswerDelayMs), m_readsAnswered(readsAnswered) {
        m_master = OpenRawPseudoTerminal(&m_portName);
        EXPECT_EQ(::pipe2(m_stop, O_CLOEXEC), 0);
        m_thread = std::thread([this] { run(); });
    }
    ~MuteLineDriver() {
        ::close(m_stop[1]); // wakes the worker
        m_thread.join();
        ::close(m_stop[0]);
        ::close(m_master);
    }

    QString portName() const { return m_portName; }
    // The characters counted once the end mark has come; -1 if it never does.
    int countedBeforeEndMark() {
        writeAsAnotherProgram(m_portName, QByteArray(1, EndMark));
        auto counted = m_counted.get_future();
        return counted.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? counted.get() : -1;
    }

private:
    void run() {
        const std::uint8_t configuration[] = {0x17, 0x45, 0x5B, 0x29};
        std::size_t configured = 0;
        bool resetAnswered = false;
        int counted = 0;
        for (;;) {
            pollfd fds[2] = {{m_master, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            std::uint8_t byte = 0;
            if (::read(m_master, &byte, 1) != 1)
                continue;
            std::uint8_t answer = 0;
            if (configured == 0 && byte == 0xC1 && m_leadAnswerDelayMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(m_leadAnswerDelayMs));
                answer = 0xED;
            } else if (configured < std::size(configuration) && byte == configuration[configured]) {
                ++configured;
                answer = byte & 0xFE;
            } else if (configured == std::size(configuration) && !resetAnswered && byte == 0xC1) {
                resetAnswered = true;
                answer = 0xED; // presence, 12 V
            } else if (resetAnswered && byte == 0xFF && m_readsAnswered > 0) {
                --m_readsAnswered;
                ++counted;
                answer = 0xFF;
            } else if (resetAnswered && byte == std::uint8_t(EndMark)) {
                m_counted.set_value(counted);
                return;
            } else {
                counted += resetAnswered ? 1 : 0;
                continue;
            }
            (void)!::write(m_master, &answer, 1);
        }
    }

    int m_leadAnswerDelayMs = 0;
    int m_readsAnswered = 0;
    int m_master = -1;
    QString m_portName;
    std::thread m_thread;
    int m_stop[2] = {-1, -1}; // closing the write end stops the worker
    std::promise<int> m_counted;
};

// A line-driver chip on a pseudo-terminal that answers each character the adapter sends as the
// function says (nothing, for no answer): the way to give a wrong answer the emulator never would.
class ScriptedLineDriver {
public:
    using Answer = std::function<std::optional<std::uint8_t>(std::uint8_t received)>;

    explicit ScriptedLineDriver(Answer answer) : m_answer(std::move(answer)) {
        m_master = OpenRawPseudoTerminal(&m_portName);
        EXPECT_EQ(::pipe2(m_stop, O_CLOEXEC), 0);
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedLineDriver() {
        ::close(m_stop[1]); // wakes the worker
        m_thread.join();
        ::close(m_stop[0]);
        ::close(m_master);
    }

    QString portName() const { return m_portName; }

    // How the chip answers the adapter's opening and its resets when it takes every rate: a
    // presence with 12 V for a reset (and for a timing byte, which the adapter reads past), a
    // configuration write with bit 0 cleared, a read of the baud rate with the rate last written.
    // Mode switches and the accelerator's switch are not answered.
    static std::optional<std::uint8_t> chipAnswer(std::uint8_t received, std::uint8_t& rateCode) {
        if (received == 0xC1)
            return 0xED;
        if ((received & 0x81) != 0x01)
            return std::nullopt;
        if (received == 0x0F)
            return static_cast<std::uint8_t>(rateCode << 1);
        if ((received & 0x70) == 0x70)
            rateCode = (received >> 1) & 0x03;
        return static_cast<std::uint8_t>(received & 0xFE);
    }

private:
    void run() {
        for (;;) {
            pollfd fds[2] = {{m_master, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents)
                return;
            std::uint8_t byte = 0;
            if (!(fds[0].revents & POLLIN) || ::read(m_master, &byte, 1) != 1)
                continue;
            if (const auto answer = m_answer(byte))
                (void)!::write(m_master, &*answer, 1);
        }
    }

    Answer m_answer;
    int m_master = -1;
    QString m_portName;
    std::thread m_thread;
    int m_stop[2] = {-1, -1}; // closing the write end stops the worker
};

Kv5510Device::Memory patternMemory() {
    Kv5510Device::Memory memory{};
    for (int i = 0; i < protocol::MemorySize; ++i)
        memory[i] = static_cast<std::uint8_t>(i * 37 + 0xE3); // 0xE3 itself included
    return memory;
}

} // namespace

TEST(SerialAdapter, ReadIdAndSearchIdFindTheChips) {
    {
        SerialRig rig;
        EXPECT_EQ(rig.host.description(), rig.name());
        QString text;
        EXPECT_TRUE(ReadRomIdText(rig.comm, text));
        EXPECT_EQ(text.trimmed(), RomIdText(chipId(0x000001234567), RomIdLayout::Spaced));
    }
    {
        // Chips that differ first in a low bit and in the highest serial bit, and more that
        // branch anywhere.
        std::vector<RomId> chips = {chipId(0x000001234567), chipId(0x0000000000E3), chipId(0x800000000000)};
        std::mt19937_64 random(7);
        while (chips.size() < 16)
            chips.push_back(chipId(random() & 0xFFFFFFFFFFFF));
        SerialRig rig(chips);
        BusTrace trace;
        RecordingBusMaster recorder(rig.host.bus(), trace);
        Communication comm(recorder, rig.clock);
        std::vector<RomId> found;
        SearchState search;
        while (!search.doneSearch && found.size() <= chips.size()) {
            trace.clear();
            ASSERT_EQ(SearchRom(comm, search), SearchPassEnd::Complete);
            found.push_back(search.foundRomId);
            // The search accelerator does the pass's 64 bits in one go.
            ASSERT_EQ(trace.lines().size(), 3);
            EXPECT_TRUE(trace.lines()[2].startsWith(QStringLiteral("search triplets ")));
        }
        std::sort(chips.begin(), chips.end(),
                  [](const RomId& x, const RomId& y) { return searchOrderKey(x) < searchOrderKey(y); });
        EXPECT_EQ(found, chips);
        // The next pass starts over, and the first chip comes again.
        EXPECT_EQ(SearchRom(comm, search), SearchPassEnd::Restarted);
        EXPECT_EQ(SearchRom(comm, search), SearchPassEnd::Complete);
        EXPECT_EQ(search.foundRomId, chips.front());
        EXPECT_EQ(rig.host.description(), rig.name());
    }
}

TEST(SerialAdapter, PageReadGivesTheChipsBytesWithSkipAndMatchRom) {
    const RomId target = chipId(0x00E3E3000001); // Match ROM sends 0xE3 as data
    for (const bool singleDevice : {true, false}) {
        SCOPED_TRACE(singleDevice ? "Skip ROM" : "Match ROM");
        SerialRig rig(singleDevice ? std::vector<RomId>{target} : std::vector<RomId>{chipId(0x42), target});
        const auto memory = patternMemory();
        rig.onChip(singleDevice ? 0 : 1, [&](Kv5510Device& chip) { chip.setMemory(memory); });
        const Addressing addressing = singleDevice ? Addressing::Skip() : Addressing::Match(target);
        for (int address : {0x00, 0x60}) {
            PageBuffer buffer{};
            EXPECT_EQ(ReadPage(rig.comm, addressing, address, buffer), ReadPageOutcome::Read) << address;
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), memory.begin() + address)) << address;
        }
    }
}

TEST(SerialAdapter, GroupWriteProgramsTheChipWithOnePulse) {
    SerialRig rig;
    const GroupBytes group = {0x00, 0xE3, 0xFF, 0x7E, 0x80, 0x01, 0xA5, 0x5A};
    EXPECT_EQ(WriteMemoryGroup(rig.comm, Addressing::Skip(), 0x28, group).outcome,
              GroupWriteResult::Outcome::Programmed);
    EXPECT_EQ(rig.emulator.pulseCount(), 1);
    const auto memory = rig.onChip(0, [](Kv5510Device& chip) { return chip.memory(); });
    for (int a = 0; a < protocol::MemorySize; ++a)
        EXPECT_EQ(memory[a], a >= 0x28 && a < 0x30 ? group[a - 0x28] : 0xFF) << a;
    EXPECT_EQ(rig.host.description(), rig.name());
}

TEST(SerialAdapter, TheChipTimesTheProgrammingPulseAndItsAnswerIsTakenBeforeTheNextStep) {
    SerialRig rig;
    auto& master = static_cast<SerialBusMaster&>(*rig.host.master());
    ASSERT_TRUE(master.reset());
    const int received = rig.emulator.receivedCount();
    const int sent = rig.emulator.sentCount();
    master.setProgrammingPulse(true);
    master.setProgrammingPulse(true); // fired already: not again
    // The pulse ends and is answered with nothing more sent: the chip times it, so nothing the
    // host does (or fails to do) can hold 12 V on.
    waitFor(rig.emulator, &sim::LineDriverEmulator::sentCount, sent + 1);
    EXPECT_EQ(rig.emulator.sentCount(), sent + 1);
    EXPECT_EQ(rig.emulator.receivedCount(), received + 1);
    EXPECT_EQ(rig.emulator.pulseCount(), 1);
    master.setProgrammingPulse(false); // takes the answer
    master.setProgrammingPulse(false); // nothing left to take
    EXPECT_EQ(rig.emulator.receivedCount(), received + 1);
    EXPECT_EQ(master.description(), rig.name());

    // Without the switch-off, the next bus step takes the answer first and stays in step.
    master.setProgrammingPulse(true);
    EXPECT_TRUE(master.reset());
    EXPECT_EQ(rig.emulator.pulseCount(), 2);
    EXPECT_TRUE(master.answering());
    EXPECT_EQ(master.description(), rig.name());
}

TEST(SerialAdapter, WithoutProgrammingVoltageNothingIsProgrammedAndTheDescriptionSaysSo) {
    SerialRig rig;
    rig.emulator.setProgrammingVoltage(false);
    EXPECT_EQ(WriteMemoryByte(rig.comm, Addressing::Skip(), 0x05, 0x00), ByteWriteOutcome::ReadBackDiffers);
    EXPECT_EQ(rig.emulator.pulseCount(), 0); // the adapter kept the pulse back
    EXPECT_EQ(rig.onChip(0, [](Kv5510Device& chip) { return chip.memory()[0x05]; }), 0xFF);
    EXPECT_EQ(rig.host.description(), rig.name() + QStringLiteral(": No programming voltage"));

    // With 12 V back the next reset clears it and programming works again.
    rig.emulator.setProgrammingVoltage(true);
    EXPECT_EQ(WriteMemoryByte(rig.comm, Addressing::Skip(), 0x05, 0x00), ByteWriteOutcome::Programmed);
    EXPECT_EQ(rig.host.description(), rig.name());
}

TEST(SerialAdapter, APortThatDoesNotAnswerReadsAsAnEmptyBusAndRecovers) {
    // Never answered: nothing opens, and the bus steps still return.
    {
        sim::SimBench bench;
        sim::LineDriverEmulator silent(bench);
        ASSERT_TRUE(silent.start());
        silent.stop();
        SerialBusMaster master(silent.portName());
        EXPECT_FALSE(master.open());
        EXPECT_FALSE(master.reset());
        EXPECT_EQ(master.readByte(), 0xFF);
        EXPECT_TRUE(master.readBit());
        master.setProgrammingPulse(true);
        master.setProgrammingPulse(false);
        EXPECT_EQ(master.description(),
                  QStringLiteral("Serial adapter %1 at 9600 baud: Not answering").arg(silent.portName()));
        EXPECT_TRUE(ScanSerialPorts({silent.portName()}).empty());
    }
    // Stopped answering in use: the page read fails on its CRC, then the adapter comes back at a
    // reset once the chip answers again.
    {
        SerialRig rig;
        rig.emulator.stop();
        PageBuffer buffer{};
        EXPECT_EQ(ReadPage(rig.comm, Addressing::Skip(), 0x00, buffer), ReadPageOutcome::CommandCrcMismatch);
        EXPECT_EQ(rig.comm.PresenceStatus, 0);
        EXPECT_EQ(rig.host.description(), rig.name() + QStringLiteral(": Not answering"));

        ASSERT_TRUE(rig.emulator.start());
        // A reset tries once to get back in step; on a loaded machine a pseudo-terminal can hand
        // the break over late, after the port's rate has changed back, so the next reset may be
        // the one that finds it.
        ReadPageOutcome outcome = ReadPageOutcome::CommandCrcMismatch;
        for (int attempt = 0; attempt < 3 && outcome != ReadPageOutcome::Read; ++attempt)
            outcome = ReadPage(rig.comm, Addressing::Skip(), 0x00, buffer);
        EXPECT_EQ(outcome, ReadPageOutcome::Read);
        EXPECT_EQ(rig.comm.PresenceStatus, 1);
        EXPECT_TRUE(rig.host.description().startsWith(QStringLiteral("Serial adapter ") + rig.emulator.portName()))
            << rig.host.description().toStdString();
        EXPECT_FALSE(rig.host.description().contains(QLatin1Char(':'))) << rig.host.description().toStdString();
    }
}

TEST(SerialAdapter, ReopeningThePortWorksWhateverStateTheChipWasLeftIn) {
    // A pseudo-terminal carries no break, so the chip keeps its calibration, mode and settings
    // from one opening of the port to the next, as a real one does on a port that cannot send one.
    sim::SimBench bench;
    bench.addDevice(std::make_unique<Kv5510Device>(chipId(0x000001234567)));
    sim::LineDriverEmulator emulator(bench);
    emulator.setPaced(false);
    ASSERT_TRUE(emulator.start());
    const auto memory = patternMemory();
    emulator.withBench([&](sim::SimBench& b) { b.deviceAs<Kv5510Device>(0)->setMemory(memory); });

    // What another program left behind after our session (which ends in data mode).
    const struct {
        const char* what;
        QByteArray leftOver;
    } rows[] = {
        {"our session alone", {}},
        {"a lone 0xE3 in data mode", QByteArray("\xE3", 1)},
        {"the search accelerator on, in a block", QByteArray("\xE3\xB1\xE1\x00\x00\x00", 6)},
        {"an open-ended 12 V pulse on", QByteArray("\xE3\x2F\xFD", 3)},
    };
    int address = 0x40;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        {
            Session session(emulator.portName());
            PageBuffer buffer{};
            EXPECT_EQ(ReadPage(session.comm, Addressing::Skip(), 0x00, buffer), ReadPageOutcome::Read);
        }
        const int received = emulator.receivedCount();
        writeAsAnotherProgram(emulator.portName(), row.leftOver);
        waitFor(emulator, &sim::LineDriverEmulator::receivedCount, received + int(row.leftOver.size()));

        Session session(emulator.portName());
        PageBuffer buffer{};
        EXPECT_EQ(ReadPage(session.comm, Addressing::Skip(), 0x20, buffer), ReadPageOutcome::Read);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), memory.begin() + 0x20));
        SearchState search;
        EXPECT_EQ(SearchRom(session.comm, search), SearchPassEnd::Complete);
        EXPECT_EQ(search.foundRomId, chipId(0x000001234567));
        ++address;
        EXPECT_EQ(WriteMemoryByte(session.comm, Addressing::Skip(), address, 0x00), ByteWriteOutcome::Programmed);
        EXPECT_EQ(session.host.description(),
                  QStringLiteral("Serial adapter %1 at 115200 baud").arg(emulator.portName()));
    }
}

TEST(SerialAdapter, NeverSendsMoreThanSixteenCharactersAheadOfTheReplies) {
    // A chip that stops answering after the opening shows how far each step runs ahead: the
    // switch to data mode (and the accelerator's switch on, which the chip takes at once), then
    // 16 characters. A search block is 16 bytes, which the chip answers only once it has them all.
    const std::vector<std::uint8_t> escapes(40, 0xE3); // each goes twice
    const auto read40 = [](SerialBusMaster& m) {
        std::vector<std::uint8_t> in(40);
        m.readBytes(in);
    };
    const struct {
        const char* what;
        std::function<void(SerialBusMaster&)> step;
        int readsAnswered; // before the chip falls silent
        int sent;
    } rows[] = {
        {"reading 40 bytes", read40, 0, 1 + 16},
        // Each answer lets one more character go: the window slides, it does not wait for a
        // whole block of answers nor run past them.
        {"reading 40 bytes, 5 answered", read40, 5, 1 + 5 + 16},
        {"writing 40 bytes 0xE3", [&](SerialBusMaster& m) { m.writeBytes(escapes); }, 0, 1 + 16},
        {"a search pass", [](SerialBusMaster& m) { (void)m.searchTriplets(0); }, 0, 2 + 16},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MuteLineDriver driver(0, row.readsAnswered);
        SerialBusMaster master(driver.portName(), 9600, 50);
        ASSERT_TRUE(master.open());
        row.step(master);
        EXPECT_FALSE(master.answering());
        EXPECT_EQ(driver.countedBeforeEndMark(), row.sent);
    }
}

TEST(SerialAdapter, OnlyNamedPortsThatAnswerAreListedBeforeTheSimulatedBench) {
    sim::SimBench benchA, benchB, benchSilent;
    benchA.addDevice(std::make_unique<Kv5510Device>());
    sim::LineDriverEmulator named(benchA), unnamed(benchB), silent(benchSilent);
    for (auto* e : {&named, &unnamed, &silent}) {
        e->setPaced(false);
        ASSERT_TRUE(e->start());
    }
    silent.stop();

    struct Row {
        QString ports;
        QStringList listed;
    };
    const QString adapterA = QStringLiteral("Serial adapter %1 at 115200 baud").arg(named.portName());
    const Row rows[] = {
        {QString(), {SimulatedBenchName}},
        {QStringLiteral("/dev/kv-no-such-port ; %1, %2").arg(silent.portName(), named.portName()),
         {adapterA, SimulatedBenchName}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ports.toStdString());
        TempConfig config;
        if (!row.ports.isEmpty())
            config.write(QStringLiteral("DK5510.ini"), "[Adapter]\nSerial Ports=" + row.ports.toUtf8() + "\n");
        AdapterRegistry registry;
        RegisterAdapters(registry, config.file(QStringLiteral("DK5510.ini")), config.file(QStringLiteral("bench.ini")));
        AdapterHost host(registry);
        QStringList names;
        for (const AdapterEntry& entry : host.freeAdapters())
            names << entry.name;
        EXPECT_EQ(names, row.listed);
        ASSERT_TRUE(host.OpenFirstFreeDevice());
        EXPECT_EQ(host.description(),
                  row.listed.first() == SimulatedBenchName ? QStringLiteral("Simulated bench: 1 chip") : adapterA);
    }
    EXPECT_EQ(unnamed.receivedCount(), 0);
}

TEST(SerialAdapter, ParsesThePortList) {
    EXPECT_EQ(ParseSerialPortList(QStringLiteral(" /dev/ttyUSB0 ;/dev/ttyUSB1,, /dev/ttyUSB0 ")),
              (QStringList{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB1")}));
    EXPECT_TRUE(ParseSerialPortList(QString()).isEmpty());
}

// A port reopened without a break: the line driver takes the lead's timing byte for a reset and
// answers it, however late (a converter may hold a reply back for tens of milliseconds). That
// answer must not be taken for the first setting's.
TEST(SerialAdapter, OpensWhenTheLeadIsAnsweredLate) {
    for (const int delayMs : {1, 8, 30, 120}) {
        SCOPED_TRACE(delayMs);
        MuteLineDriver driver(delayMs);
        SerialBusMaster master(driver.portName(), 9600);
        EXPECT_TRUE(master.open());
    }
}

// The rate the adapter runs at: the one asked for when the line carries it, else 9600; and a
// port opened again finds the chip wherever the last opening left it.
TEST(SerialAdapter, RunsAtTheRateAskedForOrFallsBackTo9600) {
    struct Row {
        int asked;
        int cableLimit; // 0: any rate gets across
        int runs;
    };
    const Row rows[] = {{115200, 0, 115200}, {19200, 0, 19200}, {9600, 0, 9600}, {115200, 57600, 9600}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.asked << " asked, the line carries " << row.cableLimit);
        sim::SimBench bench;
        bench.addDevice(std::make_unique<Kv5510Device>(chipId(0x000001234567)));
        sim::LineDriverEmulator emulator(bench);
        emulator.setPaced(false);
        emulator.setCableLimit(row.cableLimit);
        ASSERT_TRUE(emulator.start());
        for (int opening = 1; opening <= 2; ++opening) {
            SCOPED_TRACE(opening);
            SerialBusMaster master(emulator.portName(), row.asked);
            ASSERT_TRUE(master.open());
            EXPECT_EQ(master.baudRate(), row.runs);
            EXPECT_EQ(emulator.baudRate(), row.runs);
            EXPECT_EQ(master.description(),
                      QStringLiteral("Serial adapter %1 at %2 baud").arg(emulator.portName()).arg(row.runs));
            VirtualClock clock;
            Communication comm(master, clock);
            PageBuffer buffer{};
            EXPECT_EQ(ReadPage(comm, Addressing::Skip(), 0x20, buffer), ReadPageOutcome::Read);
            EXPECT_EQ(master.timesOutOfStep(), 0);
        }
    }
}

// A line driver that takes the new rate but reads it back wrongly, at both tries: the adapter
// cannot know which rate the chip runs at, so it gets back in step at 9600 with a break, stays
// there and says so. Answered right, the same script reaches 115,200.
TEST(SerialAdapter, ARateReadBackThatAnswersWronglyFallsBackTo9600) {
    struct Row {
        const char* what;
        std::optional<std::uint8_t> readBack; // nothing: the rate written
        int runs;
        int readBacks;
    };
    const Row rows[] = {
        {"read back right", std::nullopt, 115200, 1},
        {"reads back 9600", 0x00, 9600, 2},
        {"reads back no rate", 0xFF, 9600, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::atomic<int> readBacks{0};
        std::uint8_t rateCode = 0; // the driver's thread alone
        ScriptedLineDriver driver([&](std::uint8_t received) -> std::optional<std::uint8_t> {
            if (received == 0x00) // the break: back to 9600
                rateCode = 0;
            if (received == 0x0F) {
                ++readBacks;
                if (row.readBack)
                    return row.readBack;
            }
            return ScriptedLineDriver::chipAnswer(received, rateCode);
        });
        const auto entries = ScanSerialPorts({driver.portName()});
        ASSERT_EQ(entries.size(), 1u);
        const QString name = QStringLiteral("Serial adapter %1 at %2 baud").arg(driver.portName()).arg(row.runs);
        EXPECT_EQ(entries.front().name.toStdString(), name.toStdString());
        EXPECT_EQ(readBacks, row.readBacks);
        const std::unique_ptr<BusMaster> opened = entries.front().open();
        ASSERT_TRUE(opened);
        auto& master = static_cast<SerialBusMaster&>(*opened);
        EXPECT_EQ(master.baudRate(), row.runs);
        EXPECT_TRUE(master.reset());
        EXPECT_EQ(master.description().toStdString(), name.toStdString());
        EXPECT_EQ(master.timesOutOfStep(), 0);
    }
}
