/*
 * Tests panel widgets on their own and inside the Harness main window. It covers the FED dialog's
 * boxes and layout, the flash and RAM grids once shown, the bolding of FED cells, the RAM edit box
 * a click opens, the battery test window's close, and which panels and file menu items the hidden
 * pages show. The FED dialog is modal, so clicking Modify FED blocks until the dialog closes. Its
 * checks therefore run from a zero-delay timer queued before the click, which fires inside the
 * dialog's own event loop.
 */
#include "BatteryTestWindow.h"
#include "FedByte.h"
#include "FedDialog.h"
#include "FlashPage.h"
#include "Harness.h"
#include "MainMenus.h"
#include "MainWindow.h"
#include "PageSet.h"
#include "RamPage.h"
#include "TestFiles.h"
#include "Twips.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace kv;
using namespace kv::testkit;

namespace {

// Gives viewport coordinates, which suits QTest clicks sent to the grid's viewport.
QPoint cellCentre(const QTableWidget* grid, int row, int column) {
    return grid->visualRect(grid->model()->index(row, column)).center();
}

// Clicks "Modify FED" and looks at the dialog while it is open, then presses its Cancel.
// Returns whether Cancel closed it.
bool inspectFedDialog(FlashPage& flash, const std::function<void(FedDialog&)>& inspect) {
    bool inspected = false;
    // Queued before the click at the end, so it runs only once the dialog's modal loop is
    // processing events.
    QTimer::singleShot(0, &flash, [&] {
        auto* dialog = qobject_cast<FedDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Set before inspect runs: an assertion that returns early from inspect still counts as
        // found, and Cancel is still clicked.
        inspected = true;
        inspect(*dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
    });
    // Should the dialog not be found, nothing would close it: a second timer does.
    QTimer::singleShot(2000, &flash, [] {
        if (auto* stray = QApplication::activeModalWidget())
            stray->close();
    });
    flash.findChild<QPushButton*>(QStringLiteral("cmdModifyFED"))->click();
    return inspected;
}

} // namespace

TEST(FedDialog, BoxesFollowFedByteEachTimeItOpens) {
    struct Row {
        std::uint8_t fedByte;
        const char* set; // per page 0..6: '1' checked and enabled, '0' unchecked and disabled
    };
    // 0x05 sets bits 0 and 2, which gives pages 0 and 2; 0x80 sets only bit 7, which has no box,
    // so all seven stay off.
    const Row rows[] = {{0x00, "0000000"}, {0x7F, "1111111"}, {0x05, "1010000"}, {0x80, "0000000"}};
    FlashPage flash;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fedByte);
        // The dialog takes the FED byte each time it opens, so every row opens it again.
        flash.setFedBits(row.fedByte);
        const bool closed = inspectFedDialog(flash, [&](FedDialog& dialog) {
            for (int page = 0; page < FedDialog::Pages; ++page) {
                auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("chkFED(%1)").arg(page));
                ASSERT_NE(box, nullptr);
                const bool set = row.set[page] == '1';
                EXPECT_EQ(box->isChecked(), set) << page;
                EXPECT_EQ(box->isEnabled(), set) << page;
            }
            // OK does nothing: the dialog stays open.
            dialog.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
            // Because OK leaves the dialog open, the Cancel that follows is what closes it and
            // makes the helper return true.
            EXPECT_TRUE(dialog.isVisible());
        });
        EXPECT_TRUE(closed);
    }
}

TEST(FedDialog, BitColumnsReadRightToLeftAndBitSevenIsReservedWithoutABox) {
    FedDialog dialog(0x7F);
    dialog.show();
    const QTableWidget* g = dialog.grid();
    ASSERT_EQ(g->objectName(), QStringLiteral("gFED"));
    ASSERT_EQ(g->rowCount(), 4);
    ASSERT_EQ(g->columnCount(), 8);
    EXPECT_EQ(g->columnSpan(0, 0), 8);
    EXPECT_EQ(g->item(0, 0)->text(), QStringLiteral("FED Bits"));
    // Column c is labelled bit 7 - c, so column 0 is bit 7 (reserved) and column 7 is bit 0 (page
    // 0).
    EXPECT_EQ(g->item(1, 0)->text(), QStringLiteral("7"));
    EXPECT_EQ(g->item(2, 0)->text(), QStringLiteral("Rsrvd"));
    EXPECT_EQ(g->item(1, 7)->text(), QStringLiteral("0"));
    EXPECT_EQ(g->item(2, 7)->text(), QStringLiteral("Page 0"));
    EXPECT_EQ(g->item(2, 1)->text(), QStringLiteral("Page 6"));

    // Box p sits in the last row, column 7 - p; column 0 holds none.
    const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
    EXPECT_EQ(boxes.size(), FedDialog::Pages);
    for (int page = 0; page < FedDialog::Pages; ++page) {
        const QRect cell = g->visualRect(g->model()->index(3, 7 - page));
        // Only the box's top-left corner has to lie in its cell.
        EXPECT_TRUE(cell.contains(dialog.box(page)->geometry().topLeft())) << page;
    }
    const QRect reserved = g->visualRect(g->model()->index(3, 0));
    for (QCheckBox* box : boxes)
        EXPECT_FALSE(reserved.intersects(box->geometry())) << box->objectName().toStdString();
}

