// The DATA page's programming: "Write", the single-byte edit, the status bytes and the protection
// boxes, and how each stops at the first thing the chip does not take.
#include "DataPageExpectations.h"
#include "Twips.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

using namespace kv;
using namespace datapage;

namespace {

// Runs Write on a 1 kbit part and on a 512-bit part, and checks the bytes sent for each group,
// what the window shows while programming, what the chip ends up holding and the state of the
// controls afterwards.
TEST(DataPage, WriteProgramsEveryGroupOfTheGridIntoTheChip) {
    struct Case {
        bool fourPages;
        std::vector<int> groups;
    };
    // These are the start addresses of the eight-byte groups, 00, 08, ... 78: sixteen groups for 1
    // kbit. The 512-bit case keeps only the first eight, 00 to 38.
    std::vector<int> all;
    for (int a = 0; a < 128; a += 8)
        all.push_back(a);
    const Case cases[] = {{true, all}, {false, std::vector<int>(all.begin(), all.begin() + 8)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourPages ? "1 kbit" : "512 bits");
        DataPageBench b(c.fourPages);
        // The chip has every bit the grid keeps at 1 still at 1, so every group reads back exactly.
        const auto grid = patternMemory(6);
        // OR-ing the grid into the old contents sets every bit the grid has at 1, so programming,
        // which can only clear bits, reaches the grid exactly. For example, an old byte 50 under a
        // grid byte 0F becomes 5F, and 5F AND 0F gives 0F back.
        auto before = patternMemory(5);
        for (int a = 0; a < int(before.size()); ++a)
            before[a] |= grid[a];
        b.chip().setMemory(before);
        b.fillGrid(grid);
        // Pages 2 and 3 of a 512-bit part show XX, as a Read leaves them. Write must pass over
        // them here, while the refusal test below rejects XX on a 1 kbit part.
        if (!c.fourPages)
            for (int a = 0x40; a < 0x80; ++a)
                b.page.setCellText(a, QStringLiteral("XX"));

        bool checkedDuringWrite = false;
        // Runs at each wait of the bench. Once the first group's write command is in the trace, it
        // checks just once that the writing label is up and that every listed control is disabled.
        b.onWait = [&](double) {
            if (checkedDuringWrite || b.trace().commands().count(QStringLiteral("write 0F")) == 0)
                return;
            checkedDuringWrite = true;
            EXPECT_TRUE(b.find(QStringLiteral("lblWritingEeprom"))->isVisible());
            for (const char* name : {"cmdWriteMemory", "cmdReadMemory", "cmdReadStatus", "chkWriteProtectionBits(0)",
                                     "chkWriteProtectionBits(3)"})
                EXPECT_FALSE(b.enabled(name)) << name;
        };
        b.click(QStringLiteral("cmdWriteMemory"));
        // Dropped as soon as the click returns, so no later wait runs the check.
        b.onWait = nullptr;

        // Fails if no wait followed the first write command, which would mean the mid-write checks
        // never ran.
        EXPECT_TRUE(checkedDuringWrite);
        EXPECT_TRUE(b.prompt().texts().isEmpty());
        const QStringList commands = b.trace().commands();
        EXPECT_EQ(commands.mid(0, TestOrigin.size()), TestOrigin);
        // One write command per group in address order, and one pulse per group: no group is
        // skipped or sent twice.
        EXPECT_EQ(addressesAfter(commands, "write 0F"), c.groups);
        EXPECT_EQ(countOf(commands, "pulse on"), int(c.groups.size()));
        // One-time programmable: every bit the grid clears is cleared, no bit comes back.
        const int end = c.fourPages ? 128 : 64;
        for (int a = 0; a < 128; ++a)
            EXPECT_EQ(b.chip().memory()[a], a < end ? (before[a] & grid[a]) : before[a]) << a;
        EXPECT_FALSE(b.find(QStringLiteral("lblWritingEeprom"))->isVisible());
        for (const char* name : {"cmdWriteMemory", "cmdReadMemory", "cmdReadStatus", "chkWriteProtectionBits(0)",
                                 "chkWriteProtectionBits(3)"})
            EXPECT_TRUE(b.enabled(name)) << name;
        // The busy cursor set for the operation is gone again.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// Spoils one CRC read of group 5 and checks that Write stops there. Groups 0 to 4 are pulsed,
// group 5's write command is sent but never pulsed, and no later group goes out.
TEST(DataPage, WriteStopsAtTheGroupWhoseCrcFails) {
    struct Case {
        const char* what;
        int spoiledRead;
        QString message;
    };
    // Group 5 is the second group of row 3, address 0x28.
    const Case cases[] = {
        {"data CRC", dataCrcRead(5), WriteDataCrc},
        {"command CRC", commandCrcRead(5), WriteCommandCrc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        const auto grid = patternMemory(7);
        b.fillGrid(grid);
        // The bus corrupts the one read the helper picks for group 5.
        b.bus->spoilRead(c.spoiledRead);
        b.click(QStringLiteral("cmdWriteMemory"));

        EXPECT_EQ(b.prompt().texts(), QStringList{c.message});
        EXPECT_EQ(countOf(b.trace().commands(), "pulse on"), 5);
        EXPECT_EQ(addressesAfter(b.trace().commands(), "write 0F"),
                  (std::vector<int>{0x00, 0x08, 0x10, 0x18, 0x20, 0x28}));
        // A fresh chip starts at FF, so the five programmed groups read back as the grid (FF AND
        // grid), and every byte from 28 on is still FF.
        for (int a = 0; a < 128; ++a)
            EXPECT_EQ(b.chip().memory()[a], a < 0x28 ? grid[a] : 0xFF) << a;
        EXPECT_FALSE(b.find(QStringLiteral("lblWritingEeprom"))->isVisible());
        // The failure path still re-enables Write and the protection boxes.
        EXPECT_TRUE(b.enabled("cmdWriteMemory"));
        EXPECT_TRUE(b.enabled("chkWriteProtectionBits(2)"));
    }
}

// Makes the pulse fail. Checks that Write reads the first group back, names the first address
// whose byte the chip does not hold, sends no other group and leaves the grid text as it was.
TEST(DataPage, WriteReadsEachGroupBackAndStopsAtTheFirstByteTheChipDoesNotHold) {
    const auto grid = patternMemory(7);
    // On a blank chip, a pulse that does not take leaves FF everywhere. The read-back therefore
    // first differs at the first grid byte that is not FF, and that is the address the message
    // must name.
    const int firstNotFF = int(std::find_if(grid.begin(), grid.end(), [](auto v) { return v != 0xFF; }) - grid.begin());
    struct Case {
        const char* what;
        sim::FaultRates faults;
        int chipZeroAt;   // a chip byte already 00 (-1: a blank chip)
        int failsAt;      // the address the message names
        int groupsPulsed; // groups programmed, the failing one included
    };
    const Case cases[] = {
        {"pulse does not take", {1, 0, 0, 1.0}, -1, firstNotFF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        auto shown = grid;
        auto chip = b.chip().memory();
        // With chipZeroAt set, the grid asks for FF over a chip byte already at 00, a value
        // programming cannot raise back.
        if (c.chipZeroAt >= 0) {
            shown[c.chipZeroAt] = 0xFF;
            chip[c.chipZeroAt] = 0x00;
            b.chip().setMemory(chip);
        }
        b.fillGrid(shown);
        // Grid texts captured before the click, compared afterwards to show that a failed Write
        // rewrites no cell.
        QStringList cellsBefore;
        for (int a = 0; a < 128; ++a)
            cellsBefore << b.page.cellText(a);
        b.bench().setFaultRates(c.faults);
        b.click(QStringLiteral("cmdWriteMemory"));

        EXPECT_EQ(b.prompt().texts(), QStringList{notProgrammedAt(c.failsAt)});
        const QStringList commands = b.trace().commands();
        EXPECT_EQ(countOf(commands, "pulse on"), c.groupsPulsed);
        EXPECT_EQ(int(addressesAfter(commands, "write 0F").size()), c.groupsPulsed);
        // Each group is read back whole, eight bytes after its pulse.
        const qsizetype lastPulse = commands.lastIndexOf(QStringLiteral("pulse off"));
        EXPECT_EQ(commands.mid(lastPulse + 1), QStringList(8, QStringLiteral("read")));
        // Groups pulsed times eight gives the bytes a working pulse would reach. With a nonzero
        // programFail the chip must be unchanged even there; otherwise those bytes hold chip AND
        // grid.
        const int programmedEnd = c.groupsPulsed * 8;
        for (int a = 0; a < 128; ++a)
            EXPECT_EQ(b.chip().memory()[a],
                      a < programmedEnd && c.faults.programFail == 0 ? (chip[a] & shown[a]) : chip[a])
                << a;
        QStringList cellsAfter;
        for (int a = 0; a < 128; ++a)
            cellsAfter << b.page.cellText(a);
        EXPECT_EQ(cellsAfter, cellsBefore);
        EXPECT_FALSE(b.find(QStringLiteral("lblWritingEeprom"))->isVisible());
        EXPECT_TRUE(b.enabled("cmdWriteMemory"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// Each case leaves one cell without a hex byte. Checks that Write names that address and sends
// nothing, not even the presence test, since the trace has no line at all.
TEST(DataPage, WriteRefusesAGridWithACellThatHoldsNoByteBeforeSendingAnything) {
    struct Case {
        const char* what;
        int address; // -1: leave the grid as laid out (empty)
        const char* text;
        QString message;
    };
    const Case cases[] = {
        {"empty grid", -1, "", QStringLiteral("Address 00 holds no hexadecimal byte. Nothing was programmed.")},
        {"XX on a 1 kbit part", 0x1A, "XX",
         QStringLiteral("Address 1A holds no hexadecimal byte. Nothing was programmed.")},
        {"text from a file", 0x50, "1G",
         QStringLiteral("Address 50 holds no hexadecimal byte. Nothing was programmed.")},
        {"one empty cell", 0x7F, "", QStringLiteral("Address 7F holds no hexadecimal byte. Nothing was programmed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        if (c.address >= 0) {
            // The rest of the grid gets valid bytes, so the case's cell is the only bad one. An
            // empty grid fails at 00, the first cell checked.
            b.fillGrid(patternMemory(8));
            b.page.setCellText(c.address, QLatin1StringView(c.text));
        }
        b.click(QStringLiteral("cmdWriteMemory"));
        EXPECT_EQ(b.prompt().texts(), QStringList{c.message});
        EXPECT_TRUE(b.trace().lines().isEmpty());
        EXPECT_FALSE(b.find(QStringLiteral("lblWritingEeprom"))->isVisible());
        EXPECT_TRUE(b.enabled("cmdWriteMemory"));
    }
}

// Edits one byte through the data box and checks the exact tail of the trace. The whole eight-byte
// group of the byte is sent with FF in the other seven places, then the chip is read back only up
// to the edited byte.
TEST(DataPage, SingleByteWriteSendsItsGroupWithFillersAndReadsBackUpToTheByte) {
    struct Case {
        int address;
        const char* typed;
        std::uint8_t value;
        const char* group;
        int position;
        const char* shown;
    };
    // The group starts at the address with its low three bits cleared, and the position is those
    // three bits. For example, 1D gives group 18 and position 5, 08 gives 08 and 0, and 7F gives
    // 78 and 7.
    const Case cases[] = {
        {0x1D, "3c", 0x3C, "write 18", 5, "3C"},
        {0x08, "a", 0x0A, "write 08", 0, "A"},
        {0x7F, "0FF", 0xFF, "write 78", 7, "0FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        DataPageBench b;
        // Data rows start at 1 and data columns at 2, past the label columns, so address 1D is row
        // 2, column 15.
        b.clickCell(b.eprom(), c.address / 16 + 1, c.address % 16 + 2);
        // Clearing after the click keeps only the edit's commands, which begin with TestOrigin's.
        b.trace().clear();
        b.typeAndPress(b.epromBox(), QLatin1StringView(c.typed), Qt::Key_Return);

        // The checks before programming (one chip on the bus, the byte's page and the status
        // bytes read) come between the presence test and the write command.
        QStringList expected = CommInit;
        expected << lines({"write 0F", "wait 0.07", c.group, "wait 0.07", "write 00", "wait 0.07", "read"});
        // Eight data writes, with the typed byte at its position and FF, which clears no bit,
        // everywhere else. For 1D with 3C this gives FF FF FF FF FF 3C FF FF.
        for (int k = 0; k < 8; ++k)
            expected << QStringLiteral("wait 0.07")
                     << (k == c.position ? QStringLiteral("write %1").arg(Hex2(c.value)) : QStringLiteral("write FF"));
        expected << lines(
            {"wait 0.07", "read", "wait 0.07", "write A5", "wait 0.002", "pulse on", "wait 0.07", "pulse off"});
        // The read-back stops at the edited byte: six reads for 1D, one for 08, eight for 7F.
        for (int k = 0; k <= c.position; ++k)
            expected << QStringLiteral("read");
        const QStringList commands = b.trace().commands();
        EXPECT_EQ(commands.mid(0, TestOrigin.size() + 1), QStringList(TestOrigin) << QStringLiteral("wait 0.07"));
        EXPECT_EQ(commands.mid(commands.size() - expected.size()), expected);
        // These are the commands between TestOrigin's wait and the programming tail, that is, the
        // checks before programming.
        const QStringList checks = commands.mid(TestOrigin.size() + 1, commands.size() - expected.size());
        EXPECT_EQ(checks.mid(0, 2), lines({"reset", "write F0"}));
        EXPECT_EQ(countOf(checks, "write C3"), 1); // the byte's page
        EXPECT_EQ(countOf(checks, "write AA"), 1); // the status bytes

        EXPECT_TRUE(b.prompt().texts().isEmpty());
        EXPECT_EQ(b.chip().memory()[c.address], c.value);
        // Every other byte is still FF, so the FF fillers changed nothing. When the typed byte is
        // itself FF, all 128 bytes are FF.
        EXPECT_EQ(std::count(b.chip().memory().begin(), b.chip().memory().end(), 0xFF), c.value == 0xFF ? 128 : 127);
        // The cell shows the typed text uppercased rather than reformatted: a becomes A, and 0FF
        // keeps three characters.
        EXPECT_EQ(b.page.cellText(c.address), QLatin1StringView(c.shown));
        EXPECT_FALSE(b.epromBox()->isVisible());
        EXPECT_TRUE(b.enabled("cmdWriteMemory"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// Runs failing edits of byte 33 (row 4, column 5). Checks that the cell, the chip byte and the
// Write button end as before, whichever step failed.
TEST(DataPage, SingleByteWriteThatFailsLeavesTheCellAsItWas) {
    struct Case {
        const char* what;
        const char* typed;
        sim::FaultRates faults;
        int spoiledRead; // -1: none
        QStringList messages;
        bool programmingSent;
        const char* textLeft;
    };
    // The reads before the write command: TestOrigin's, the byte's page, the status bytes.
    const int commandCrc = 1 + ReadsPerPage + StatusReads;
    const Case cases[] = {
        {"not a hex digit", "0G", {}, -1, {QStringLiteral("0G is not a valid hex byte")}, false, ""},
        {"above FF", "100", {}, -1, {QStringLiteral("100 is not a valid hex byte")}, false, ""},
        {"command CRC spoiled", "12", {}, commandCrc, {WriteCommandCrc}, false, ""},
        {"data CRC spoiled",
         "12",
         {},
         commandCrc + 1,
         {QStringLiteral("CRC mismatch of 8 bytes of data. Programming canceled, try again.")},
         false,
         ""},
        {"chip cannot be read first",
         "12",
         {1, 1.0, 0, 0},
         -1,
         {QStringLiteral("CRC did not match for Read Memory/Page CRC Command and Address. Nothing was programmed.")},
         false,
         ""},
        {"pulse does not take",
         "12",
         {1, 0, 0, 1.0},
         -1,
         {QStringLiteral("Data not programmed correctly.")},
         true,
         "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        // Cell and chip both start at FF, so any change the failure let through would show.
        b.page.setCellText(0x33, QStringLiteral("FF"));
        b.clickCell(b.eprom(), 4, 5);
        b.trace().clear();
        b.bench().setFaultRates(c.faults);
        if (c.spoiledRead >= 0)
            b.bus->spoilRead(c.spoiledRead);
        b.typeAndPress(b.epromBox(), QLatin1StringView(c.typed), Qt::Key_Return);

        EXPECT_EQ(b.prompt().texts(), c.messages);
        const QStringList commands = b.trace().commands();
        // For the two bad texts, nothing is sent after TestOrigin's commands. Cases with a CRC
        // fault, a spoiled read or a pulse get further before stopping, so this check skips them.
        if (!c.programmingSent && c.faults.crcError == 0 && c.spoiledRead < 0) { // nothing after TestOrigin
            EXPECT_EQ(commands, QStringList(TestOrigin) << QStringLiteral("wait 0.07"));
        }
        // Only the case whose pulse does not take reaches programming, and there exactly one pulse
        // goes out.
        EXPECT_EQ(countOf(commands, "pulse on"), c.programmingSent ? 1 : 0);
        EXPECT_EQ(b.page.cellText(0x33), QStringLiteral("FF"));
        EXPECT_EQ(b.chip().memory()[0x33], 0xFF);
        EXPECT_FALSE(b.epromBox()->isVisible());
        // The box keeps the typed text only after the failing pulse; every earlier failure leaves
        // it empty.
        EXPECT_EQ(b.epromBox()->text(), QLatin1StringView(c.textLeft));
        EXPECT_TRUE(b.enabled("cmdWriteMemory"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// With two chips on the bus, the edit goes only to the chip matched by setAddressing, here the
// second chip's ROM id.
TEST(DataPage, SingleByteWriteWithTwoChipsAddressesOnlyTheSelectedOne) {
    DataPageBench b(true, 2);
    auto& other = *b.bench().deviceAs<sim::Kv5510Device>(0);
    auto& selected = *b.bench().deviceAs<sim::Kv5510Device>(1);
    selected.setRomId(sim::SimDevice::makeRomId(0x09, 0x0000'0000'0042));
    b.page.setAddressing([id = selected.romId()] { return Addressing::Match(id); });

    b.clickCell(b.eprom(), 2, 4); // address 0x12
    b.trace().clear();
    b.typeAndPress(b.epromBox(), QStringLiteral("5a"), Qt::Key_Return);

    EXPECT_TRUE(b.prompt().texts().isEmpty());
    EXPECT_EQ(selected.memory()[0x12], 0x5A);
    // The first chip still holds a fresh device's memory, so nothing reached it.
    EXPECT_EQ(other.memory(), sim::Kv5510Device().memory());
    EXPECT_EQ(countOf(b.trace().commands(), "write CC"), 0);
    EXPECT_EQ(b.page.cellText(0x12), QStringLiteral("5A"));
}

// Corrupts one CRC of a second status read, while the chip now holds F5 at 00. Checks that the
// status cells keep the first read's texts and the boxes stay unchecked.
TEST(DataPage, StatusReadWithASpoiledCrcShowsItsMessageAndChangesNoCell) {
    struct Case {
        const char* what;
        int spoiledRead; // reads of the status read: command CRC, eight bytes, data CRC
    };
    // Index 0 is the command CRC; index 9 is the data CRC, after the eight status bytes at 1 to 8.
    const Case cases[] = {{"command CRC", 0}, {"data CRC", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        b.click(QStringLiteral("cmdReadStatus"));
        QStringList before;
        for (int a = 0; a < 8; ++a)
            before << b.statusText(a);
        ASSERT_EQ(before[0], QStringLiteral("FF"));

        auto status = b.chip().status();
        status[0] = 0xF5;
        status[4] = 0x12;
        b.chip().setStatus(status);
        b.bus->spoilRead(c.spoiledRead);
        b.click(QStringLiteral("cmdReadStatus"));

        EXPECT_EQ(b.prompt().texts(), QStringList{ReadStatusCrc});
        QStringList after;
        for (int a = 0; a < 8; ++a)
            after << b.statusText(a);
        EXPECT_EQ(after, before);
        // protectionBoxes() gives the boxes as a status byte in which a checked box is a 0 bit. FF
        // means none is checked, whereas the chip's F5 would have checked pages 1 and 3.
        EXPECT_EQ(b.protectionBoxes(), 0xFF);
        // The flag that guards box updates is reset on this error path too.
        EXPECT_FALSE(b.page.UpdatingProtectionBoxes);
    }
}

// Under fault rates with no presence pulse, every device action must stop with its no-device
// message. No programming, page or status command may go out, and neither the chip nor the grid
// may change.
TEST(DataPage, EveryProgrammingStopsWithoutAPresencePulse) {
    struct Case {
        const char* what;
        std::function<void(DataPageBench&)> act;
        QStringList messages;
    };
    const Case cases[] = {
        {"Read",
         [](DataPageBench& b) { b.click(QStringLiteral("cmdReadMemory")); },
         {QStringLiteral("No device detected.")}},
        {"Write", [](DataPageBench& b) { b.click(QStringLiteral("cmdWriteMemory")); }, {NoPresence}},
        {"data byte edit",
         [](DataPageBench& b) {
             b.clickCell(b.eprom(), 1, 2);
             b.typeAndPress(b.epromBox(), QStringLiteral("00"), Qt::Key_Return);
         },
         {NoPresence}},
        {"status byte edit",
         [](DataPageBench& b) {
             b.clickCell(b.status(), 2, 1);
             b.typeAndPress(b.statusBox(), QStringLiteral("00"), Qt::Key_Return);
         },
         {NoPresence}},
        // The status read that follows still reads the chip, and the box shows it unprotected.
        {"protection box",
         [](DataPageBench& b) { b.click(QStringLiteral("chkWriteProtectionBits(1)")); },
         {NoPresence}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        b.fillGrid(patternMemory(9));
        b.bench().setFaultRates({1, 0, 1.0, 0});
        c.act(b);
        EXPECT_EQ(b.prompt().texts(), c.messages);
        for (const char* command : {"write 0F", "write 55", "write C3"})
            EXPECT_EQ(countOf(b.trace().commands(), command), 0) << command;
        // Cell 00 still shows the grid's byte as two uppercase hex digits (0A for 0x0A), so no
        // action wrote over the grid.
        EXPECT_EQ(b.page.cellText(0x00),
                  QStringLiteral("%1").arg(patternMemory(9)[0], 2, 16, QLatin1Char('0')).toUpper());
        EXPECT_EQ(b.chip().memory(), sim::Kv5510Device().memory());
        EXPECT_EQ(b.chip().status(), sim::Kv5510Device().status());
        EXPECT_FALSE(b.protectionBox(1)->isChecked());
        EXPECT_FALSE(b.find(QStringLiteral("lblWritingEeprom"))->isVisible());
        EXPECT_TRUE(b.enabled("cmdReadMemory"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// Checking box 2 programs status byte 00 with FB, which is FF with bit 2 cleared. The status is
// then read back and shown.
TEST(DataPage, CheckingAPageBoxProgramsItsProtectionBit) {
    DataPageBench b;
    b.click(QStringLiteral("chkWriteProtectionBits(2)"));

    EXPECT_TRUE(b.prompt().texts().isEmpty());
    int searchPasses = 0;
    // withoutSearchPasses strips the one-chip check from the trace and counts its passes, so the
    // rest can be compared line by line.
    const QStringList commands = withoutSearchPasses(b.trace().commands(), &searchPasses);
    EXPECT_EQ(searchPasses, 1); // the one-chip check, right after the presence test
    EXPECT_EQ(b.trace().commands().mid(TestOrigin.size(), 2), lines({"reset", "write F0"}));
    QStringList expected = TestOrigin;
    expected << QStringLiteral("wait 0.07") << CommInit;
    // The status write is write 55, address 00 00 and the byte FB, then a read, write A5 and the
    // pulse.
    expected << lines({"write 55", "wait 0.07", "write 00", "wait 0.07", "write 00", "wait 0.07", "write FB",
                       "wait 0.07", "read", "wait 0.07", "write A5", "wait 0.002", "pulse on", "wait 0.07",
                       "pulse off"});
    EXPECT_EQ(commands.mid(0, expected.size()), expected);
    // The status read follows at once: CommInit twice, then write AA and address 00 00.
    const QStringList statusRead = QStringList(CommInit)
                                   << CommInit << lines({"write AA", "wait 0.07", "write 00", "wait 0.07", "write 00"});
    EXPECT_EQ(commands.mid(expected.size(), statusRead.size()), statusRead);
    EXPECT_EQ(b.chip().status()[0], 0xFB);
    EXPECT_EQ(b.protectionBoxes(), 0xFB); // "Page 2" stays checked, the others as the chip says
    EXPECT_EQ(b.statusText(0), QStringLiteral("FB"));
    // Exactly one status write; the read-back does not cause a second.
    EXPECT_EQ(countOf(commands, "write 55"), 1);
}

// Clicks that leave the chip as it was still end with a status read. The boxes then show the
// chip's byte 00, not what the click asked for.
TEST(DataPage, ProtectionBoxesShowWhatTheChipSaysAfterAClickThatProgramsNothing) {
    struct Case {
        const char* what;
        std::uint8_t chipStatus0;
        int box;
        sim::FaultRates faults;
        QStringList messages;
        bool writeSent;
        std::uint8_t boxesAfter;
    };
    const QString cannotClear = QStringLiteral("This bit cannot be cleared once programmed.");
    // F3 has bits 2 and 3 cleared, so pages 2 and 3 start checked. Unchecking page 2 is refused
    // before any write, and the read afterwards checks the box again.
    const Case cases[] = {
        {"unchecking a protected page", 0xF3, 2, {}, {cannotClear}, false, 0xF3},
        {"unchecking, status read spoiled", 0xF3, 2, {1, 1.0, 0, 0}, {cannotClear, ReadStatusCrc}, false, 0xF3},
        {"checking, pulse does not take", 0xFF, 1, {1, 0, 0, 1.0}, {StatusNotProgrammed}, true, 0xFF},
        {"checking, every CRC spoiled", 0xFF, 1, {1, 1.0, 0, 0}, {WriteStatusCrc, ReadStatusCrc}, true, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        auto status = b.chip().status();
        status[0] = c.chipStatus0;
        b.chip().setStatus(status);
        // The boxes start in line with the chip, so any change after the click comes from the
        // click.
        b.setProtectionBoxes(c.chipStatus0);
        b.bench().setFaultRates(c.faults);
        b.click(QStringLiteral("chkWriteProtectionBits(%1)").arg(c.box));

        EXPECT_EQ(b.prompt().texts(), c.messages);
        EXPECT_EQ(countOf(b.trace().commands(), "write 55"), c.writeSent ? 1 : 0);
        // There is one status read per click, even when the click is refused or its pulse fails.
        EXPECT_EQ(countOf(b.trace().commands(), "write AA"), 1); // the boxes are read back every time
        EXPECT_EQ(b.chip().status()[0], c.chipStatus0);
        EXPECT_EQ(b.protectionBoxes(), c.boxesAfter);
        EXPECT_FALSE(b.page.UpdatingProtectionBoxes);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// Edits a status byte through its box. Checks that the cell shows the typed text during
// programming and the uppercase byte once the chip is read back.
TEST(DataPage, StatusEditProgramsTheTypedByteAndShowsItWhileProgramming) {
    struct Case {
        int row;
        const char* typed;
        std::uint8_t value;
    };
    const Case cases[] = {{4, "7f", 0x7F}, {1, "FE", 0xFE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        DataPageBench b;
        // Status rows start at 1 under the header, so row 4 is address 03 and row 1 is address 00.
        const int address = c.row - 1;
        b.clickCell(b.status(), c.row, 1);
        b.trace().clear();
        QString shownWhileProgramming;
        // Records the status cell at the first wait after write 55, while the byte is being
        // programmed.
        b.onWait = [&](double) {
            if (shownWhileProgramming.isEmpty() && b.trace().commands().contains(QStringLiteral("write 55")))
                shownWhileProgramming = b.statusText(address);
        };
        b.typeAndPress(b.statusBox(), QLatin1StringView(c.typed), Qt::Key_Return);
        b.onWait = nullptr;

        EXPECT_TRUE(b.prompt().texts().isEmpty());
        // While programming, the cell shows the text exactly as typed, lowercase included.
        EXPECT_EQ(shownWhileProgramming, QLatin1StringView(c.typed));
        // Before programming: the one-chip check and a status read of what the chip holds.
        int searchPasses = 0;
        const QStringList commands = withoutSearchPasses(b.trace().commands(), &searchPasses);
        EXPECT_EQ(searchPasses, 1);
        EXPECT_EQ(commands.mid(0, TestOrigin.size() + 1), QStringList(TestOrigin) << QStringLiteral("wait 0.07"));
        // Programming begins at the CommInit that comes right before write 55.
        const qsizetype programming = indexOfLines(commands, QStringList(CommInit) << QStringLiteral("write 55"));
        ASSERT_GT(programming, 0);
        const QStringList checks = commands.mid(TestOrigin.size() + 1, programming - TestOrigin.size() - 1);
        EXPECT_EQ(checks.mid(0, 2 * CommInit.size() + 1), QStringList(CommInit)
                                                              << CommInit << QStringLiteral("write AA"));
        EXPECT_EQ(countOf(checks, "read"), StatusReads);
        QStringList expected = CommInit;
        // Write 55, the status address and 00, then the byte, a read, write A5, the pulse and a
        // read, followed by a full status read-back.
        expected << QStringLiteral("write 55") << QStringLiteral("wait 0.07")
                 << QStringLiteral("write %1").arg(Hex2(address)) << lines({"wait 0.07", "write 00", "wait 0.07"})
                 << QStringLiteral("write %1").arg(Hex2(c.value))
                 << lines({"wait 0.07", "read", "wait 0.07", "write A5", "wait 0.002", "pulse on", "wait 0.07",
                           "pulse off", "wait 0.07", "read", "wait 0.07"})
                 << CommInit << CommInit << QStringLiteral("write AA");
        EXPECT_EQ(commands.mid(programming, expected.size()), expected);
        EXPECT_EQ(b.chip().status()[address], c.value);
        EXPECT_EQ(b.statusText(address), Hex2(c.value));
        EXPECT_FALSE(b.statusBox()->isVisible());
        // The boxes wait for the next "Read Status" or box click, even after status byte 00.
        EXPECT_EQ(b.protectionBoxes(), 0xFF);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// Failing status edits of address 03 (row 4) must leave the chip byte at FF and send no pulse.
// What the cell and the box show depends on where the failure came.
TEST(DataPage, StatusEditThatFailsProgramsNothing) {
    struct Case {
        const char* what;
        const char* typed;
        sim::FaultRates faults;
        int spoiledRead; // -1: none
        QStringList messages;
        bool boxOpen;
        const char* cellAfter; // a failed CRC leaves the typed text until the next status read
        int statusReads;       // the status read that checks what the chip holds first
    };
    // TestOrigin's read and the status read come before the chip's CRC of the write command.
    const int writeCrc = 1 + StatusReads;
    const Case cases[] = {
        {"not a hex byte", "7g", {}, -1, {QStringLiteral("7g is not a valid hex byte.")}, false, "FF", 0},
        {"CRC spoiled", "7f", {}, writeCrc, {WriteStatusCrc}, true, "7f", 1},
        {"status cannot be read first",
         "7f",
         {1, 1.0, 0, 0},
         -1,
         {QStringLiteral("Read STATUS ERROR. CRC did not match. Nothing was programmed.")},
         false,
         "FF",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        // A first Read Status fills the cells, so the cell at 03 starts as FF.
        b.click(QStringLiteral("cmdReadStatus"));
        ASSERT_EQ(b.statusText(3), QStringLiteral("FF"));
        b.clickCell(b.status(), 4, 1);
        b.trace().clear();
        b.bench().setFaultRates(c.faults);
        if (c.spoiledRead >= 0)
            b.bus->spoilRead(c.spoiledRead);
        b.typeAndPress(b.statusBox(), QLatin1StringView(c.typed), Qt::Key_Return);

        EXPECT_EQ(b.prompt().texts(), c.messages);
        EXPECT_EQ(countOf(b.trace().commands(), "pulse on"), 0);
        // An invalid text stops before any status read; the other two cases read the status once,
        // before the write.
        EXPECT_EQ(countOf(b.trace().commands(), "write AA"), c.statusReads);
        EXPECT_EQ(b.statusText(3), QLatin1StringView(c.cellAfter));
        EXPECT_EQ(b.chip().status()[3], 0xFF);
        // After a spoiled write CRC the box stays open; the other failures close it.
        EXPECT_EQ(b.statusBox()->isVisible(), c.boxOpen);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// Makes status programming fail or succeed, through a box and through an edit. Checks that any
// message appears only after the cell and the boxes show what the chip holds.
TEST(DataPage, StatusProgrammingThatDoesNotReadBackSaysSoAfterShowingTheChip) {
    struct Case {
        const char* what;
        std::function<void(DataPageBench&)> act;
        sim::FaultRates faults;
        std::uint8_t chipByte; // status byte 00 for the box, 03 for the edit, before
        QStringList messages;
        const char* cellAfter;
    };
    // Builds an action that opens status address 03 and enters the given text.
    const auto edit = [](const char* typed) {
        return [typed](DataPageBench& b) {
            b.clickCell(b.status(), 4, 1);
            b.typeAndPress(b.statusBox(), QLatin1StringView(typed), Qt::Key_Return);
        };
    };
    const auto box = [](DataPageBench& b) { b.click(QStringLiteral("chkWriteProtectionBits(2)")); };
    const Case cases[] = {
        {"box, pulse does not take", box, {1, 0, 0, 1.0}, 0xFF, {StatusNotProgrammed}, "FF"},
        {"box, protected", box, {}, 0xFF, {}, "FB"},
        {"edit, pulse does not take", edit("7f"), {1, 0, 0, 1.0}, 0xFF, {StatusNotProgrammed}, "FF"},
        {"edit, programmed", edit("7f"), {}, 0xFF, {}, "7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        // The case label tells a box click from an edit: box cases watch status byte 00, edit
        // cases watch 03.
        const bool isBox = QByteArray(c.what).startsWith("box");
        const int address = isBox ? 0 : 3;
        auto status = b.chip().status();
        status[address] = c.chipByte;
        b.chip().setStatus(status);
        b.bench().setFaultRates(c.faults);
        QString cellAtMessage;
        std::uint8_t boxesAtMessage = 0;
        // Runs when a message is shown and records the cell and the boxes at that moment.
        b.prompt().onMessage = [&](const auto&) {
            cellAtMessage = b.statusText(address);
            boxesAtMessage = b.protectionBoxes();
        };
        c.act(b);
        b.prompt().onMessage = nullptr;

        EXPECT_EQ(b.prompt().texts(), c.messages);
        EXPECT_EQ(b.statusText(address), QLatin1StringView(c.cellAfter));
        if (!c.messages.isEmpty()) {
            // The message comes once the grid and boxes show what the chip holds.
            EXPECT_EQ(cellAtMessage, QLatin1StringView(c.cellAfter));
            if (isBox) {
                // When the message appears, the boxes already show the chip's unprogrammed FF.
                EXPECT_EQ(boxesAtMessage, 0xFF);
            }
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

} // namespace
