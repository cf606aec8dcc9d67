#include "Harness.h"
#include "Kv5510Device.h"
#include "MainMenus.h"
#include "MainWindow.h"
#include "PageLabel.h"
#include "PageSet.h"
#include "RomId.h"
#include "SimBench.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <utility>

using namespace kv::testkit;
using kv::PageLabel;

namespace {

const QByteArray HiddenPagesShown = "[System]\nShow Hidden Pages=True\n";

// The window active, as a user at the keyboard has it: shortcuts only reach an active window.
void activate(Harness& h) {
    h.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window()));
}

int selectedPage(Harness& h) {
    return h.window().pages().selector().selectedPage();
}

QString label(int index) {
    return QStringLiteral("txtPage(%1)").arg(index);
}

} // namespace

// Return or Space on a label chooses its page as a click does; the label keeps the focus so
// tabbing goes on from it, where a click leaves the focus on the focus taker. No caret, no
// selected text.
TEST(Keyboard, PageLabelsChooseTheirPageWithReturnOrSpace) {
    Harness h;
    activate(h);
    auto* rom = h.find<PageLabel>(label(0));
    auto* data = h.find<PageLabel>(label(1));
    EXPECT_EQ(rom->focusPolicy() & Qt::TabFocus, Qt::TabFocus);

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        h.selectPage(0);
        data->setFocus(Qt::TabFocusReason);
        EXPECT_FALSE(data->hasSelectedText());
        QTest::keyClick(data, key);
        EXPECT_EQ(selectedPage(h), 1);
        EXPECT_TRUE(h.find(QStringLiteral("pic2022"))->isVisible());
        EXPECT_FALSE(h.find(QStringLiteral("picRomCommand"))->isVisible());
        EXPECT_TRUE(h.action(QStringLiteral("mnuOpenOtpFile"))->isVisible()); // the page's file items
        EXPECT_EQ(h.window().focusWidget(), data);
        EXPECT_FALSE(data->hasSelectedText());
    }

    // Keys that would edit or select in a text box do nothing to a label.
    const QString before = data->text();
    for (QKeySequence::StandardKey k : {QKeySequence::SelectAll, QKeySequence::SelectEndOfLine})
        QTest::keySequence(data, QKeySequence(k));
    QTest::keyClicks(data, QStringLiteral("x"));
    EXPECT_EQ(data->text(), before);
    EXPECT_FALSE(data->hasSelectedText());

    // Tab goes on from the label that chose the page.
    QTest::keyClick(data, Qt::Key_Tab);
    EXPECT_NE(h.window().focusWidget(), data);
    EXPECT_NE(h.window().focusWidget(), rom);

    h.selectPage(0); // a click
    EXPECT_EQ(h.window().focusWidget(), h.find(QStringLiteral("cmdFocus")));
}

// Ctrl+PgDown and Ctrl+PgUp step through the shown pages and wrap round the column's ends; the
// hidden pages count once the settings show them.
TEST(Keyboard, CtrlPageKeysStepThroughTheShownPagesAndWrap) {
    struct Case {
        QByteArray settings;
        Qt::Key key;
        std::vector<int> pages; // selected after each press, from ROM CMD
    };
    const Case cases[] = {
        {QByteArray(), Qt::Key_PageDown, {1, 0, 1}},
        {QByteArray(), Qt::Key_PageUp, {1, 0}},
        {HiddenPagesShown, Qt::Key_PageDown, {1, 2, 3, 4, 5, 6, 0}},
        {HiddenPagesShown, Qt::Key_PageUp, {6, 5, 4, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.settings.isEmpty() ? "release pages " : "hidden pages shown ")
                                        << QKeySequence(c.key).toString().toStdString());
        Harness h({c.settings, std::nullopt, true});
        activate(h);
        // From a control inside the page, not only from the column.
        QWidget* start = h.find(QStringLiteral("Command11"));
        start->setFocus();
        for (int expected : c.pages) {
            QTest::keyClick(h.window().focusWidget(), c.key, Qt::ControlModifier);
            EXPECT_EQ(selectedPage(h), expected);
            EXPECT_EQ(h.window().focusWidget(), h.find(label(expected)));
        }
    }
}

