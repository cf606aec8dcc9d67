/*
 * Builds the menu bar's menus and their actions, giving each item an object name, then switches
 * items' visibility and enabled state as pages change. Items that no page uses yet start hidden.
 * setMenuEnabled stores the intended enabled state in a "menuEnabled" property beside the
 * toolkit's own flag. applyPage takes a PageMenus: Show::Keep leaves the EPROM and EEPROM items'
 * visibility alone, and the flash and RAM flags enable or disable those items. The File, View and
 * Help menus emit menuOpening as they are about to open; the Memory Size and Engineering menus do
 * not.
 */
#include "MainMenus.h"

#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace kv {

namespace {

// The object name lets the item be found by name.
QAction* addItem(QMenu* menu, const char* name, const QString& caption) {
    auto* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Separators get names too; the first and third are kept so they can be hidden and shown along
// with the items they set apart.
QAction* addSpacer(QMenu* menu, const char* name) {
    auto* a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// A hidden menu item is also disabled by the toolkit; its own enabled state is kept beside it, so
// it shows as set once the item is shown.
void setMenuEnabled(QAction* a, bool enabled) {
    a->setEnabled(enabled);
    a->setProperty("menuEnabled", enabled);
}

// With Keep, no item's visibility changes; with Yes every listed item is shown, and with No every
// one is hidden.
void showItems(std::initializer_list<QAction*> items, Show show) {
    if (show != Show::Keep)
        for (QAction* a : items)
            a->setVisible(show == Show::Yes);
}

} // namespace

MainMenus::MainMenus(QMenuBar* bar) : QObject(bar) {
    m_fileMenu = bar->addMenu(QStringLiteral("&File"));
    // The line above "E&xit" shows even when no item stands above it.
    m_fileMenu->setSeparatorsCollapsible(false);
    m_fileMenu->setObjectName(QStringLiteral("mnuFile"));
    auto file = [this](const char* name, const char* caption) {
        return addItem(m_fileMenu, name, QString::fromLatin1(caption));
    };
    m_file.openOtp = file("mnuOpenOtpFile", "Open &EPROM File");
    m_file.saveOtp = file("mnuSaveOtpFile", "Save E&PROM File");
    m_file.openEeprom = file("mnuOpenEepromFile", "Open&EEPROM File");
    m_file.saveEeprom = file("mnuSaveEepromFile", "Save EE&PROM File");
    m_file.openData = file("mnuOpenDataFile", "&Open Data File");
    m_file.saveData = file("mnuSaveDataFile", "&Save Data File");
    m_file.openFlash = file("mnuFileOpenFlash", "&Open Flash File");
    m_file.saveFlash = file("mnuFileSaveFlashAs", "&Save Flash File");
    m_spacer1 = addSpacer(m_fileMenu, "mnuSpacer1");
    m_file.openRam = file("mnuFileOpenRam", "&Open RAM File");
    m_file.saveRam = file("mnuFileSaveRamAs", "&Save RAM File");
    addSpacer(m_fileMenu, "mnuSpacer2");
    m_file.log = file("mnuLog", "Start Data &Log");
    m_file.openLogPlot = file("mnuOpenLogPlot", "Open Data Log Plo&t...");
    m_spacer3 = addSpacer(m_fileMenu, "mnuSpacer3");
    m_file.exit = file("mnuFileExit", "E&xit");
    // Only the EPROM items take Ctrl+O and Ctrl+S: the other file items are hidden in this release.
    m_file.openOtp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_file.saveOtp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_file.exit->setShortcut(QKeySequence::Quit);

    // Hidden until the pages that use them: the data file items, the flash and RAM items (also
    // disabled), the data log.
    for (QAction* a :
         {m_file.openData, m_file.saveData, m_file.openFlash, m_file.saveFlash, m_file.openRam, m_file.saveRam}) {
        a->setVisible(false);
        setMenuEnabled(a, false);
    }
    // These are only hidden; their enabled state is left as it is.
    for (QAction* a : {m_spacer1, m_file.log, m_file.openLogPlot, m_spacer3})
        a->setVisible(false);

    auto* viewMenu = bar->addMenu(QStringLiteral("&View"));
    viewMenu->setObjectName(QStringLiteral("mnuView"));
    m_busTrace = addItem(viewMenu, "mnuBusTrace", QStringLiteral("Bus &Trace"));
    m_busTrace->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));

