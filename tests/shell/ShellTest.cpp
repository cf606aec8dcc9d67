/*
 * Tests the main window's shell, each with a fresh Harness, usually over a simulated bench. They
 * cover the start-up state read from the settings file, the page labels and the panels they show,
 * the File menu items each page turns on, the About window, the scan timer, Exit, and Read ID.
 * visiblePanels reduces the nine panels to a string of S (shown) and H (hidden) in PanelNames
 * order, so a whole layout is compared at once. Some tests pass settings text to the Harness, and
 * some read back what the program wrote to its settings file.
 */
#include "AboutWindow.h"
#include "Application.h"
#include "Harness.h"
#include "MainWindow.h"
#include "PageLabel.h"
#include "PageSet.h"
#include "Shape.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::testkit;

namespace {

// The order here fixes each panel's position in the visiblePanels string.
const QStringList PanelNames = {
    QStringLiteral("picRomCommand"),     QStringLiteral("pic2022"),          QStringLiteral("picStatus"),
    QStringLiteral("picAuthentication"), QStringLiteral("picKeyGeneration"), QStringLiteral("picProgram"),
    QStringLiteral("picRegisters"),      QStringLiteral("picRam"),           QStringLiteral("picFlash")};

QString visiblePanels(Harness& h) {
    QString out;
    for (const QString& name : PanelNames)
        out += h.find(name)->isVisibleTo(&h.window()) ? QLatin1Char('S') : QLatin1Char('H');
    return out;
}

} // namespace

TEST(StartUp, OpensOnTheRomCmdPageInSingleDeviceModeAfterTheSplash) {
    Harness h;
    EXPECT_TRUE(h.prompt().texts().isEmpty());
    ASSERT_FALSE(h.clock().waits().empty());
    // The clock is virtual, so waits are recorded rather than slept. The splash's 0.5 must be the
    // first of them.
    EXPECT_DOUBLE_EQ(h.clock().waits().front(), 0.5); // the splash wait comes first
    EXPECT_FALSE(h.app().about().isVisible());
    EXPECT_TRUE(h.window().isVisible());
    EXPECT_EQ(h.window().windowTitle(), QStringLiteral("kv5510 Evaluation Software"));
    EXPECT_EQ(h.window().frameGeometry().size(), QSize(800, 600));
    EXPECT_EQ(visiblePanels(h), QStringLiteral("SHHHHHHHH"));
    EXPECT_TRUE(h.find<QRadioButton>(QStringLiteral("Option1(0)"))->isChecked());

    // Menus as start-up leaves them.
    for (const char* hidden : {"mnuOpenOtpFile", "mnuSaveOtpFile", "mnuOpenEepromFile", "mnuSaveEepromFile",
                               "mnuOpenDataFile", "mnuSaveDataFile", "mnuFileOpenFlash", "mnuLog"})
        EXPECT_FALSE(h.action(QString::fromLatin1(hidden))->isVisible()) << hidden;
    // The line above Exit is visible at start-up, which is checked in the popup in the last test.
    for (const char* shown : {"mnuSpacer2", "mnuFileExit", "mnuHelpTopics", "mnuHelpAbout"})
        EXPECT_TRUE(h.action(QString::fromLatin1(shown))->isVisible()) << shown;
    // The memory size submenu is hidden as a whole, through its menu action.
    EXPECT_FALSE(h.window().findChild<QMenu*>(QStringLiteral("mnuMemorySize"))->menuAction()->isVisible());
    EXPECT_EQ(h.action(QStringLiteral("mnuFileExit"))->text(), QStringLiteral("E&xit"));

    // The selected look of "ROM CMD", the status bar naming the bench.
    auto* shape = h.find<Shape>(QStringLiteral("shpPage(0)"));
    // A selected page label's shape has a 4 px red border. The unselected ones have a 1 px grey
    // border.
    EXPECT_EQ(shape->borderWidth(), 4);
    EXPECT_EQ(shape->borderColor(), QColor(255, 0, 0));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("Panel(1)"))->text(), QStringLiteral("Simulated bench: 1 chip"));
    EXPECT_FALSE(h.find<QLabel>(QStringLiteral("Panel(2)"))->text().isEmpty());
    // Only the first two page labels show by default. Labels 2 to 5 need Show Hidden Pages.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(h.find(QStringLiteral("txtPage(%1)").arg(i))->isVisibleTo(&h.window()), i < 2) << i;
}

