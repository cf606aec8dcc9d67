// The serial adapter's real code over a pseudo-terminal, with the line-driver emulator and a
// simulated bench on the other side. Replies are not paced here, and bus waits run on virtual
// time, so the whole suite takes well under a second of real bus traffic.
#include "AdapterHost.h"
#include "AdapterSetup.h"
#include "Communication.h"
#include "EpromCommands.h"
#include "Kv5510Device.h"
#include "LineDriverEmulator.h"
#include "RomCommands.h"
#include "SerialBusMaster.h"
#include "SimBench.h"
#include "TempConfig.h"
#include "VirtualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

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
    Communication comm{host, clock};

    explicit SerialRig(const std::vector<RomId>& chips = {chipId(0x000001234567)}) {
        for (const RomId& id : chips)
            bench.addDevice(std::make_unique<Kv5510Device>(id));
        emulator.setPaced(false);
        EXPECT_TRUE(emulator.start());
        registry.setSimulatedEnabled(false);
        registry.addScanner([this] { return ScanSerialPorts({emulator.portName()}); });
        EXPECT_TRUE(host.OpenFirstFreeDevice());
    }

    template <typename F> auto onChip(int index, F&& f) {
        return emulator.withBench([&](sim::SimBench& b) { return f(*b.deviceAs<Kv5510Device>(index)); });
    }
    QString name() const { return QStringLiteral("Serial adapter ") + emulator.portName(); }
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
        EXPECT_EQ(rig.host.AdapterDescription(), rig.name());
        QString text;
        EXPECT_TRUE(ReadRomIdText(rig.comm, text));
        EXPECT_EQ(text.trimmed(), sim::SimDevice::romIdText(chipId(0x000001234567)));
    }
    {
        // Chips that differ first in a low bit and in the highest serial bit.
        const std::vector<RomId> chips = {chipId(0x000001234567), chipId(0x0000000000E3), chipId(0x800000000000)};
        SerialRig rig(chips);
        std::set<RomId> found;
        SearchState search;
        for (int pass = 0; pass < 10 && !search.doneSearch; ++pass) {
            ASSERT_EQ(SearchRom(rig.comm, search), SearchPassEnd::Complete);
            found.insert(search.foundRomId);
        }
        EXPECT_EQ(found, std::set<RomId>(chips.begin(), chips.end()));
    }
}

TEST(SerialAdapter, PageReadGivesTheChipsBytesWithSkipAndMatchRom) {
    const RomId target = chipId(0x00E3E3000001); // Match ROM sends 0xE3 as data
    for (const bool singleDevice : {true, false}) {
        SCOPED_TRACE(singleDevice ? "Skip ROM" : "Match ROM");
        SerialRig rig(singleDevice ? std::vector<RomId>{target} : std::vector<RomId>{chipId(0x42), target});
        const auto memory = patternMemory();
        rig.onChip(singleDevice ? 0 : 1, [&](Kv5510Device& chip) { chip.setMemory(memory); });
        if (!singleDevice) {
            rig.comm.setSingleDeviceMode([] { return false; });
            for (int k = 0; k < 8; ++k) // element 1 is the CRC byte, element 8 the family code
                rig.comm.SelectedRomId[k] = target[7 - k];
        }
        for (int address : {0x00, 0x60}) {
            PageBuffer buffer{};
            EXPECT_EQ(ReadPage(rig.comm, address, buffer), ReadPageOutcome::Read) << address;
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), memory.begin() + address)) << address;
        }
    }
}

TEST(SerialAdapter, GroupWriteProgramsTheChipWithOnePulse) {
    SerialRig rig;
    const GroupBytes group = {0x00, 0xE3, 0xFF, 0x7E, 0x80, 0x01, 0xA5, 0x5A};
    EXPECT_EQ(WriteMemoryGroup(rig.comm, 0x28, group).outcome, GroupWriteResult::Outcome::Programmed);
    EXPECT_EQ(rig.emulator.pulseCount(), 1);
    const auto memory = rig.onChip(0, [](Kv5510Device& chip) { return chip.memory(); });
    for (int a = 0; a < protocol::MemorySize; ++a)
        EXPECT_EQ(memory[a], a >= 0x28 && a < 0x30 ? group[a - 0x28] : 0xFF) << a;
    EXPECT_EQ(rig.host.AdapterDescription(), rig.name());
}

TEST(SerialAdapter, WithoutProgrammingVoltageNothingIsProgrammedAndTheDescriptionSaysSo) {
    SerialRig rig;
    rig.emulator.setProgrammingVoltage(false);
    EXPECT_EQ(WriteMemoryByte(rig.comm, 0x05, 0x00), ByteWriteOutcome::ReadBackDiffers);
    EXPECT_EQ(rig.emulator.pulseCount(), 0); // the adapter kept the pulse back
    EXPECT_EQ(rig.onChip(0, [](Kv5510Device& chip) { return chip.memory()[0x05]; }), 0xFF);
    EXPECT_EQ(rig.host.AdapterDescription(), rig.name() + QStringLiteral(": No programming voltage"));

    // With 12 V back the next reset clears it and programming works again.
    rig.emulator.setProgrammingVoltage(true);
    EXPECT_EQ(WriteMemoryByte(rig.comm, 0x05, 0x00), ByteWriteOutcome::Programmed);
    EXPECT_EQ(rig.host.AdapterDescription(), rig.name());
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
        EXPECT_EQ(master.description(), QStringLiteral("Serial adapter %1: Not answering").arg(silent.portName()));
        EXPECT_TRUE(ScanSerialPorts({silent.portName()}).empty());
    }
    // Stopped answering in use: the page read fails on its CRC, then the adapter comes back at a
    // reset once the chip answers again.
    {
        SerialRig rig;
        rig.emulator.stop();
        PageBuffer buffer{};
        EXPECT_EQ(ReadPage(rig.comm, 0x00, buffer), ReadPageOutcome::CommandCrcMismatch);
        EXPECT_EQ(rig.comm.PresenceStatus, 0);
        EXPECT_EQ(rig.host.AdapterDescription(), rig.name() + QStringLiteral(": Not answering"));

        ASSERT_TRUE(rig.emulator.start());
        EXPECT_EQ(ReadPage(rig.comm, 0x00, buffer), ReadPageOutcome::Read);
        EXPECT_EQ(rig.comm.PresenceStatus, 1);
        EXPECT_EQ(rig.host.AdapterDescription(), rig.name());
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
    const QString adapterA = QStringLiteral("Serial adapter ") + named.portName();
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
        std::int32_t count = 0;
        QString names;
        host.ListFreeAdapters(1, count, names);
        EXPECT_EQ(names, row.listed.join(QLatin1Char(',')));
        ASSERT_TRUE(host.OpenFirstFreeDevice());
        EXPECT_EQ(host.AdapterDescription(),
                  row.listed.first() == SimulatedBenchName ? QStringLiteral("Simulated bench: 1 chip") : adapterA);
    }
    EXPECT_EQ(unnamed.receivedCount(), 0);
}

TEST(SerialAdapter, ParsesThePortList) {
    EXPECT_EQ(ParseSerialPortList(QStringLiteral(" /dev/ttyUSB0 ;/dev/ttyUSB1,, /dev/ttyUSB0 ")),
              (QStringList{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB1")}));
    EXPECT_TRUE(ParseSerialPortList(QString()).isEmpty());
}
