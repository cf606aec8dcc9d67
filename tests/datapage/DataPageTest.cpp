#include "DataPageBench.h"
#include "HexText.h"
#include "Twips.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

using namespace kv;
using namespace datapage;

namespace {

const QString NoPresence = QStringLiteral("No presence pulse detected. Check IC.");
const QString WriteCommandCrc = QStringLiteral(
    "CRC mismatch of Write Memory Command, low byte and high byte address. Programming canceled, try again.");
const QString WriteDataCrc =
    QStringLiteral("CRC mismatch of 8 bytes of data. Programming canceled up to last successful write, try again.");
const QString ReadStatusCrc = QStringLiteral("Read STATUS ERROR. CRC did not match.");
const QString WriteStatusCrc = QStringLiteral("Write STATUS Error. CRC did not match.");
const QString StatusNotProgrammed = QStringLiteral("Status byte not programmed correctly.");
QString notProgrammedAt(int address) {
    return QStringLiteral("Data not programmed correctly at address %1. Programming canceled up to last successful "
                          "write, try again.")
        .arg(Hex2(address));
}
const QColor Yellow(255, 255, 0);

// The reads of one page of "Read": command CRC, 32 bytes, data CRC.
constexpr int ReadsPerPage = 34;
// The reads of "Write": one after TestOrigin's PROFILE query, then per group two CRC answers and
// the eight bytes read back.
constexpr int commandCrcRead(int group) {
    return 1 + 10 * group;
}
constexpr int dataCrcRead(int group) {
    return 2 + 10 * group;
}

// The bus steps of TestOrigin and of CommInit in single-device mode.
const QStringList TestOrigin = lines({"reset", "reset", "wait 0.07", "write CC", "wait 0.07", "write 99", "read"});
const QStringList CommInit = lines({"reset", "wait 0.07", "write CC", "wait 0.07"});

int countOf(const QStringList& list, const char* line) {
    return int(list.count(QString::fromLatin1(line)));
}

// The addresses sent after each memory command, in order: {"wait 0.07", "write C3", "write 20"}
// gives 0x20. A command follows a settle wait, which tells it from a data byte of the same value.
std::vector<int> addressesAfter(const QStringList& commands, const char* command) {
    std::vector<int> out;
    for (int i = 1; i + 1 < commands.size(); ++i)
        if (commands[i] == QString::fromLatin1(command) && commands[i - 1].startsWith(QStringLiteral("wait")))
            out.push_back(commands[i + 1].mid(6).toInt(nullptr, 16));
    return out;
}

bool isYellow(const QTableWidgetItem* item) {
    return item->background().style() != Qt::NoBrush && item->background().color() == Yellow;
}

int yellowCells(const QTableWidget* grid) {
    int n = 0;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            n += isYellow(grid->item(r, c));
    return n;
}

TEST(DataPage, ControlsCarryTheirNamesCaptionsAndFitThePanel) {
    DataPageBench b;
    struct Control {
        const char* name;
        const char* caption;
        bool shown;
    };
    const Control controls[] = {
        {"cmdReadMemory", "Read", true},
        {"cmdWriteMemory", "Write", true},
        {"cmdReadStatus", "Read Status", true},
        {"chkWriteProtectionBits(0)", "Page 0", true},
        {"chkWriteProtectionBits(3)", "Page 3", true},
        {"chkWriteProtectionBits(4)", "LOCKK0", false},
        {"chkWriteProtectionBits(5)", "LOCKK1", false},
        {"cmdEepromWrite", "Write EEPROM", false},
        {"cmdReadEeprom", "Read EEPROM", false},
        {"Command1", nullptr, false},
        {"Command5", nullptr, false},
    };
    for (const Control& c : controls) {
        auto* button = b.find<QAbstractButton>(QLatin1StringView(c.name));
        if (c.caption) {
            EXPECT_EQ(button->text(), QLatin1StringView(c.caption)) << c.name;
        }
        EXPECT_EQ(button->isVisible(), c.shown) << c.name;
    }
    for (const char* hidden : {"lblWritingEeprom", "txtEpromWrite", "txtStatusWrite", "gEeprom", "txtEepromWrite"})
        EXPECT_FALSE(b.find(QLatin1StringView(hidden))->isVisible()) << hidden;
    EXPECT_EQ(b.find<QLabel>(QStringLiteral("lblWritingEeprom"))->text(), QStringLiteral("Writing EEPROM"));

    // "Page 3" leftmost, like the bits of status byte 00.
    for (int p = 1; p < 4; ++p)
        EXPECT_LT(b.protectionBox(p)->mapTo(&b.page, QPoint()).x(),
                  b.protectionBox(p - 1)->mapTo(&b.page, QPoint()).x());
    EXPECT_TRUE(b.protectionBox(0)->isCheckable());

    // Everything shown lies within the part of the panel the window shows.
    const QRect visible(0, 0, Twips(10200), Twips(7700));
    for (QWidget* w : b.page.findChildren<QWidget*>())
        if (w->isVisible() && w->parentWidget() == &b.page) {
            EXPECT_TRUE(visible.contains(w->geometry())) << w->objectName().toStdString();
        }

    const QStringList descriptions = {
        QStringLiteral("Write Protection Bits"),
        QStringLiteral("Redirection for Page 0"),
        QStringLiteral("Redirection for Page 1"),
        QStringLiteral("Redirection for Page 2"),
        QStringLiteral("Redirection for Page 3"),
        QStringLiteral("Reserved"),
        QStringLiteral("Resreved"),
        QStringLiteral("Factory Programmed 0x00"),
    };
    for (int a = 0; a < 8; ++a) {
        EXPECT_EQ(b.status()->item(a + 1, 0)->text(), QStringLiteral("0%1").arg(a));
        EXPECT_EQ(b.status()->item(a + 1, 2)->text(), descriptions[a]);
    }
    EXPECT_EQ(b.status()->item(0, 0)->text(), QStringLiteral("Address (Hex)"));
    EXPECT_EQ(b.status()->item(0, 1)->text(), QStringLiteral("Data"));
    EXPECT_EQ(b.status()->item(0, 2)->text(), QStringLiteral("Description"));

    QTableWidget* g = b.eprom();
    EXPECT_EQ(g->item(0, 0)->text(), QStringLiteral("Page"));
    EXPECT_EQ(g->item(0, 2)->text(), QStringLiteral("0"));
    EXPECT_EQ(g->item(0, 17)->text(), QStringLiteral("F"));
    for (int r = 1; r <= 8; ++r) {
        EXPECT_EQ(g->item(r, 0)->text(), QString::number((r - 1) / 2));
        EXPECT_EQ(g->item(r, 1)->text(), QString::number(r - 1));
    }
    for (int page = 0; page < 4; ++page)
        EXPECT_EQ(g->rowSpan(2 * page + 1, 0), 2) << page;
}

TEST(DataPage, EditBoxesOpenOnlyOverEditableCells) {
    struct Case {
        const char* grid;
        int row;
        int column;
        bool fourPages;
        bool opens;
    };
    const Case cases[] = {
        {"gEprom", 0, 5, true, false},   // column header
        {"gEprom", 0, 1, true, false},   // msn/lsn picture
        {"gEprom", 2, 0, true, false},   // page number
        {"gEprom", 3, 1, true, false},   // address label
        {"gEprom", 1, 2, true, true},    // address 00
        {"gEprom", 8, 17, true, true},   // address 7F
        {"gEprom", 4, 17, false, true},  // address 3F, the last of a 512-bit part
        {"gEprom", 5, 2, false, false},  // address 40 lies outside a 512-bit part
        {"gEprom", 8, 17, false, false}, // address 7F likewise
        {"gStatus", 1, 1, true, true},   // address 00
        {"gStatus", 5, 1, true, true},   // address 04
        {"gStatus", 0, 1, true, false},  // column header
        {"gStatus", 3, 0, true, false},  // "Address (Hex)"
        {"gStatus", 3, 2, true, false},  // "Description"
        {"gStatus", 6, 1, true, false},  // addresses 05 to 07 are shown only
        {"gStatus", 7, 1, true, false},  {"gStatus", 8, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grid << " row " << c.row << " column " << c.column
                                        << (c.fourPages ? " 1 kbit" : " 512 bits"));
        DataPageBench b(c.fourPages);
        const bool eprom = QLatin1StringView(c.grid) == QLatin1StringView("gEprom");
        QTableWidget* grid = eprom ? b.eprom() : b.status();
        QLineEdit* box = eprom ? b.epromBox() : b.statusBox();
        // A box already open over another cell must not survive a click that opens none.
        b.clickCell(grid, 2, eprom ? 3 : 1);
        ASSERT_TRUE(box->isVisible());
        box->setText(QStringLiteral("old"));

        b.clickCell(grid, c.row, c.column);
        EXPECT_EQ(box->isVisible(), c.opens);
        if (c.opens) {
            EXPECT_TRUE(box->text().isEmpty());
            EXPECT_TRUE(box->hasFocus());
            const QRect cell = grid->visualRect(grid->model()->index(c.row, c.column));
            EXPECT_TRUE(cell.contains(box->geometry().topLeft())) << "box not over its cell";
            EXPECT_GT(box->geometry().left(), cell.left());
        }
        if (eprom) {
            EXPECT_EQ(b.enabled("cmdWriteMemory"), !c.opens);
        }
        EXPECT_EQ(countOf(b.trace().commands(), "wait 0.07"), 2); // one wait per click, nothing sent
        EXPECT_EQ(b.trace().commands().size(), 2);
    }
}

TEST(DataPage, EscapeAndLeavingTheBoxCloseItWithoutProgramming) {
    struct Case {
        const char* what;
        bool eprom;
        bool escape; // else the focus moves to another control
        const char* textLeft;
    };
    const Case cases[] = {
        {"Escape in the data box", true, true, ""},
        {"focus leaves the data box", true, false, "5"},
        {"Escape in the status box", false, true, "5"},
        {"focus leaves the status box", false, false, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        b.page.setCellText(0x13, QStringLiteral("C4"));
        QLineEdit* box = c.eprom ? b.epromBox() : b.statusBox();
        b.clickCell(c.eprom ? b.eprom() : b.status(), 2, c.eprom ? 5 : 1); // address 13, status 01
        QTest::keyClicks(box, QStringLiteral("5"));
        if (c.escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            b.find(QStringLiteral("cmdReadStatus"))->setFocus();
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(box->text(), QLatin1StringView(c.textLeft));
        EXPECT_TRUE(b.enabled("cmdWriteMemory"));
        EXPECT_EQ(b.page.cellText(0x13), QStringLiteral("C4"));
        EXPECT_TRUE(b.statusText(1).isEmpty());
        EXPECT_EQ(b.trace().commands(), lines({"wait 0.07"}));
        EXPECT_TRUE(b.prompt().texts().isEmpty());
    }
}

TEST(DataPage, ReadShowsEveryPageFlashingEachByteAndMarkingThePageBeingRead) {
    DataPageBench b;
    const auto memory = patternMemory(1);
    b.chip().setMemory(memory);
    b.page.setCellText(0x05, QStringLiteral("zz"));

    int flashes = 0;
    int lastAddress = -1;
    b.onWait = [&](double seconds) {
        EXPECT_FALSE(b.enabled("cmdReadMemory"));
        EXPECT_FALSE(b.enabled("cmdWriteMemory"));
        if (seconds != 0.02)
            return;
        // The byte just written is the one yellow cell, and its page number is bold red.
        const int address = flashes++;
        EXPECT_EQ(yellowCells(b.eprom()), 1);
        EXPECT_TRUE(isYellow(b.dataCell(address))) << address;
        EXPECT_EQ(b.page.cellText(address),
                  QStringLiteral("%1").arg(memory[address], 2, 16, QLatin1Char('0')).toUpper());
        const QTableWidgetItem* pageCell = b.eprom()->item(2 * (address / 32) + 1, 0);
        EXPECT_TRUE(pageCell->font().bold());
        EXPECT_EQ(pageCell->foreground().color(), QColor(255, 0, 0));
        lastAddress = address;
    };
    b.click(QStringLiteral("cmdReadMemory"));
    b.onWait = nullptr;

    EXPECT_EQ(flashes, 128);
    EXPECT_EQ(lastAddress, 0x7F);
    EXPECT_TRUE(b.prompt().texts().isEmpty());
    EXPECT_EQ(addressesAfter(b.trace().commands(), "write C3"), (std::vector<int>{0x00, 0x20, 0x40, 0x60}));
    for (int a = 0; a < 128; ++a)
        EXPECT_EQ(b.page.cellText(a), QStringLiteral("%1").arg(memory[a], 2, 16, QLatin1Char('0')).toUpper()) << a;
    EXPECT_EQ(yellowCells(b.eprom()), 0);
    for (int p = 0; p < 4; ++p) {
        EXPECT_FALSE(b.eprom()->item(2 * p + 1, 0)->font().bold());
        EXPECT_NE(b.eprom()->item(2 * p + 1, 0)->foreground().color(), QColor(255, 0, 0));
    }
    EXPECT_TRUE(b.enabled("cmdReadMemory"));
    EXPECT_TRUE(b.enabled("cmdWriteMemory"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Laying the grid out again keeps what was read.
    b.click(QStringLiteral("Command1"));
    b.click(QStringLiteral("Command5"));
    EXPECT_EQ(b.page.cellText(0x00), QStringLiteral("%1").arg(memory[0], 2, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(b.page.cellText(0x7F), QStringLiteral("%1").arg(memory[0x7F], 2, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(b.eprom()->item(0, 0)->text(), QStringLiteral("Page"));
}

TEST(DataPage, ReadOfA512BitPartSendsNothingForPages2And3) {
    DataPageBench b(false);
    b.chip().setMemory(patternMemory(2));
    b.click(QStringLiteral("cmdReadMemory"));

    const QStringList commands = b.trace().commands();
    EXPECT_EQ(addressesAfter(commands, "write C3"), (std::vector<int>{0x00, 0x20}));
    EXPECT_EQ(countOf(commands, "wait 0.02"), 64); // only the bytes read flash
    for (int a = 0x40; a < 0x80; ++a)
        EXPECT_EQ(b.page.cellText(a), QStringLiteral("XX")) << a;
    EXPECT_EQ(b.page.cellText(0x3F),
              QStringLiteral("%1").arg(patternMemory(2)[0x3F], 2, 16, QLatin1Char('0')).toUpper());
    EXPECT_TRUE(b.prompt().texts().isEmpty());
}

TEST(DataPage, ReadReportsACrcMismatchOnceForItsPageAndReadsTheOthers) {
    struct Case {
        const char* what;
        int spoiledRead;
        QString message;
        bool page1Shown; // else page 1 keeps the texts it had
    };
    const Case cases[] = {
        {"data CRC of page 1", ReadsPerPage + 33, QStringLiteral("CRC did not match for read Page data CRC."), true},
        {"command CRC of page 1", ReadsPerPage,
         QStringLiteral("CRC did not match for Read Memory/Page CRC Command and Address."), false},
    };
    const auto memory = patternMemory(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        b.chip().setMemory(memory);
        for (int a = 0x20; a < 0x40; ++a)
            b.page.setCellText(a, QStringLiteral("--"));
        b.bus->spoilRead(c.spoiledRead);
        b.click(QStringLiteral("cmdReadMemory"));

        EXPECT_EQ(b.prompt().texts(), QStringList{c.message});
        for (int a = 0; a < 128; ++a) {
            const bool page1 = a >= 0x20 && a < 0x40;
            const QString expected = page1 && !c.page1Shown
                                         ? QStringLiteral("--")
                                         : QStringLiteral("%1").arg(memory[a], 2, 16, QLatin1Char('0')).toUpper();
            EXPECT_EQ(b.page.cellText(a), expected) << a;
        }
        EXPECT_EQ(addressesAfter(b.trace().commands(), "write C3"), (std::vector<int>{0x00, 0x20, 0x40, 0x60}));
        EXPECT_TRUE(b.enabled("cmdReadMemory"));
    }
}

TEST(DataPage, ReadStatusSetsTheBoxesFromStatusByte00WithoutProgramming) {
    DataPageBench b;
    b.chip().setStatus({0xF5, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0x00});
    b.setProtectionBoxes(0xFE); // "Page 0" checked, which the chip does not say
    b.click(QStringLiteral("cmdReadStatus"));

    EXPECT_TRUE(b.prompt().texts().isEmpty());
    EXPECT_FALSE(b.protectionBox(0)->isChecked());
    EXPECT_TRUE(b.protectionBox(1)->isChecked());
    EXPECT_FALSE(b.protectionBox(2)->isChecked());
    EXPECT_TRUE(b.protectionBox(3)->isChecked());
    const QStringList expected = {QStringLiteral("F5"), QStringLiteral("01"), QStringLiteral("02"),
                                  QStringLiteral("03"), QStringLiteral("04"), QStringLiteral("FF"),
                                  QStringLiteral("FF"), QStringLiteral("00")};
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ(b.statusText(a), expected[a]);
    EXPECT_EQ(countOf(b.trace().commands(), "write 55"), 0);
    EXPECT_EQ(countOf(b.trace().commands(), "pulse on"), 0);
    EXPECT_FALSE(b.page.UpdatingProtectionBoxes);
    EXPECT_EQ(yellowCells(b.status()), 0);
}

TEST(DataPage, WriteProgramsEveryGroupOfTheGridIntoTheChip) {
    struct Case {
        bool fourPages;
        std::vector<int> groups;
    };
    std::vector<int> all;
    for (int a = 0; a < 128; a += 8)
        all.push_back(a);
    const Case cases[] = {{true, all}, {false, std::vector<int>(all.begin(), all.begin() + 8)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourPages ? "1 kbit" : "512 bits");
        DataPageBench b(c.fourPages);
        // The chip has every bit the grid keeps at 1 still at 1, so every group reads back exactly.
        const auto grid = patternMemory(6);
        auto before = patternMemory(5);
        for (int a = 0; a < int(before.size()); ++a)
            before[a] |= grid[a];
        b.chip().setMemory(before);
        b.fillGrid(grid);
        if (!c.fourPages)
            for (int a = 0x40; a < 0x80; ++a)
                b.page.setCellText(a, QStringLiteral("XX"));

        bool checkedDuringWrite = false;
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
        b.onWait = nullptr;

        EXPECT_TRUE(checkedDuringWrite);
        EXPECT_TRUE(b.prompt().texts().isEmpty());
        const QStringList commands = b.trace().commands();
        EXPECT_EQ(commands.mid(0, TestOrigin.size()), TestOrigin);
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
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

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
        b.bus->spoilRead(c.spoiledRead);
        b.click(QStringLiteral("cmdWriteMemory"));

        EXPECT_EQ(b.prompt().texts(), QStringList{c.message});
        EXPECT_EQ(countOf(b.trace().commands(), "pulse on"), 5);
        EXPECT_EQ(addressesAfter(b.trace().commands(), "write 0F"),
                  (std::vector<int>{0x00, 0x08, 0x10, 0x18, 0x20, 0x28}));
        for (int a = 0; a < 128; ++a)
            EXPECT_EQ(b.chip().memory()[a], a < 0x28 ? grid[a] : 0xFF) << a;
        EXPECT_FALSE(b.find(QStringLiteral("lblWritingEeprom"))->isVisible());
        EXPECT_TRUE(b.enabled("cmdWriteMemory"));
        EXPECT_TRUE(b.enabled("chkWriteProtectionBits(2)"));
    }
}

TEST(DataPage, WriteReadsEachGroupBackAndStopsAtTheFirstByteTheChipDoesNotHold) {
    const auto grid = patternMemory(7);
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
        // Exact, like the single-byte write: 00 on the chip where the grid says FF is a difference.
        {"byte already 00 where the grid says FF", {}, 0x2B, 0x2B, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        auto shown = grid;
        auto chip = b.chip().memory();
        if (c.chipZeroAt >= 0) {
            shown[c.chipZeroAt] = 0xFF;
            chip[c.chipZeroAt] = 0x00;
            b.chip().setMemory(chip);
        }
        b.fillGrid(shown);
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

TEST(DataPage, SingleByteWriteSendsItsGroupWithFillersAndReadsBackUpToTheByte) {
    struct Case {
        int address;
        const char* typed;
        std::uint8_t value;
        const char* group;
        int position;
        const char* shown;
    };
    const Case cases[] = {
        {0x1D, "3c", 0x3C, "write 18", 5, "3C"},
        {0x08, "a", 0x0A, "write 08", 0, "A"},
        {0x7F, "0FF", 0xFF, "write 78", 7, "0FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        DataPageBench b;
        b.clickCell(b.eprom(), c.address / 16 + 1, c.address % 16 + 2);
        b.trace().clear();
        b.typeAndPress(b.epromBox(), QLatin1StringView(c.typed), Qt::Key_Return);

        QStringList expected = TestOrigin;
        expected << QStringLiteral("wait 0.07") << CommInit;
        expected << lines({"write 0F", "wait 0.07", c.group, "wait 0.07", "write 00", "wait 0.07", "read"});
        for (int k = 0; k < 8; ++k)
            expected << QStringLiteral("wait 0.07")
                     << (k == c.position ? QStringLiteral("write %1").arg(Hex2(c.value)) : QStringLiteral("write FF"));
        expected << lines(
            {"wait 0.07", "read", "wait 0.07", "write A5", "wait 0.002", "pulse on", "wait 0.07", "pulse off"});
        for (int k = 0; k <= c.position; ++k)
            expected << QStringLiteral("read");
        EXPECT_EQ(b.trace().commands(), expected);

        EXPECT_TRUE(b.prompt().texts().isEmpty());
        EXPECT_EQ(b.chip().memory()[c.address], c.value);
        EXPECT_EQ(std::count(b.chip().memory().begin(), b.chip().memory().end(), 0xFF), c.value == 0xFF ? 128 : 127);
        EXPECT_EQ(b.page.cellText(c.address), QLatin1StringView(c.shown));
        EXPECT_FALSE(b.epromBox()->isVisible());
        EXPECT_TRUE(b.enabled("cmdWriteMemory"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST(DataPage, SingleByteWriteThatFailsLeavesTheCellAsItWas) {
    struct Case {
        const char* what;
        const char* typed;
        sim::FaultRates faults;
        QStringList messages;
        bool programmingSent;
        const char* textLeft;
    };
    const Case cases[] = {
        {"not a hex digit", "0G", {}, {QStringLiteral("0G is not a valid hex byte")}, false, ""},
        {"above FF", "100", {}, {QStringLiteral("100 is not a valid hex byte")}, false, ""},
        {"CRC answers spoiled", "12", {1, 1.0, 0, 0}, {WriteCommandCrc}, false, ""},
        {"pulse does not take", "12", {1, 0, 0, 1.0}, {QStringLiteral("Data not programmed correctly.")}, true, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        b.page.setCellText(0x33, QStringLiteral("FF"));
        b.clickCell(b.eprom(), 4, 5);
        b.trace().clear();
        b.bench().setFaultRates(c.faults);
        b.typeAndPress(b.epromBox(), QLatin1StringView(c.typed), Qt::Key_Return);

        EXPECT_EQ(b.prompt().texts(), c.messages);
        const QStringList commands = b.trace().commands();
        if (!c.programmingSent && c.faults.crcError == 0) { // nothing but the wait after TestOrigin
            EXPECT_EQ(commands, QStringList(TestOrigin) << QStringLiteral("wait 0.07"));
        }
        EXPECT_EQ(countOf(commands, "pulse on"), c.programmingSent ? 1 : 0);
        EXPECT_EQ(b.page.cellText(0x33), QStringLiteral("FF"));
        EXPECT_EQ(b.chip().memory()[0x33], 0xFF);
        EXPECT_FALSE(b.epromBox()->isVisible());
        EXPECT_EQ(b.epromBox()->text(), QLatin1StringView(c.textLeft));
        EXPECT_TRUE(b.enabled("cmdWriteMemory"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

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
    EXPECT_EQ(other.memory(), sim::Kv5510Device().memory());
    EXPECT_EQ(countOf(b.trace().commands(), "write CC"), 0);
    EXPECT_EQ(b.page.cellText(0x12), QStringLiteral("5A"));
}

TEST(DataPage, StatusReadWithASpoiledCrcShowsItsMessageAndChangesNoCell) {
    struct Case {
        const char* what;
        int spoiledRead; // reads of the status read: command CRC, eight bytes, data CRC
    };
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
        EXPECT_EQ(b.protectionBoxes(), 0xFF);
        EXPECT_FALSE(b.page.UpdatingProtectionBoxes);
    }
}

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

TEST(DataPage, CheckingAPageBoxProgramsItsProtectionBit) {
    DataPageBench b;
    b.click(QStringLiteral("chkWriteProtectionBits(2)"));

    EXPECT_TRUE(b.prompt().texts().isEmpty());
    const QStringList commands = b.trace().commands();
    QStringList expected = TestOrigin;
    expected << QStringLiteral("wait 0.07") << CommInit;
    expected << lines({"write 55", "wait 0.07", "write 00", "wait 0.07", "write 00", "wait 0.07", "write FB",
                       "wait 0.07", "read", "wait 0.07", "write A5", "wait 0.002", "pulse on", "wait 0.07",
                       "pulse off"});
    EXPECT_EQ(commands.mid(0, expected.size()), expected);
    const QStringList statusRead = QStringList(CommInit)
                                   << CommInit << lines({"write AA", "wait 0.07", "write 00", "wait 0.07", "write 00"});
    EXPECT_EQ(commands.mid(expected.size(), statusRead.size()), statusRead);
    EXPECT_EQ(b.chip().status()[0], 0xFB);
    EXPECT_EQ(b.protectionBoxes(), 0xFB); // "Page 2" stays checked, the others as the chip says
    EXPECT_EQ(b.statusText(0), QStringLiteral("FB"));
    EXPECT_EQ(countOf(commands, "write 55"), 1);
}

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
        b.setProtectionBoxes(c.chipStatus0);
        b.bench().setFaultRates(c.faults);
        b.click(QStringLiteral("chkWriteProtectionBits(%1)").arg(c.box));

        EXPECT_EQ(b.prompt().texts(), c.messages);
        EXPECT_EQ(countOf(b.trace().commands(), "write 55"), c.writeSent ? 1 : 0);
        EXPECT_EQ(countOf(b.trace().commands(), "write AA"), 1); // the boxes are read back every time
        EXPECT_EQ(b.chip().status()[0], c.chipStatus0);
        EXPECT_EQ(b.protectionBoxes(), c.boxesAfter);
        EXPECT_FALSE(b.page.UpdatingProtectionBoxes);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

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
        const int address = c.row - 1;
        b.clickCell(b.status(), c.row, 1);
        b.trace().clear();
        QString shownWhileProgramming;
        b.onWait = [&](double) {
            if (shownWhileProgramming.isEmpty() && b.trace().commands().contains(QStringLiteral("write 55")))
                shownWhileProgramming = b.statusText(address);
        };
        b.typeAndPress(b.statusBox(), QLatin1StringView(c.typed), Qt::Key_Return);
        b.onWait = nullptr;

        EXPECT_TRUE(b.prompt().texts().isEmpty());
        EXPECT_EQ(shownWhileProgramming, QLatin1StringView(c.typed));
        QStringList expected = TestOrigin;
        expected << QStringLiteral("wait 0.07") << CommInit;
        expected << QStringLiteral("write 55") << QStringLiteral("wait 0.07")
                 << QStringLiteral("write %1").arg(Hex2(address)) << lines({"wait 0.07", "write 00", "wait 0.07"})
                 << QStringLiteral("write %1").arg(Hex2(c.value))
                 << lines({"wait 0.07", "read", "wait 0.07", "write A5", "wait 0.002", "pulse on", "wait 0.07",
                           "pulse off", "wait 0.07", "read", "wait 0.07"})
                 << CommInit << CommInit << QStringLiteral("write AA");
        EXPECT_EQ(b.trace().commands().mid(0, expected.size()), expected);
        EXPECT_EQ(b.chip().status()[address], c.value);
        EXPECT_EQ(b.statusText(address), Hex2(c.value));
        EXPECT_FALSE(b.statusBox()->isVisible());
        // The boxes wait for the next "Read Status" or box click, even after status byte 00.
        EXPECT_EQ(b.protectionBoxes(), 0xFF);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST(DataPage, StatusEditThatFailsProgramsNothing) {
    struct Case {
        const char* what;
        const char* typed;
        sim::FaultRates faults;
        QStringList messages;
        bool boxOpen;
        const char* cellAfter; // a failed CRC leaves the typed text until the next status read
    };
    const Case cases[] = {
        {"not a hex byte", "7g", {}, {QStringLiteral("7g is not a valid hex byte.")}, false, "FF"},
        {"CRC spoiled", "7f", {1, 1.0, 0, 0}, {WriteStatusCrc}, true, "7f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        b.click(QStringLiteral("cmdReadStatus"));
        ASSERT_EQ(b.statusText(3), QStringLiteral("FF"));
        b.clickCell(b.status(), 4, 1);
        b.trace().clear();
        b.bench().setFaultRates(c.faults);
        b.typeAndPress(b.statusBox(), QLatin1StringView(c.typed), Qt::Key_Return);

        EXPECT_EQ(b.prompt().texts(), c.messages);
        EXPECT_EQ(countOf(b.trace().commands(), "pulse on"), 0);
        EXPECT_EQ(countOf(b.trace().commands(), "write AA"), 0);
        EXPECT_EQ(b.statusText(3), QLatin1StringView(c.cellAfter));
        EXPECT_EQ(b.chip().status()[3], 0xFF);
        EXPECT_EQ(b.statusBox()->isVisible(), c.boxOpen);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST(DataPage, StatusProgrammingThatDoesNotReadBackSaysSoAfterShowingTheChip) {
    struct Case {
        const char* what;
        std::function<void(DataPageBench&)> act;
        sim::FaultRates faults;
        std::uint8_t chipByte; // status byte 00 for the box, 03 for the edit, before
        QStringList messages;
        const char* cellAfter;
    };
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
        // Exact: a byte that is 00 already cannot become 7F.
        {"edit, bits already 0", edit("7f"), {}, 0x00, {StatusNotProgrammed}, "00"},
        {"edit, programmed", edit("7f"), {}, 0xFF, {}, "7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        const bool isBox = QByteArray(c.what).startsWith("box");
        const int address = isBox ? 0 : 3;
        auto status = b.chip().status();
        status[address] = c.chipByte;
        b.chip().setStatus(status);
        b.bench().setFaultRates(c.faults);
        QString cellAtMessage;
        std::uint8_t boxesAtMessage = 0;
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
                EXPECT_EQ(boxesAtMessage, 0xFF);
            }
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST(DataPage, DeviceOperationStartedDuringAnotherIsRefused) {
    struct Case {
        const char* what;
        std::function<void(DataPageBench&)> first;
        std::function<void(DataPageBench&)> second;
        const char* neverSent;
    };
    const Case cases[] = {
        {"Read Status during Read", [](DataPageBench& b) { b.click(QStringLiteral("cmdReadMemory")); },
         [](DataPageBench& b) { b.click(QStringLiteral("cmdReadStatus")); }, "write AA"},
        {"a protection box during Read", [](DataPageBench& b) { b.click(QStringLiteral("cmdReadMemory")); },
         [](DataPageBench& b) { b.click(QStringLiteral("chkWriteProtectionBits(1)")); }, "write 55"},
        {"Read during Read Status", [](DataPageBench& b) { b.click(QStringLiteral("cmdReadStatus")); },
         [](DataPageBench& b) { b.click(QStringLiteral("cmdReadMemory")); }, "write C3"},
        {"a data byte edit during Read Status", [](DataPageBench& b) { b.click(QStringLiteral("cmdReadStatus")); },
         [](DataPageBench& b) {
             b.clickCell(b.eprom(), 1, 2);
             b.typeAndPress(b.epromBox(), QStringLiteral("00"), Qt::Key_Return);
         },
         "write 0F"},
        {"a status edit during Write",
         [](DataPageBench& b) {
             b.fillGrid(sim::Kv5510Device().memory()); // all FF: no data byte looks like a command
             b.click(QStringLiteral("cmdWriteMemory"));
         },
         [](DataPageBench& b) {
             b.clickCell(b.status(), 2, 1);
             b.typeAndPress(b.statusBox(), QStringLiteral("00"), Qt::Key_Return);
         },
         "write 55"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataPageBench b;
        // Posted now; the first operation's first wait delivers it.
        QMetaObject::invokeMethod(
            &b.page, [&b, &c] { c.second(b); }, Qt::QueuedConnection);
        c.first(b);
        EXPECT_EQ(countOf(b.trace().commands(), c.neverSent), 0);
        EXPECT_FALSE(b.protectionBox(1)->isChecked());
        EXPECT_EQ(b.chip().status(), sim::Kv5510Device().status());
        EXPECT_EQ(b.chip().memory()[0], 0xFF);
        EXPECT_TRUE(b.prompt().texts().isEmpty());
    }
}

} // namespace

TEST(DataPage, ClosingTheEditBoxDuringReadOrWriteKeepsWriteDisabled) {
    for (const char* operation : {"cmdReadMemory", "cmdWriteMemory"}) {
        SCOPED_TRACE(operation);
        DataPageBench b;
        for (int a = 0; a < 128; ++a)
            b.page.setCellText(a, QStringLiteral("FF"));
        bool done = false;
        b.onWait = [&](double) {
            if (done || b.enabled("cmdReadMemory")) // not yet in the part that disables the buttons
                return;
            done = true;
            // A grid click during the wait opens the box; Escape closes it again.
            b.onWait = nullptr;
            b.clickCell(b.eprom(), 1, 2);
            QTest::keyClick(b.epromBox(), Qt::Key_Escape);
            EXPECT_FALSE(b.enabled("cmdWriteMemory"));
            b.page.closeEpromEditBox(); // as a file opened meanwhile does
            EXPECT_FALSE(b.enabled("cmdWriteMemory"));
        };
        b.click(QLatin1StringView(operation));
        EXPECT_TRUE(done);
        EXPECT_TRUE(b.enabled("cmdWriteMemory"));
    }
}