TEST(StartUp, WithoutAnyAdapterTheUsbErrorShowsOnceAndTheWindowOpens) {
    // With the simulated bench turned off and no bench file, there is no adapter, so the USB error
    // appears once.
    Harness h({"[Adapter]\nSimulated Bench=False\n", std::nullopt, true});
    EXPECT_EQ(h.prompt().texts(),
              QStringList{QStringLiteral("USB Error. Insure USB cable is connected and Driver is working")});
    EXPECT_EQ(h.prompt().messages().front().title, QStringLiteral("kv5510 Evaluation Software"));
    EXPECT_TRUE(h.window().isVisible());
    EXPECT_EQ(visiblePanels(h), QStringLiteral("SHHHHHHHH"));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("Panel(1)"))->text(), QStringLiteral("No adapter"));
}

TEST(StartUp, MemorySizeFromTheSettingsFile) {
    struct Row {
        QByteArray settings;
        bool starts;
        bool fourPages;
    };
    // An empty file gives the default of four pages, and "True" is written back. An empty value
    // gives four. "False" followed by a comment gives two, so the comment is ignored. The
    // lower-case section and key give two, so case is ignored. "1" gives four. Eighty zeros give
    // two. "Maybe" stops start-up with the message.
    const std::vector<Row> rows = {
        {"", true, true},
        {"[System]\nMemory Size=\n", true, true},
        {"[System]\nMemory Size=False ; two pages\n", true, false},
        {"[system]\nmemory size=false\n", true, false},
        {"[System]\nMemory Size=1\n", true, true},
        {"[System]\nMemory Size=" + QByteArray(80, '0') + "\n", true, false},
        {"[System]\nMemory Size=Maybe\n", false, true},
    };
    for (const Row& row : rows) {
        // The empty row still writes a file, with another section and no key, so the default path
        // is taken.
        Harness h({row.settings.isEmpty() ? QByteArray("[Other]\nA=1\n") : row.settings, std::nullopt, true});
        SCOPED_TRACE(row.settings.toStdString());
        if (!row.starts) {
            EXPECT_EQ(h.prompt().texts(), QStringList{QStringLiteral("Error #: 13  Type mismatch")});
            EXPECT_FALSE(h.window().isVisible());
            continue;
        }
        EXPECT_TRUE(h.prompt().texts().isEmpty());
        EXPECT_EQ(h.window().settings().fourPageMemory, row.fourPages);
        EXPECT_EQ(h.action(QStringLiteral("mnuFourPage"))->isChecked(), row.fourPages);
        // The checked choice is the one left disabled, so only the other size can be picked.
        EXPECT_EQ(h.action(QStringLiteral("mnuFourPage"))->property("menuEnabled").toBool(), !row.fourPages);
        EXPECT_EQ(h.action(QStringLiteral("mnuTwoPage"))->isChecked(), !row.fourPages);
        EXPECT_EQ(h.action(QStringLiteral("mnuTwoPage"))->property("menuEnabled").toBool(), row.fourPages);
        // Only a missing key gets its default written back to the file.
        if (row.settings.isEmpty()) {
            EXPECT_TRUE(h.config().read(QStringLiteral("DK5510.ini")).contains("[System]\nMemory Size=True\n"));
        }
    }
}