// A selected grid cell opens its edit box on F2, or on a hexadecimal digit that goes into the
// box, as a click does; cells a click ignores ignore the keys too; Escape closes the box and gives
// the focus back to the grid.
TEST(Keyboard, GridCellsOpenTheirBoxOnF2OrAHexDigit) {
    struct Case {
        const char* grid;
        const char* box;
        int row, column;
        const char* keys; // "F2" or the text typed
        bool opens;
        const char* boxText;
    };
    const Case cases[] = {
        {"gEprom", "txtEpromWrite", 1, 2, "F2", true, ""},    // address 00
        {"gEprom", "txtEpromWrite", 2, 5, "a", true, "a"},    // address 13: the digit goes in
        {"gEprom", "txtEpromWrite", 2, 5, "7", true, "7"},    //
        {"gEprom", "txtEpromWrite", 2, 5, "g", false, ""},    // not a hexadecimal digit
        {"gEprom", "txtEpromWrite", 0, 5, "F2", false, ""},   // column header
        {"gEprom", "txtEpromWrite", 2, 0, "5", false, ""},    // page number
        {"gEprom", "txtEpromWrite", 3, 1, "F2", false, ""},   // row address
        {"gStatus", "txtStatusWrite", 1, 1, "F2", true, ""},  // address 00
        {"gStatus", "txtStatusWrite", 2, 1, "C", true, "C"},  //
        {"gStatus", "txtStatusWrite", 6, 1, "F2", false, ""}, // shown only
        {"gStatus", "txtStatusWrite", 3, 2, "F2", false, ""}, // description
    };
    Harness h({QByteArray(), BenchFile({MakeRomId(0x09, 1)}), true});
    activate(h);
    h.selectPage(1);
    // Tabbing into a grid lands on its first byte, not on a title, and Tab goes on from it.
    auto* eprom = h.find<QTableWidget>(QStringLiteral("gEprom"));
    EXPECT_EQ(eprom->currentIndex(), eprom->model()->index(1, 2));
    eprom->setFocus();
    QTest::keyClick(eprom, Qt::Key_Tab);
    EXPECT_NE(h.window().focusWidget(), eprom);
    EXPECT_EQ(eprom->currentIndex(), eprom->model()->index(1, 2));
    EXPECT_EQ(h.find<QTableWidget>(QStringLiteral("gStatus"))->currentIndex(),
              h.find<QTableWidget>(QStringLiteral("gStatus"))->model()->index(1, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grid << " row " << c.row << " column " << c.column << " " << c.keys);
        auto* grid = h.find<QTableWidget>(QString::fromLatin1(c.grid));
        auto* box = h.find<QLineEdit>(QString::fromLatin1(c.box));
        grid->setFocus();
        grid->setCurrentCell(c.row, c.column);
        h.trace().clear();
        if (QLatin1StringView(c.keys) == QLatin1StringView("F2"))
            QTest::keyClick(grid, Qt::Key_F2);
        else
            QTest::keyClicks(grid, QString::fromLatin1(c.keys));
        EXPECT_EQ(box->isVisible(), c.opens);
        if (!c.opens)
            continue;
        EXPECT_EQ(box->text(), QLatin1StringView(c.boxText));
        EXPECT_EQ(h.window().focusWidget(), box);
        const QRect cell = grid->visualRect(grid->model()->index(c.row, c.column));
        EXPECT_TRUE(cell.contains(box->geometry().topLeft())) << "box not over its cell";
        EXPECT_EQ(h.trace().commands(), QStringList{QStringLiteral("wait 0.07")}); // the click's settle wait
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(h.window().focusWidget(), grid);
        // The keyboard goes on from the same cell.
        EXPECT_EQ(grid->currentRow(), c.row);
        EXPECT_EQ(grid->currentColumn(), c.column);
    }
}

