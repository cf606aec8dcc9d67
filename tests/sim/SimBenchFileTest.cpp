/*
 * Tests how a simulated bench is loaded from and saved to its bench file. A missing file makes and
 * writes the default one-chip bench, and a valid file builds each chip from its own [Device n]
 * section. A bus write saves the file at once, changing only the line it touches. A damaged file,
 * a number out of range or a file over the size limit is renamed to a .damaged copy, reported by
 * loadMessage and replaced by the default bench. Each test works in its own TempConfig directory,
 * writes the file before constructing SimBench, and checks what was saved by loading it again with
 * a second SimBench.
 */
#include "SimBenchFile.h"
#include "BusScript.h"
#include "Kv5510Device.h"
#include "SimBench.h"
#include "TempConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::protocol;
using namespace kv::sim;

// gtest finds PrintTo by argument-dependent lookup, so the overload has to sit in the namespace
// QString belongs to, which these macros open when Qt is built inside one.
QT_BEGIN_NAMESPACE
// Failed comparisons show the text instead of its bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Every test uses this one file name, and the .damaged copies the loader makes are named after it.
const QString BenchName = QStringLiteral("DK5510bench.ini");

// The ROM ID written into deskBench; tests compare against it after a reload to show the ID line
// was kept.
const RomId DeskId = SimDevice::makeRomId(Kv5510Device::FamilyCode, 0x42);

// Joins count copies of a two-character hex byte with single spaces, so erased(3) is "FF FF FF".
// Passing "ff" checks that lower-case hex loads like upper case.
QByteArray erased(int count, const char* byte = "FF") {
    QByteArrayList parts;
    for (int i = 0; i < count; ++i)
        parts << byte;
    return parts.join(' ');
}

// A bench file as a user might keep it: comments, a lower-case page, a comment after a value.
QByteArray deskBench() {
    // Each page line holds 32 bytes, which the 31-byte damaged case relies on. The status line,
    // seven FF and then 00, is the blank status that expectBlankChip expects.
    return "; the chips on my desk\n"
           "[Bench]\nDevices=1\n\n"
           "[Faults]\nSeed=1\nCRC Error Rate=0\n\n"
           "[Device 1]\nType=kv5510\nROM ID=" +
           RomIdText(DeskId, RomIdLayout::Spaced).toLatin1() +
           "\n"
           "Page 0=" +
           erased(32) + "\nPage 1=" + erased(32) + "   ; spare page\nPage 2=" + erased(32, "ff") +
           "\nPage 3=" + erased(32) +
           "\n"
           "Status=" +
           erased(7) + " 00\nProfile=FF\nID ROM Locked=False\n";
}

// Reads a page with ReadPageCrc from address page * PageSize, high byte 0, so page 1 starts at 32.
// The single receive before the data throws away the byte that comes ahead of the page.
Bytes readPage(BusMaster& bench, int page) {
    BusScript bus(bench);
    bus.skipRom();
    bus.send({ReadPageCrc, static_cast<std::uint8_t>(page * PageSize), 0x00});
    bus.receive();
    return bus.receive(PageSize);
}