TEST(FlashGrid, LaidOutWhenFirstShownKeepingCellTexts) {
    FlashPage flash;
    flash.setCellText(0x2B, QStringLiteral("C4"));
    // The grid has items before it is shown, but no header texts yet.
    ASSERT_EQ(flash.grid()->item(0, 0)->text(), QString());
    flash.show();
    const QTableWidget* g = flash.grid();
    EXPECT_EQ(g->item(0, 0)->text(), QStringLiteral("Page"));
    EXPECT_EQ(g->item(0, 1)->text(), QStringLiteral("FED"));
    EXPECT_EQ(g->item(0, 3)->text(), QStringLiteral("0"));
    EXPECT_EQ(g->item(0, 18)->text(), QStringLiteral("F"));
    // Page p takes rows 2p + 1 and 2p + 2, so page 6 starts at row 13.
    EXPECT_EQ(g->item(13, 0)->text(), QStringLiteral("6"));
    EXPECT_EQ(g->item(14, 2)->text(), QStringLiteral("D"));
    EXPECT_EQ(g->item(13, 1)->text(), QStringLiteral("       ")); // page 6: seven spaces
    for (int page = 0; page < 7; ++page) {
        EXPECT_EQ(g->rowSpan(2 * page + 1, 0), 2);
        EXPECT_EQ(g->rowSpan(2 * page + 1, 1), 2);
    }
    EXPECT_NE(g->cellWidget(0, 2), nullptr); // the msn/lsn picture
    // Flash address a sits at row 1 + a / 16, column 3 + a % 16: 0x2B gives row 3, column 14.
    EXPECT_EQ(g->item(3, 14)->text(), QStringLiteral("C4"));
    EXPECT_EQ(g->item(3, 14)->textAlignment(), int(Qt::AlignCenter));

    RamPage ram;
    ram.setCellText(0xF3, QStringLiteral("9D"));
    ram.show();
    EXPECT_EQ(ram.grid()->item(1, 0)->text(), QStringLiteral("E"));
    EXPECT_EQ(ram.grid()->item(2, 0)->text(), QStringLiteral("F"));
    EXPECT_EQ(ram.grid()->item(0, 16)->text(), QStringLiteral("F"));
    EXPECT_NE(ram.grid()->cellWidget(0, 0), nullptr);
    // RAM address a sits at row 1 + (a - 0xE0) / 16, column 1 + a % 16: 0xF3 gives row 2, column
    // 4.
    EXPECT_EQ(ram.grid()->item(2, 4)->text(), QStringLiteral("9D"));
}

TEST(FlashGrid, BoldRegisterBitsMarksFedCellsHoldingAOne) {
    FlashPage flash;
    flash.show();
    QTableWidget* g = flash.grid();
    // The text is bold exactly when it holds a "1": "1", "10", "  1" and "01" do, while "0",
    // blanks and an empty text do not.
    const char* texts[7] = {"1", "0", "   ", "10", "", "  1", "01"};
    for (int page = 0; page < 7; ++page)
        g->item(2 * page + 1, 1)->setText(QString::fromLatin1(texts[page]));
    g->item(2, 1)->setText(QStringLiteral("0")); // page 0's hidden second row: bold follows its own text

    // Any row other than FedRow leaves every FED cell regular.
    flash.BoldRegisterBits(11); // a register row: not the flash grid's business
    for (int r = 1; r < 15; ++r)
        EXPECT_FALSE(g->item(r, 1)->font().bold()) << r;

    flash.BoldRegisterBits(FedRow);
    const bool bold[7] = {true, false, false, true, false, true, true};
    for (int page = 0; page < 7; ++page)
        EXPECT_EQ(g->item(2 * page + 1, 1)->font().bold(), bold[page]) << page;
    EXPECT_FALSE(g->item(2, 1)->font().bold());

    // A cell that lost its "1" turns regular again.
    g->item(1, 1)->setText(QStringLiteral("0"));
    flash.BoldRegisterBits(FedRow);
    EXPECT_FALSE(g->item(1, 1)->font().bold());
}