// Return in a box opened from the keyboard programs the cell, as after a click.
TEST(Keyboard, ADigitTypedOnACellIsProgrammedWithReturn) {
    Harness h({QByteArray(), BenchFile({MakeRomId(0x09, 1)}), true});
    activate(h);
    h.selectPage(1);
    auto* grid = h.find<QTableWidget>(QStringLiteral("gEprom"));
    grid->setFocus();
    grid->setCurrentCell(2, 5); // address 13
    QTest::keyClicks(grid, QStringLiteral("5"));
    QTest::keyClicks(h.find(QStringLiteral("txtEpromWrite")), QStringLiteral("A"));
    QTest::keyClick(h.find(QStringLiteral("txtEpromWrite")), Qt::Key_Return);
    EXPECT_TRUE(h.prompt().texts().isEmpty());
    EXPECT_EQ(h.bench()->deviceAs<kv::sim::Kv5510Device>(0)->memory()[0x13], 0x5A);
    EXPECT_EQ(h.window().focusWidget(), grid);
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(grid->currentColumn(), 5);
}

// A button whose operation disables it while it runs has the focus again when it ends, also after
// a message box; the toolkit would leave it wherever the disabled button passed it on to.
TEST(Keyboard, FocusComesBackToTheButtonWhenItsOperationEnds) {
    struct Case {
        const char* button;
        int page;
        bool chip;
        const char* message; // the box the operation ends with, or none
    };
    const Case cases[] = {
        {"cmdReadMemory", 1, true, nullptr},  {"cmdReadMemory", 1, false, "No device detected."},
        {"cmdWriteMemory", 1, true, nullptr}, // after a Read has filled the grid
        {"cmdReadStatus", 1, true, nullptr},  {"cmdSearchIdRom", 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << (c.chip ? "" : " without a chip"));
        Harness h({QByteArray(), c.chip ? BenchFile({MakeRomId(0x09, 1)}) : BenchFile({}), true});
        activate(h);
        h.selectPage(c.page);
        if (QLatin1StringView(c.button) == QLatin1StringView("cmdWriteMemory"))
            h.click(QStringLiteral("cmdReadMemory"));
        auto* button = h.find<QPushButton>(QString::fromLatin1(c.button));
        button->setFocus(Qt::TabFocusReason);
        h.prompt().clear();
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(h.prompt().texts(), c.message ? QStringList{QString::fromLatin1(c.message)} : QStringList());
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), button)
            << "focus on "
            << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "");
    }

    // A control the user moves the focus to while the operation runs keeps it.
    Harness h({QByteArray(), BenchFile({MakeRomId(0x09, 1)}), true});
    activate(h);
    h.selectPage(1);
    auto* read = h.find<QPushButton>(QStringLiteral("cmdReadMemory"));
    auto* grid = h.find<QTableWidget>(QStringLiteral("gEprom"));
    read->setFocus(Qt::TabFocusReason);
    bool moved = false;
    h.trace().setObserver([&](const QString&) {
        if (!std::exchange(moved, true))
            grid->setFocus(Qt::MouseFocusReason);
    });
    QTest::keyClick(read, Qt::Key_Space);
    h.trace().setObserver({});
    ASSERT_TRUE(moved);
    EXPECT_EQ(QApplication::focusWidget(), grid);
}