TEST(PageSelector, EachLabelShowsItsPanelAndAdjustsTheFileMenu) {
    struct Row {
        int page;
        const char* panels; // S shown, H hidden, per PanelNames
        bool epromItems;
        bool flashOn;
        bool ramOn;
        bool blockers; // shpBlocker(0) and (1) visible
    };
    // Row 2 (STATUS) shows both picStatus and the last panel, picFlash, and turns on the flash
    // open item. Only page 4 hides the blocker shapes.
    const std::vector<Row> rows = {
        {0, "SHHHHHHHH", false, false, false, true},  {1, "HSHHHHHHH", true, false, true, true},
        {2, "HHSHHHHHS", false, true, false, true},   {3, "HHHSHHHHH", false, false, false, true},
        {4, "HHHHSHHHH", false, false, false, false}, {5, "HHHHHSHHH", false, false, false, true},
    };
    for (const Row& row : rows) {
        Harness h;
        SCOPED_TRACE(row.page);
        // Labels 2 to 5 are hidden without the setting, so the click handler is called directly.
        h.window().txtPageClick(row.page); // hidden labels cannot be clicked; the handler is the same
        EXPECT_EQ(visiblePanels(h), QString::fromLatin1(row.panels));
        EXPECT_EQ(h.action(QStringLiteral("mnuOpenOtpFile"))->isVisible(), row.epromItems);
        EXPECT_EQ(h.action(QStringLiteral("mnuSaveOtpFile"))->isVisible(), row.epromItems);
        EXPECT_FALSE(h.action(QStringLiteral("mnuOpenEepromFile"))->isVisible());
        EXPECT_EQ(h.action(QStringLiteral("mnuFileOpenFlash"))->property("menuEnabled").toBool(), row.flashOn);
        EXPECT_EQ(h.action(QStringLiteral("mnuFileSaveRamAs"))->property("menuEnabled").toBool(), row.ramOn);
        EXPECT_FALSE(h.action(QStringLiteral("mnuFileOpenRam"))->isVisible());
        EXPECT_EQ(h.find(QStringLiteral("shpBlocker(0)"))->isVisibleTo(&h.window()), row.blockers);
        for (int i = 0; i < 6; ++i) {
            auto* shape = h.find<Shape>(QStringLiteral("shpPage(%1)").arg(i));
            EXPECT_EQ(shape->borderWidth(), i == row.page ? 4 : 1);
            EXPECT_EQ(shape->borderColor(), i == row.page ? QColor(255, 0, 0) : QColor(0xC0, 0xC0, 0xC0));
        }
        // After any selection, focus rests on cmdFocus.
        EXPECT_EQ(h.window().focusWidget(), h.find(QStringLiteral("cmdFocus")));
    }
}

TEST(PageSelector, AuthAndKeyPgmShowWholeHoweverTheyAreReached) {
    // The hidden pages are turned on so pages 3 and 4 can be selected.
    Harness h({"[System]\nShow Hidden Pages=True\n", std::nullopt, true});
    QWidget* client = h.window().centralWidget();
    // Controls of the two pages that a panel left shown by another page used to lie over.
    const std::vector<std::pair<int, QStringList>> pages = {
        {3,
         {QStringLiteral("cmdWriteMessage"), QStringLiteral("cmdGenerateRandom"), QStringLiteral("cmdProgk1"),
          QStringLiteral("Command14")}},
        {4, {QStringLiteral("Command19"), QStringLiteral("Command16")}},
    };
    // Each way leaves other panels shown before page 3 or 4 is selected.
    const auto reachFrom = [&](const QString& how) {
        if (how == QLatin1String("STATUS"))
            h.selectPage(2); // shows the flash panel with it
        else if (how == QLatin1String("Program"))
            h.selectPage(5);
        else
            h.window().pages().showPanelAsPage(h.find(QStringLiteral("picRegisters")));
    };
    for (const auto& [page, controls] : pages) {
        for (const QString& from : {QStringLiteral("STATUS"), QStringLiteral("Program"), QStringLiteral("registers")}) {
            SCOPED_TRACE(QStringLiteral("page %1 from %2").arg(page).arg(from).toStdString());
            reachFrom(from);
            h.selectPage(page);
            EXPECT_EQ(visiblePanels(h), page == 3 ? QStringLiteral("HHHSHHHHH") : QStringLiteral("HHHHSHHHH"));
            for (const QString& name : controls) {
                QWidget* control = h.find(name);
                ASSERT_TRUE(control->isVisibleTo(&h.window())) << name.toStdString();
                // Maps each control's centre into the client. childAt must return the control
                // itself, proving that no leftover panel lies over it.
                const QPoint centre = control->mapTo(client, control->rect().center());
                EXPECT_EQ(client->childAt(centre), control) << name.toStdString();
            }
        }
    }
}