    auto* memoryMenu = bar->addMenu(QStringLiteral("&Memory Size"));
    memoryMenu->setObjectName(QStringLiteral("mnuMemorySize"));
    m_twoPage = addItem(memoryMenu, "mnuTwoPage", QStringLiteral("512 bits"));
    m_fourPage = addItem(memoryMenu, "mnuFourPage", QStringLiteral("1 kbit"));
    m_twoPage->setCheckable(true);
    m_fourPage->setCheckable(true);
    // The menu is hidden through its menu-bar action, while showMemorySize still keeps its checks
    // up to date.
    memoryMenu->menuAction()->setVisible(false);

    auto* helpMenu = bar->addMenu(QStringLiteral("&Help"));
    helpMenu->setObjectName(QStringLiteral("mnuHelp"));
    m_helpTopics = addItem(helpMenu, "mnuHelpTopics", QStringLiteral("&Topics"));
    m_helpTopics->setShortcut(QKeySequence::HelpContents);
    m_helpAbout = addItem(helpMenu, "mnuHelpAbout", QStringLiteral("&About"));

    m_engineeringMenu = bar->addMenu(QStringLiteral("&Engineering"));
    m_engineeringMenu->setObjectName(QStringLiteral("mnuEngineering"));
    // Hidden until showHiddenPageItems.
    m_engineeringMenu->menuAction()->setVisible(false);
    m_sha1Calc = addEngineeringItem("mnuSha1Calc", QStringLiteral("SHA1/HMAC Calculator"));

    connect(m_fileMenu, &QMenu::aboutToShow, this, [this] {
        // Set again at each show: a style change would restore the toolkit's collapsing.
        m_fileMenu->setSeparatorsCollapsible(false);
        Q_EMIT menuOpening();
    });
    connect(viewMenu, &QMenu::aboutToShow, this, &MainMenus::menuOpening);
    connect(helpMenu, &QMenu::aboutToShow, this, &MainMenus::menuOpening);
}

// For example, fourPages true leaves "1 kbit" checked and disabled and "512 bits" unchecked and
// enabled, so only the other size can be chosen.
void MainMenus::showMemorySize(bool fourPages) {
    setMenuEnabled(m_twoPage, fourPages);
    m_twoPage->setChecked(!fourPages);
    m_fourPage->setChecked(fourPages);
    setMenuEnabled(m_fourPage, !fourPages);
}

void MainMenus::hidePageFileItems() {
    for (QAction* a :
         {m_file.openOtp, m_file.saveOtp, m_file.openEeprom, m_file.saveEeprom, m_file.openData, m_file.saveData})
        a->setVisible(false);
}

void MainMenus::applyPage(const PageMenus& menus) {
    // For example, {Show::Yes, Show::No, false, false} shows the EPROM items, hides the EEPROM
    // ones and disables the flash and RAM items.
    showItems({m_file.openOtp, m_file.saveOtp}, menus.epromItems);
    showItems({m_file.openEeprom, m_file.saveEeprom}, menus.eepromItems);
    setMenuEnabled(m_file.openFlash, menus.flashItems);
    setMenuEnabled(m_file.saveFlash, menus.flashItems);
    setMenuEnabled(m_file.openRam, menus.ramItems);
    setMenuEnabled(m_file.saveRam, menus.ramItems);
}

void MainMenus::enableRamItemsOnly() {
    // The EPROM and EEPROM items keep their visibility, the flash items are disabled and the RAM
    // items are enabled.
    applyPage({Show::Keep, Show::Keep, false, true});
}

void MainMenus::showHiddenPageItems() {
    // Only visibility changes here; the flash and RAM items keep whatever enabled state applyPage
    // last gave them.
    m_engineeringMenu->menuAction()->setVisible(true);
    // The page selector keeps setting whether the flash and RAM items are enabled.
    for (QAction* a : {m_file.openFlash, m_file.saveFlash, m_file.openRam, m_file.saveRam, m_spacer1, m_file.log,
                       m_file.openLogPlot, m_spacer3})
        a->setVisible(true);
}

// Later items go below the SHA1/HMAC item, in the order they are added.
QAction* MainMenus::addEngineeringItem(const char* name, const QString& caption) {
    return addItem(m_engineeringMenu, name, caption);
}

} // namespace kv