// F2, Return or a hexadecimal digit on a cell that takes no edit says so in the status bar, and
// where the byte is edited instead; on a cell that takes an edit, Return opens its box as F2 does.
TEST(Keyboard, AKeyOnACellThatTakesNoEditSaysSoInTheStatusBar) {
    struct Case {
        const char* grid;
        int row, column;
        Qt::Key key;
        const char* said; // the status bar's words, or null where the edit box opens
    };
    const char* const description =
        "The description column cannot be edited; status bytes 00 to 04 are edited in the Data column.";
    const Case cases[] = {
        {"gStatus", 3, 2, Qt::Key_F2, description},
        {"gStatus", 8, 2, Qt::Key_Return, description},
        {"gStatus", 1, 2, Qt::Key_B, description},
        {"gStatus", 6, 1, Qt::Key_5,
         "Status bytes 05 to 07 are read only; status bytes 00 to 04 are edited in the Data column."},
        {"gStatus", 2, 0, Qt::Key_F2,
         "Addresses and column headings cannot be edited; status bytes 00 to 04 are edited in the Data column."},
        {"gEprom", 0, 5, Qt::Key_Enter,
         "Page and row numbers and column headings cannot be edited; a byte is edited on its address, in columns 0 "
         "to F."},
        {"gEprom", 3, 1, Qt::Key_A,
         "Page and row numbers and column headings cannot be edited; a byte is edited on its address, in columns 0 "
         "to F."},
        {"gEprom", 2, 5, Qt::Key_Return, nullptr},
        {"gStatus", 2, 1, Qt::Key_Return, nullptr},
    };
    Harness h({QByteArray(), BenchFile({MakeRomId(0x09, 1)}), true});
    activate(h);
    h.selectPage(1);
    auto* statusBar = h.find<QLabel>(QStringLiteral("stbMessage"));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grid << " row " << c.row << " column " << c.column << " "
                                        << QKeySequence(c.key).toString().toStdString());
        auto* grid = h.find<QTableWidget>(QString::fromLatin1(c.grid));
        auto* box = h.find<QLineEdit>(QString::fromLatin1(
            QLatin1StringView(c.grid) == QLatin1StringView("gEprom") ? "txtEpromWrite" : "txtStatusWrite"));
        grid->setFocus();
        grid->setCurrentCell(c.row, c.column);
        statusBar->clear();
        QTest::keyClick(grid, c.key);
        EXPECT_EQ(box->isVisible(), c.said == nullptr);
        EXPECT_EQ(statusBar->text(), c.said ? QString::fromLatin1(c.said) : QString());
        if (box->isVisible())
            QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_EQ(h.window().focusWidget(), grid);
    }
    EXPECT_TRUE(h.prompt().texts().isEmpty());
}

// One selection is lit at a time: a cell selected, or an edit box opened, in one grid of the DATA
// page clears the other grid's selection.
TEST(Keyboard, OnlyTheGridWorkedInShowsASelection) {
    Harness h({QByteArray(), BenchFile({MakeRomId(0x09, 1)}), true});
    activate(h);
    h.selectPage(1);
    auto* eprom = h.find<QTableWidget>(QStringLiteral("gEprom"));
    auto* status = h.find<QTableWidget>(QStringLiteral("gStatus"));
    const auto clickCell = [](QTableWidget* grid, int row, int column) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->visualRect(grid->model()->index(row, column)).center());
    };
    const auto selected = [](QTableWidget* grid) { return grid->selectionModel()->selectedIndexes().size(); };

    clickCell(status, 3, 2); // a description
    ASSERT_EQ(selected(status), 1);
    clickCell(eprom, 2, 4);
    EXPECT_EQ(selected(eprom), 1);
    EXPECT_EQ(selected(status), 0);
    QTest::keyClick(h.find(QStringLiteral("txtEpromWrite")), Qt::Key_Escape);

    // From the keyboard: the arrow keys select in the status grid...
    status->setFocus(Qt::TabFocusReason);
    QTest::keyClick(status, Qt::Key_Down);
    EXPECT_EQ(selected(status), 1);
    EXPECT_EQ(selected(eprom), 0);
    // ...and F2 on the data grid's current cell, never selected, lights that cell alone.
    eprom->setFocus(Qt::TabFocusReason);
    eprom->setCurrentCell(5, 9, QItemSelectionModel::Clear);
    ASSERT_EQ(selected(eprom), 0);
    QTest::keyClick(eprom, Qt::Key_F2);
    EXPECT_TRUE(h.find(QStringLiteral("txtEpromWrite"))->isVisible());
    EXPECT_EQ(selected(status), 0);
    ASSERT_EQ(selected(eprom), 1);
    EXPECT_EQ(eprom->selectionModel()->selectedIndexes().front(), eprom->model()->index(5, 9));
}