TEST(RamGrid, AClickOpensTheEmptyEditBoxOverAnyCellHeadersIncluded) {
    RamPage ram;
    ram.show();
    QTableWidget* g = ram.grid();
    auto* box = ram.findChild<QLineEdit*>(QStringLiteral("txtRamWrite"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isHidden());
    const int inset = Twips(30);
    // Header cells are included: row 0 and column 0 are labels, and (2, 16) is the last RAM cell,
    // FF.
    for (const auto& [row, column] : {std::pair{0, 5}, std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 16}}) {
        SCOPED_TRACE(testing::Message() << row << "," << column);
        box->setText(QStringLiteral("typed"));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, row, column));
        EXPECT_FALSE(box->isHidden());
        // Each click clears whatever the box held before.
        EXPECT_TRUE(box->text().isEmpty());
        // The box is placed Twips(30) in from the clicked cell's top-left corner on both axes.
        EXPECT_EQ(box->pos(), g->visualRect(g->model()->index(row, column)).topLeft() + QPoint(inset, inset));
    }
    // Typing changes no cell and the box stays.
    QTest::keyClicks(box, QStringLiteral("5A"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(box->isHidden());
    EXPECT_EQ(ram.cellText(0xFF), QString());
}

TEST(BatteryTestWindow, ClosingItEndsTheProgram) {
    BatteryTestWindow window;
    int ended = 0;
    // The exit hook stands in for ending the program, so the test can count its calls.
    window.setExitNow([&] { ++ended; });
    EXPECT_EQ(window.windowTitle(), QStringLiteral("kv5520 Battery Monitor Test"));
    // Cancel starts disabled because no test is running yet.
    EXPECT_FALSE(window.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->isEnabled());
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("cmdStart"))->text(), QStringLiteral("Start Test"));
    window.show();
    window.close();
    EXPECT_EQ(ended, 1);
}

TEST(HiddenPages, StatusShowsFlashAndRamImageShowsRamWithItsFileItems) {
    // The [System] setting makes the hidden pages and their file menu items available.
    Harness h({"[System]\nShow Hidden Pages=True\n", std::nullopt, true});
    for (const char* name :
         {"mnuFileOpenFlash", "mnuFileSaveFlashAs", "mnuSpacer1", "mnuFileOpenRam", "mnuFileSaveRamAs"})
        EXPECT_TRUE(h.action(QString::fromLatin1(name))->isVisible()) << name;
    auto enabled = [&](const char* name) { return h.action(QString::fromLatin1(name))->isEnabled(); };
    QWidget* flashPanel = h.find(QStringLiteral("picFlash"));
    QWidget* ramPanel = h.find(QStringLiteral("picRam"));

    // Page 2 shows the flash panel and enables only the flash file items.
    h.selectPage(2); // STATUS
    EXPECT_TRUE(flashPanel->isVisible());
    EXPECT_FALSE(ramPanel->isVisible());
    EXPECT_TRUE(enabled("mnuFileOpenFlash") && enabled("mnuFileSaveFlashAs"));
    EXPECT_FALSE(enabled("mnuFileOpenRam") || enabled("mnuFileSaveRamAs"));
    EXPECT_EQ(h.find<QTableWidget>(QStringLiteral("ggg"))->item(0, 0)->text(), QStringLiteral("Page"));

    // The menu item reaches the file commands.
    const QString path = h.config().file(QStringLiteral("flash.txt"));
    writeFile(path, "[Flash Data]\n0=C3\n");
    h.prompt().queueFileName(path);
    // The menu action runs the same open command, fills flash address 0 and enables Write All
    // Flash.
    h.trigger(QStringLiteral("mnuFileOpenFlash"));
    EXPECT_EQ(h.window().pages().flash()->cellText(0), QStringLiteral("C3"));
    EXPECT_TRUE(h.find(QStringLiteral("cmdWriteAllFlash"))->isEnabled());

    // The RAM Image item swaps the panels, and with them which pair of file items is enabled.
    h.trigger(QStringLiteral("mnuRamImage"));
    EXPECT_TRUE(ramPanel->isVisible());
    EXPECT_FALSE(flashPanel->isVisible());
    EXPECT_TRUE(enabled("mnuFileOpenRam") && enabled("mnuFileSaveRamAs"));
    EXPECT_FALSE(enabled("mnuFileOpenFlash") || enabled("mnuFileSaveFlashAs"));
    EXPECT_EQ(h.find<QTableWidget>(QStringLiteral("gg"))->item(1, 0)->text(), QStringLiteral("E"));
    EXPECT_EQ(h.action(QStringLiteral("mnuRamImage"))->text(), QStringLiteral("RAM Image"));
}
