/*
 * Tests the DATA page's layout, its two edit boxes, Read, Read Status, and the refusal of a device
 * operation started while another runs, each on a fresh DataPageBench. A test clicks named
 * controls or grid cells and may set the simulated chip's memory or status. It then compares the
 * bus trace, the cell texts, the prompt's messages and which controls are enabled. The bench's
 * onWait hook runs at every wait, so checks placed there see the page mid-operation, and a queued
 * call posted before an operation runs at that operation's first wait.
 */
#include "DataPageExpectations.h"
#include "Twips.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

using namespace kv;
using namespace datapage;

namespace {

// Checks each named control's caption and visibility, the hidden parts, the order of the
// protection boxes, that every shown control fits the panel, and the headers of both grids.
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
    // Only visible direct children of the page are checked against the panel bounds given through
    // Twips().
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
    // Status row a+1 holds address 0a in column 0 and its description in column 2; row 0 is the
    // header.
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
    // Rows 1 to 8 hold sixteen bytes each, with page (r-1)/2 in column 0 and row label r-1 in
    // column 1. For example, row 5 is page 2, label 4.
    for (int r = 1; r <= 8; ++r) {
        EXPECT_EQ(g->item(r, 0)->text(), QString::number((r - 1) / 2));
        EXPECT_EQ(g->item(r, 1)->text(), QString::number(r - 1));
    }
    // Each page number cell spans two rows, from rows 1-2 for page 0 up to rows 7-8 for page 3.
    for (int page = 0; page < 4; ++page)
        EXPECT_EQ(g->rowSpan(2 * page + 1, 0), 2) << page;
}

// Opens a box over another cell first, then clicks the case's cell. Checks that a box opens only
// over an editable cell, empty and focused, and that otherwise the old box closes.
TEST(DataPage, EditBoxesOpenOnlyOverEditableCells) {
    struct Case {
        const char* grid;
        int row;
        int column;
        bool fourPages;
        bool opens;
    };
    // Data cells map to (row-1)*16 + (column-2). Row 4, column 17 is 3F; row 5, column 2 is 40,
    // past a 512-bit part's 64 bytes.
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
        // Text left in the box to show that reopening it over another cell clears it.
        box->setText(QStringLiteral("old"));

        b.clickCell(grid, c.row, c.column);
        EXPECT_EQ(box->isVisible(), c.opens);
        if (c.opens) {
            EXPECT_TRUE(box->text().isEmpty());
            EXPECT_TRUE(box->hasFocus());
            const QRect cell = grid->visualRect(grid->model()->index(c.row, c.column));
            // The box lies over its cell, with its left edge inside the cell's.
            EXPECT_TRUE(cell.contains(box->geometry().topLeft())) << "box not over its cell";
            EXPECT_GT(box->geometry().left(), cell.left());
        }
        if (eprom) {
            // Write is disabled while the data box is open, and enabled again when a click closes
            // the box.
            EXPECT_EQ(b.enabled("cmdWriteMemory"), !c.opens);
        }
        EXPECT_EQ(countOf(b.trace().commands(), "wait 0.07"), 2); // one wait per click, nothing sent
        EXPECT_EQ(b.trace().commands().size(), 2);
    }
}

// Closes a box with Escape or by moving the focus. Checks that nothing is programmed, the cells
// keep their texts, and the trace holds only the click's wait.
TEST(DataPage, EscapeAndLeavingTheBoxCloseItWithoutProgramming) {
    struct Case {
        const char* what;
        bool eprom;
        bool escape; // else the focus moves to another control
        const char* textLeft;
    };
    // Only Escape in the data box clears the typed text; the other three ways leave 5 in the box.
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
        // Data row 2, column 5 is address 13; status row 2 is address 01.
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
        // The status cell was never read, so it stays empty.
        EXPECT_TRUE(b.statusText(1).isEmpty());
        EXPECT_EQ(b.trace().commands(), lines({"wait 0.07"}));
        EXPECT_TRUE(b.prompt().texts().isEmpty());
    }
}

// Runs Read and checks at each byte's flash that only that cell is yellow and its page number is
// bold red. Afterwards every cell must hold the chip's byte and the marks must be gone.
TEST(DataPage, ReadShowsEveryPageFlashingEachByteAndMarkingThePageBeingRead) {
    DataPageBench b;
    const auto memory = patternMemory(1);
    b.chip().setMemory(memory);
    // A text the read must overwrite.
    b.page.setCellText(0x05, QStringLiteral("zz"));

    int flashes = 0;
    int lastAddress = -1;
    // Every wait of the read must find Read and Write disabled; only the 0.02 s waits are byte
    // flashes.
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
        // The page number sits on row 2*(address/32)+1, so address 45 is page 2 on row 5.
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
    // One page read per 32-byte page, at 00, 20, 40 and 60.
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

// A 512-bit part reads pages 0 and 1 only, flashes 64 bytes, and leaves XX over addresses 40 to
// 7F.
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

// Spoils one CRC read of page 1. Checks that its message appears once and that pages 0, 2 and 3
// are still read.
TEST(DataPage, ReadReportsACrcMismatchOnceForItsPageAndReadsTheOthers) {
    struct Case {
        const char* what;
        int spoiledRead;
        QString message;
        bool page1Shown; // else page 1 keeps the texts it had
    };
    // Page 1's reads follow page 0's ReadsPerPage reads: its command CRC first, then 32 bytes,
    // then its data CRC 33 reads further on. A spoiled data CRC still shows page 1's bytes; a
    // spoiled command CRC leaves its -- texts.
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

// F5 has bits 1 and 3 cleared, so boxes 1 and 3 end checked and boxes 0 and 2 unchecked, which
// removes the preset check on page 0. The eight status bytes are shown and nothing is programmed.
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

// Starts a second device operation while the first is waiting. Checks that it is refused silently:
// its command never goes out, no message shows, and the chip and boxes are unchanged.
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
        // Returns only after the first operation ends, by which time the queued second one has run
        // and been refused.
        c.first(b);
        EXPECT_EQ(countOf(b.trace().commands(), c.neverSent), 0);
        EXPECT_FALSE(b.protectionBox(1)->isChecked());
        EXPECT_EQ(b.chip().status(), sim::Kv5510Device().status());
        EXPECT_EQ(b.chip().memory()[0], 0xFF);
        EXPECT_TRUE(b.prompt().texts().isEmpty());
    }
}

} // namespace

// Closing the data box during a Read or Write, by Escape or by closeEpromEditBox, must leave Write
// disabled until the operation ends.
TEST(DataPage, ClosingTheEditBoxDuringReadOrWriteKeepsWriteDisabled) {
    for (const char* operation : {"cmdReadMemory", "cmdWriteMemory"}) {
        SCOPED_TRACE(operation);
        DataPageBench b;
        // Every cell holds FF, so Write has a valid grid and the cmdWriteMemory case runs to the
        // end.
        for (int a = 0; a < 128; ++a)
            b.page.setCellText(a, QStringLiteral("FF"));
        bool done = false;
        b.onWait = [&](double) {
            if (done || b.enabled("cmdReadMemory")) // not yet in the part that disables the buttons
                return;
            // The flag makes the checks run once. onWait is cleared as well, so the wait of the
            // click inside does not call this lambda again.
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
        // Write comes back only once the operation itself has finished.
        EXPECT_TRUE(b.enabled("cmdWriteMemory"));
    }
}