// The Search ID list is read-only and Tab leaves it; a double click on a listed ROM ID, or
// Return with the caret in it, puts it into the Match ROM box as Select Device takes it.
TEST(Keyboard, SearchListIsReadOnlyAndGivesItsRomIdsToMatchRom) {
    Harness h({QByteArray(), BenchFile({MakeRomId(0x09, 1), MakeRomId(0x09, 2)}), true});
    activate(h);
    h.click(QStringLiteral("Option1(1)")); // several chips: the Match ROM box is in use
    h.click(QStringLiteral("cmdSearchIdRom"));
    auto* list = h.find<QTextEdit>(QStringLiteral("Text5"));
    auto* match = h.find<QLineEdit>(QStringLiteral("Text6"));
    const QString listed = list->toPlainText();
    QStringList ids = {kv::RomIdText(MakeRomId(0x09, 1), kv::RomIdLayout::Digits),
                       kv::RomIdText(MakeRomId(0x09, 2), kv::RomIdLayout::Digits)};
    ids.sort();

    list->setFocus();
    QTest::keyClicks(list, QStringLiteral(" x"));
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(list->toPlainText(), listed);
    EXPECT_NE(h.window().focusWidget(), list);

    // Each entry gives one ROM ID wherever it is taken: in its "Device (n)" words, in its ID, or
    // with Return; the two entries give the two chips.
    QStringList taken;
    for (int device = 0; device < 2; ++device) {
        SCOPED_TRACE(device);
        const QString entry = QStringLiteral("Device (%1)").arg(device);
        const int at = int(listed.indexOf(entry));
        ASSERT_GE(at, 0);
        QStringList fromEntry;
        for (int offset : {2, int(entry.size()) + 12}) {
            match->clear();
            QTextCursor cursor = list->textCursor();
            cursor.setPosition(at + offset);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->cursorRect(cursor).center());
            fromEntry << match->text();
        }
        match->clear();
        QTextCursor cursor = list->textCursor();
        cursor.setPosition(at + 1);
        list->setTextCursor(cursor);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        fromEntry << match->text();
        EXPECT_EQ(fromEntry, QStringList(3, fromEntry.front()));
        taken << fromEntry.front();
    }
    taken.sort();
    EXPECT_EQ(taken, ids);
    EXPECT_EQ(list->toPlainText(), listed);

    // The box holds what Select Device addresses.
    h.trace().clear();
    h.click(QStringLiteral("Command10"));
    EXPECT_TRUE(h.prompt().texts().isEmpty());
    EXPECT_TRUE(h.trace().commands().join(QLatin1Char(' ')).contains(QStringLiteral("write 55")));
}

// The EPROM file items take Ctrl+O and Ctrl+S, and only while they show (the DATA page); E&xit and
// &Topics take the desktop's standard keys.
TEST(Keyboard, MenuShortcuts) {
    Harness h;
    const struct {
        const char* item;
        QKeySequence keys;
    } items[] = {
        {"mnuOpenOtpFile", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"mnuSaveOtpFile", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"mnuFileExit", QKeySequence(QKeySequence::Quit)},
        {"mnuHelpTopics", QKeySequence(QKeySequence::HelpContents)},
        {"mnuBusTrace", QKeySequence(Qt::CTRL | Qt::Key_T)},
    };
    QList<QKeySequence> taken;
    for (const auto& i : items) {
        EXPECT_EQ(h.action(QString::fromLatin1(i.item))->shortcut(), i.keys) << i.item;
        taken << i.keys;
    }
    for (QAction* a : h.window().findChildren<QAction*>())
        if (!a->shortcut().isEmpty())
            EXPECT_TRUE(taken.contains(a->shortcut())) << a->objectName().toStdString();

    // Ctrl+O opens the EPROM file dialog on the DATA page, and nothing on ROM CMD.
    activate(h);
    QTest::keyClick(h.window().focusWidget(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(h.prompt().fileRequests().isEmpty());
    h.selectPage(1);
    QTest::keyClick(h.window().focusWidget(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(h.prompt().fileRequests().size(), 1);

    // Ctrl+T opens the bus trace window from any page.
    QTest::keyClick(h.window().focusWidget(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(h.find(QStringLiteral("frmBusTrace"))->isVisible());
}