TEST(PageSelector, ClickingLabelsAndHoveringThem) {
    Harness h;
    h.selectPage(1);
    EXPECT_EQ(visiblePanels(h), QStringLiteral("HSHHHHHHH"));
    // Selecting the current page again changes nothing.
    h.selectPage(1); // again: no change
    EXPECT_EQ(visiblePanels(h), QStringLiteral("HSHHHHHHH"));
    h.selectPage(0);
    EXPECT_FALSE(h.action(QStringLiteral("mnuOpenOtpFile"))->isVisible());

    auto color = [&](int i) { return h.find<PageLabel>(QStringLiteral("txtPage(%1)").arg(i))->textColor(); };
    QTest::mouseMove(h.find(QStringLiteral("txtPage(1)")));
    EXPECT_EQ(color(1), QColor(255, 0, 0));
    // An unhovered label's text is light grey, 0xE0.
    EXPECT_EQ(color(0), QColor(0xE0, 0xE0, 0xE0));
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // A mouse move over the client area, off every label, clears the hover colour from all six.
    QApplication::sendEvent(h.find(QStringLiteral("Form2Client")), &move);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(color(i), QColor(0xE0, 0xE0, 0xE0));
}

TEST(MainWindow, KeepsItsSizeAndOpensAbout) {
    Harness h;
    h.window().resize(900, 700);
    // A resize request is ignored, and the frame keeps 800 by 600.
    EXPECT_EQ(h.window().frameGeometry().size(), QSize(800, 600));
    EXPECT_FALSE(h.findOptional(QStringLiteral("Form2Scroll"))); // the screen has room

    // trigger returns only after the About window has closed. The OK click is therefore queued to
    // run while the window is up.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(h.app().about().isVisible());
        QTest::mouseClick(h.app().about().findChild<QLabel*>(QStringLiteral("AboutOK")), Qt::LeftButton);
    });
    h.trigger(QStringLiteral("mnuHelpAbout"));
    AboutWindow& about = h.app().about();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About kv5510"));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("Description"))->text(),
              QStringLiteral("kv5510 Evaluation Software"));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("RevisionLabel"))->text(), QStringLiteral("Version 1.0.2"));
    // The test gives no program file: the zero date, and the reason beside it.
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("UpdateDate"))->text(),
              QStringLiteral("Last Updated 12/30/1899"));
    EXPECT_FALSE(about.findChild<QLabel*>(QStringLiteral("badpathlabel"))->text().isEmpty());
    // The month comes before the day, each written with two digits.
    EXPECT_EQ(AboutWindow::LastUpdatedText(QDate(2026, 3, 7)), QStringLiteral("Last Updated 03/07/2026"));
}

TEST(MainWindow, ScanSwitchAndTimerRules) {
    Harness h;
    QTimer* timer = h.window().timer1();
    EXPECT_TRUE(timer->isActive());
    // The scan timer fires every 200 ms, and opening any menu stops it.
    EXPECT_EQ(timer->interval(), 200);
    // Emits aboutToShow directly instead of popping up the menu.
    Q_EMIT h.window().findChild<QMenu*>(QStringLiteral("mnuFile"))->aboutToShow();
    EXPECT_FALSE(timer->isActive());
    h.click(QStringLiteral("lblScan")); // checks chkScan, which enables the timer
    EXPECT_TRUE(h.find<QCheckBox>(QStringLiteral("chkScan"))->isChecked());
    EXPECT_TRUE(timer->isActive());
    Q_EMIT h.window().findChild<QMenu*>(QStringLiteral("mnuHelp"))->aboutToShow();
    EXPECT_FALSE(timer->isActive());
    h.trigger(QStringLiteral("mnuHelpTopics")); // enables it again first, since Scan is checked
    EXPECT_TRUE(timer->isActive());
    h.selectPage(1);
    // The Scan check box is not shown on page 1.
    EXPECT_FALSE(h.find(QStringLiteral("chkScan"))->isVisibleTo(&h.window()));
}