// Checks the default bench: one kv5510 with all memory 0xFF, a status of seven 0xFF bytes and then
// 0x00, profile 0xFF, the ID ROM unlocked, and a ROM ID that starts with the family code and ends
// with the CRC8 of the seven bytes before it. An ASSERT here leaves only this helper, not the
// calling test.
void expectBlankChip(const SimBench& bench) {
    ASSERT_EQ(bench.deviceCount(), 1);
    const Kv5510Device* chip = bench.deviceAs<Kv5510Device>(0);
    ASSERT_TRUE(chip);
    EXPECT_TRUE(std::all_of(chip->memory().begin(), chip->memory().end(), [](auto b) { return b == 0xFF; }));
    EXPECT_EQ(chip->status(), (Kv5510Device::Status{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(chip->profile(), 0xFF);
    EXPECT_FALSE(chip->idRomLocked());
    const RomId id = chip->romId();
    EXPECT_EQ(id[0], Kv5510Device::FamilyCode);
    EXPECT_EQ(Crc8(std::span(id.data(), RomIdSize - 1)), id[RomIdSize - 1]);
}

// The default bench is written to the missing path before the constructor returns.
TEST(SimBenchFile, MissingFileStartsAndWritesTheDefaultBench) {
    TempConfig dir;
    const QString path = dir.file(BenchName);
    {
        SimBench bench(path);
        EXPECT_EQ(bench.loadMessage(), QString());
        EXPECT_EQ(bench.description(), QStringLiteral("Simulated bench: 1 chip"));
        expectBlankChip(bench);
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    const QByteArray written = dir.read(BenchName);
    // Shown as the tool shows ROM IDs: CRC byte first, family code last.
    EXPECT_TRUE(written.contains("\nROM ID=E2 00 00 01 23 45 67 09\n")) << written.toStdString();
    // A second load of the written file gives the same blank chip and leaves its bytes alone, so
    // loading never rewrites a file that was read without trouble.
    SimBench again(path);
    EXPECT_EQ(again.loadMessage(), QString());
    expectBlankChip(again);
    EXPECT_EQ(dir.read(BenchName), written);
}

// The file is compared while the first bench is still alive, which shows the save happens during
// the write and not when the bench is destroyed.
TEST(SimBenchFile, ChangesAreSavedAsTheyHappenAndOtherLinesStay) {
    TempConfig dir;
    const QString path = dir.file(BenchName);
    dir.write(BenchName, deskBench());
    const Bytes data = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    {
        SimBench bench(path);
        ASSERT_EQ(bench.loadMessage(), QString());
        BusScript bus(bench);
        // Address 0x28 is 40, which is byte 8 of page 1 (bytes 32 to 63). That is why the expected
        // line below is 8 erased bytes, the 8 data bytes, and 16 more erased bytes.
        EXPECT_EQ(bus.writeGroup(0x28, data), data);
        // Only the programmed page's line differs, and its comment is still there.
        const QList<QByteArray> before = deskBench().split('\n');
        const QList<QByteArray> after = dir.read(BenchName).split('\n');
        ASSERT_EQ(after.size(), before.size());
        // Comparing line by line also checks that the comments, blank lines and lower-case page
        // kept their places.
        for (int i = 0; i < before.size(); ++i) {
            if (before[i].startsWith("Page 1="))
                EXPECT_EQ(after[i],
                          "Page 1=" + erased(8) + " 00 11 22 33 44 55 66 77 " + erased(16) + "   ; spare page");
            else
                EXPECT_EQ(after[i], before[i]);
        }
    }
    SimBench again(path);
    EXPECT_EQ(again.loadMessage(), QString());
    // Page 1 as reloaded: 0xFF everywhere except bytes 8 to 15, which hold the written data.
    Bytes expected(PageSize, 0xFF);
    std::copy(data.begin(), data.end(), expected.begin() + 8);
    EXPECT_EQ(readPage(again, 1), expected);
    EXPECT_EQ(again.deviceAs<Kv5510Device>(0)->romId(), DeskId);
}

// A ROM ID line of eight FF bytes loads as it stands and is not replaced by a generated ID, so it
// can be programmed over the bus.
TEST(SimBenchFile, AChipWithAnUnprogrammedIdRomKeepsTheRomIdItIsGiven) {
    TempConfig dir;
    const QString path = dir.file(BenchName);
    const QByteArray unprogrammed = "ROM ID=" + erased(8);
    dir.write(BenchName,
              deskBench().replace("ROM ID=" + RomIdText(DeskId, RomIdLayout::Spaced).toLatin1(), unprogrammed));
    {
        SimBench bench(path);
        ASSERT_EQ(bench.loadMessage(), QString());
        EXPECT_EQ(bench.deviceAs<Kv5510Device>(0)->romId(), RomId({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
        BusScript bus(bench);
        bus.skipRom();
        // WriteIdRom from address 0. For each byte the test sends it, discards one answer byte,
        // confirms, pulses, and expects the byte read back.
        bus.send({WriteIdRom, 0x00, 0x00});
        for (int a = 0; a < RomIdSize; ++a) {
            bus.send({DeskId[a]});
            bus.receive();
            bus.send({ProgramConfirm});
            bus.pulse();
            EXPECT_EQ(bus.receive(), DeskId[a]);
        }
    }
    // After all eight bytes are programmed the file is byte for byte the original deskBench. The
    // ROM ID line is therefore written back in the same spaced layout.
    EXPECT_EQ(dir.read(BenchName), deskBench());
    EXPECT_EQ(SimBench(path).deviceAs<Kv5510Device>(0)->romId(), DeskId);
}

// Each case makes one text replacement in deskBench and gives the reason the load message must
// quote. Removing "FF " leaves 31 bytes, prefixing "09 " makes 9, and ";" turns the ROM ID line
// into a comment.
TEST(SimBenchFile, DamagedFileIsKeptAsideAndTheDefaultBenchStarts) {
    struct Case {
        const char* from;
        const char* to;
        const char* why;
    };
    const Case cases[] = {
        {"Page 1=FF ", "Page 1=", "Device 1, key \"Page 1\": 31 bytes, expected 32"},
        {"Profile=FF", "Profile=GG", "Device 1, key \"Profile\": \"GG\" is not a hexadecimal byte"},
        {"ID ROM Locked=False", "ID ROM Locked=Maybe",
         "Device 1, key \"ID ROM Locked\": \"Maybe\" is neither True nor False"},
        {"Status=", "Staus=", "Device 1, key \"Staus\": not a key of a kv5510"},
        {"Type=kv5510", "Type=kv9999", "Device 1, key \"Type\": unknown device type \"kv9999\""},
        {"ROM ID=", "ROM ID=09 ", "Device 1, key \"ROM ID\": 9 bytes, expected 8"},
        {"ROM ID=", ";ROM ID=", "Device 1, key \"ROM ID\" is missing"},
        {"Devices=1", "Devices=one", "[Bench] key \"Devices\": \"one\" is not a number of devices"},
        {"Devices=1", "Devices=2", "Device 2: no [Device 2] section"},
        {"CRC Error Rate=0", "CRC Error Rate=1.5",
         "[Faults] key \"CRC Error Rate\": \"1.5\" is not a rate from 0 to 1"},
        {"[Bench]", "[Bank]", "no [Bench] section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempConfig dir;
        const QString path = dir.file(BenchName);
        const QByteArray damaged = deskBench().replace(c.from, c.to);
        // If a replacement found nothing to replace, the case would load a valid file and test
        // nothing.
        ASSERT_NE(damaged, deskBench());
        dir.write(BenchName, damaged);

        SimBench bench(path);
        // The message shows the path with the platform's separators, so the expected text is built
        // the same way.
        const QString shown = QDir::toNativeSeparators(path);
        EXPECT_EQ(bench.loadMessage(),
                  QStringLiteral("The simulated bench file %1 could not be read (%2). It was kept as %1.damaged and a "
                                 "default bench was started.")
                      .arg(shown, QString::fromUtf8(c.why)));
        // The damaged copy is the file exactly as it was written.
        EXPECT_EQ(dir.read(BenchName + QStringLiteral(".damaged")), damaged);
        expectBlankChip(bench);
        // The default bench was written in place of the damaged file, so the next load finds
        // nothing wrong.
        EXPECT_EQ(SimBench(path).loadMessage(), QString());
    }
}

// Numbers are checked for their range before anything converts them: each of these files is
// damaged, whatever the number would have done further on.
TEST(SimBenchFile, NumbersOutOfRangeMakeTheFileDamaged) {
    // A valid kv5520 bench. It is loaded once first without any message, so each failure below
    // comes from its one replacement alone.
    const QByteArray monitor = "[Bench]\nDevices=1\n[Faults]\nSeed=1\nCRC Error Rate=0\n"
                               "[Device 1]\nType=kv5520\nROM ID=AA 00 00 00 00 00 01 3C\nCompute Reads=1\n"
                               "Pack Capacity=1650\nPack Charge=1650\nPack Current=-400\nPack Temperature=25\n"
                               "Seconds Per Read=10\n";
    struct Case {
        const char* from;
        const char* to;
        const char* why;
    };
    // The cases cover numbers past a key's range, texts such as nan and inf that are refused as
    // not numbers, negative and oversized counts, and seeds outside what is taken.
    const Case cases[] = {
        {"Pack Capacity=1650\nPack Charge=1650", "Pack Capacity=1e300\nPack Charge=1e300",
         "Device 1, key \"Pack Capacity\": 1e300 is not from 0 to 1000000"},
        {"Pack Current=-400", "Pack Current=-1e300",
         "Device 1, key \"Pack Current\": -1e300 is not from -1000000 to 1000000"},
        {"Pack Temperature=25", "Pack Temperature=2048",
         "Device 1, key \"Pack Temperature\": 2048 is not from -2048 to 2047.9375"},
        {"Pack Temperature=25", "Pack Temperature=nan", "Device 1, key \"Pack Temperature\": \"nan\" is not a number"},
        {"Seconds Per Read=10", "Seconds Per Read=inf", "Device 1, key \"Seconds Per Read\": \"inf\" is not a number"},
        {"Compute Reads=1", "Compute Reads=-3", "Device 1, key \"Compute Reads\": \"-3\" is not a number of reads"},
        {"Compute Reads=1", "Compute Reads=1e300",
         "Device 1, key \"Compute Reads\": \"1e300\" is not a number of reads"},
        {"Devices=1", "Devices=-1", "[Bench] key \"Devices\": \"-1\" is not a number of devices"},
        {"Devices=1", "Devices=99999999999", "[Bench] key \"Devices\": \"99999999999\" is not a number of devices"},
        {"Seed=1", "Seed=-1", "[Faults] key \"Seed\": \"-1\" is not a whole number"},
        {"Seed=1", "Seed=4294967296", "[Faults] key \"Seed\": \"4294967296\" is not a whole number"},
        {"CRC Error Rate=0", "CRC Error Rate=nan",
         "[Faults] key \"CRC Error Rate\": \"nan\" is not a rate from 0 to 1"},
        {"CRC Error Rate=0\n", "CRC Error Rate=0\nSilent After Presence Rate=-0.5\n",
         "[Faults] key \"Silent After Presence Rate\": \"-0.5\" is not a rate from 0 to 1"},
    };
    {
        TempConfig dir;
        dir.write(BenchName, monitor);
        EXPECT_EQ(SimBench(dir.file(BenchName)).loadMessage(), QString());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempConfig dir;
        const QString path = dir.file(BenchName);
        QByteArray damaged = monitor;
        damaged.replace(c.from, c.to);
        ASSERT_NE(damaged, monitor);
        dir.write(BenchName, damaged);

        SimBench bench(path);
        EXPECT_EQ(bench.loadMessage(),
                  QStringLiteral("The simulated bench file %1 could not be read (%2). It was kept as %1.damaged and a "
                                 "default bench was started.")
                      .arg(QDir::toNativeSeparators(path), QString::fromUtf8(c.why)));
        EXPECT_EQ(dir.read(BenchName + QStringLiteral(".damaged")), damaged);
        expectBlankChip(bench);
    }
}

// A file larger than SizeLimit is refused by its size alone and kept aside whole.
TEST(SimBenchFile, AFileOverItsSizeLimitIsKeptAsideUnread) {
    TempConfig dir;
    const QString path = dir.file(BenchName);
    dir.write(BenchName, deskBench());
    {
        // Sparse: the size is refused before a byte of it is read.
        QFile file(path);
        // Growing the file with resize leaves deskBench at its start and makes it one byte over
        // the limit.
        ASSERT_TRUE(file.resize(SimBenchFile::SizeLimit + 1));
    }
    SimBench bench(path);
    EXPECT_EQ(bench.loadMessage(),
              QStringLiteral("The simulated bench file %1 could not be read (it is larger than 64 MiB). It was kept "
                             "as %1.damaged and a default bench was started.")
                  .arg(QDir::toNativeSeparators(path)));
    const QFileInfo kept(path + QStringLiteral(".damaged"));
    // The kept copy has the full oversized length and still starts with the original text, so it
    // was renamed, not rewritten.
    EXPECT_EQ(kept.size(), SimBenchFile::SizeLimit + 1);
    QFile keptFile(kept.filePath());
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.read(deskBench().size()), deskBench());
    expectBlankChip(bench);
}

// Builds 10000 [Device n] sections, each with its own ROM ID and first status byte, and checks
// every chip against its section.
TEST(SimBenchFile, TenThousandChipsLoadEachFromItsOwnSection) {
    constexpr int Chips = 10000;
    QByteArray text = "[Bench]\nDevices=" + QByteArray::number(Chips) + "\n";
    // Serials start at 1. romId(Chips) gives the duplicate section below an ID that no chip should
    // have.
    const auto romId = [](int i) { return SimDevice::makeRomId(Kv5510Device::FamilyCode, std::uint64_t(i) + 1); };
    for (int i = 0; i < Chips; ++i) {
        // Each chip's first status byte is its own, so a chip built from another section shows.
        text += "\n[Device " + QByteArray::number(i + 1) +
                "]\nType=kv5510\nROM ID=" + RomIdText(romId(i), RomIdLayout::Spaced).toLatin1() +
                "\nStatus=" + QByteArray::number(i % 256, 16).rightJustified(2, '0') + " FF FF FF FF FF FF 00\n";
    }
    // A second section of a name already used is not the chip's: the first one wins.
    text += "\n[Device 1]\nType=kv5510\nROM ID=" + RomIdText(romId(Chips), RomIdLayout::Spaced).toLatin1() + "\n";
    TempConfig dir;
    dir.write(BenchName, text);

    SimBench bench(dir.file(BenchName));
    EXPECT_EQ(bench.loadMessage(), QString());
    ASSERT_EQ(bench.deviceCount(), Chips);
    for (int i = 0; i < Chips; ++i) {
        const auto* chip = bench.deviceAs<Kv5510Device>(i);
        ASSERT_TRUE(chip) << i;
        ASSERT_EQ(chip->romId(), romId(i)) << i;
        ASSERT_EQ(chip->status()[0], i % 256) << i;
    }
    // Loading wrote nothing.
    EXPECT_EQ(dir.read(BenchName), text);
}

// Each later damaged file gets the next free name, so an earlier .damaged copy is never replaced.
TEST(SimBenchFile, EarlierDamagedCopiesAreNeverOverwritten) {
    TempConfig dir;
    const QString path = dir.file(BenchName);
    dir.write(BenchName, "[Bench]\nDevices=?\n");
    // The space after ".damaged" keeps this check from also matching ".damaged-2".
    EXPECT_TRUE(SimBench(path).loadMessage().contains(BenchName + QStringLiteral(".damaged ")));
    dir.write(BenchName, "[Bench]\nDevices=!\n");
    EXPECT_TRUE(SimBench(path).loadMessage().contains(BenchName + QStringLiteral(".damaged-2 ")));
    EXPECT_EQ(dir.read(BenchName + QStringLiteral(".damaged")), QByteArray("[Bench]\nDevices=?\n"));
    EXPECT_EQ(dir.read(BenchName + QStringLiteral(".damaged-2")), QByteArray("[Bench]\nDevices=!\n"));
}

// Files that are odd but valid load without a message, and the chips behave as written.
TEST(SimBenchFile, UnusualButValidFilesLoadAsWritten) {
    TempConfig dir;
    const QString path = dir.file(BenchName);

    // A wrong CRC byte in a ROM ID is a chip to try CRC errors on, not a damaged file.
    RomId badCrc = DeskId;
    // Flipping every bit of the CRC byte makes a ROM ID whose CRC cannot match.
    badCrc[RomIdSize - 1] ^= 0xFF;
    dir.write(BenchName, deskBench().replace(RomIdText(DeskId, RomIdLayout::Spaced).toLatin1(),
                                             RomIdText(badCrc, RomIdLayout::Spaced).toLatin1()));
    {
        SimBench bench(path);
        EXPECT_EQ(bench.loadMessage(), QString());
        BusScript bus(bench);
        // Read ROM right after a reset gives the ID exactly as loaded, wrong CRC included.
        bench.reset();
        bus.send({ReadRom});
        EXPECT_EQ(bus.receive(RomIdSize), Bytes(badCrc.begin(), badCrc.end()));
    }

    // An empty bus.
    dir.write(BenchName, "[Bench]\nDevices=0\n");
    {
        SimBench bench(path);
        EXPECT_EQ(bench.loadMessage(), QString());
        // With no chips, reset sees no presence pulse.
        EXPECT_FALSE(bench.reset());
        EXPECT_EQ(bench.description(), QStringLiteral("Simulated bench: no chips"));
    }

    // Type and ROM ID make a blank chip; the faults section sets the faults.
    dir.write(BenchName, "[Bench]\nDevices=1\n[Faults]\nSeed=5\nNo Presence Rate=0.25\nProgram Fail Rate=1\n"
                         "Silent After Presence Rate=0.5\n[Device 1]\nType=kv5510\nROM ID=" +
                             RomIdText(DeskId, RomIdLayout::Spaced).toLatin1() + "\n");
    SimBench bench(path);
    EXPECT_EQ(bench.loadMessage(), QString());
    expectBlankChip(bench);
    EXPECT_EQ(bench.faultRates(),
              (FaultRates{.seed = 5, .noPresence = 0.25, .programFail = 1, .silentAfterPresence = 0.5}));
}

} // namespace