TEST(MainWindow, ExitDuringAWaitEndsTheProgramAtOnceAndWhenIdleQuitsNormally) {
    Harness h;
    bool closedDuringWait = false;
    QTimer::singleShot(0, [&] {
        closedDuringWait = true;
        h.window().close();
    });
    h.click(QStringLiteral("Command11")); // Read ID: its settle wait lets the close in
    EXPECT_TRUE(closedDuringWait);
    // The close came during a wait, so the immediate end path was taken exactly once.
    EXPECT_EQ(h.exitNowCount(), 1);

    Harness idle;
    idle.trigger(QStringLiteral("mnuFileExit"));
    // An Exit when idle takes the normal quit and never the immediate end.
    EXPECT_EQ(idle.exitNowCount(), 0);
    EXPECT_FALSE(idle.window().isVisible());
}

TEST(ReadId, ShowsTheRomIdOfTheLoneChip) {
    Harness h({QByteArray(), BenchFile({MakeRomId(0x09, 0x0000'0123'4567)}), true});
    // The trace is cleared so the commands checked below start with Read ID.
    h.trace().clear();
    h.click(QStringLiteral("Command11")); // "Read ID"
    EXPECT_TRUE(h.prompt().texts().isEmpty());
    // The id is shown as hex bytes, each followed by a space, the last one included. The middle
    // bytes come from the second MakeRomId argument, and its first argument is last.
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("lblRomId"))->text(), QStringLiteral("E2 00 00 01 23 45 67 09 "));
    // Only the first three commands are checked: a reset, a 0.07 wait, then a write of 33.
    EXPECT_EQ(h.trace().commands().mid(0, 3),
              QStringList({QStringLiteral("reset"), QStringLiteral("wait 0.07"), QStringLiteral("write 33")}));
}

TEST(StartUp, HiddenPagesAreShownOnlyOnPurpose) {
    for (const auto& [settings, shown] :
         {std::pair{"", false}, std::pair{"[System]\nShow Hidden Pages=True\n", true}}) {
        Harness h({settings, std::nullopt, true});
        SCOPED_TRACE(settings);
        // Page labels 2 to 5 follow the setting, while labels 0 and 1 are always shown.
        for (int i = 2; i < 6; ++i)
            EXPECT_EQ(h.find(QStringLiteral("txtPage(%1)").arg(i))->isVisibleTo(&h.window()), shown) << i;
        h.selectPage(0);
        if (shown) {
            h.selectPage(5);
            EXPECT_TRUE(h.find(QStringLiteral("Frame4"))->isVisible());
            EXPECT_TRUE(h.find(QStringLiteral("Frame3"))->isVisible());
        }
        // Frame9 stays hidden in both cases.
        EXPECT_FALSE(h.find(QStringLiteral("Frame9"))->isVisibleTo(&h.window()));
        if (!shown) { // the key is written with its default, so a user finds it
            EXPECT_TRUE(h.config().read(QStringLiteral("DK5510.ini")).contains("Show Hidden Pages=False"));
        }
    }
}

TEST(MainWindow, TheLineAboveExitShowsWhenNothingStandsAboveIt) {
    Harness h;
    auto* menu = h.window().findChild<QMenu*>(QStringLiteral("mnuFile"));
    menu->popup(QPoint(0, 0));
    // actionGeometry is non-empty only for an item that the shown menu actually lays out.
    EXPECT_FALSE(menu->actionGeometry(h.action(QStringLiteral("mnuSpacer2"))).isEmpty());
    // Hidden again so the popup does not stay open after the test.
    menu->hide();
}
