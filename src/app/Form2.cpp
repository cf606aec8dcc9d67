#include "Form2.h"

#include "BusAdapter.h"
#include "Communication.h"
#include "DataLogCommands.h"
#include "EpromFileCommands.h"
#include "ImageFileCommands.h"
#include "PageLabel.h"
#include "ProgramExit.h"
#include "Prompt.h"
#include "SHA1Calc.h"
#include "SettingsFile.h"
#include "Shape.h"
#include "Twips.h"
#include "frmAbout.h"
#include "pic2022.h"
#include "picAuthentication.h"
#include "picFlash.h"
#include "picKeyGeneration.h"
#include "picProgram.h"
#include "picRam.h"
#include "picRegisters.h"
#include "picRomCommand.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <utility>

namespace kv {

namespace {

struct PageRow {
    const char* text;
    int labelTop;
    int shapeTop;
    bool visible;
};
// The page column: label text, label top and shape top in twips, visible in this release.
constexpr std::array<PageRow, 6> Pages = {{
    {"ROM CMD", 2700, 2640, true},
    {"DATA", 3540, 3480, true},
    {"STATUS", 4380, 4320, false},
    {"AUTH", 5220, 5160, false},
    {"KEY PGM", 6060, 6000, false},
    {"Program", 6480, 6420, false},
}};

// Panels in the order of the selection table, with their top in twips.
constexpr std::array<std::pair<const char*, int>, 9> PanelPlaces = {{
    {"picRomCommand", 510},
    {"pic2022", 510},
    {"picStatus", 510},
    {"picAuthentication", 510},
    {"picKeyGeneration", 510},
    {"picProgram", 510},
    {"picRegisters", 2475},
    {"picRam", 2475},
    {"picFlash", 2475},
}};

// Per page: S show, H hide, - leave as it is; one letter per panel of PanelPlaces.
constexpr std::array<const char*, 6> PanelTable = {
    "SHHHHHHHH", "HSHHHHHHH", "HHSHHHHHS", "HHHSH----", "HHHHS----", "HH---SHHH",
};

// Per page: EPROM items, EEPROM items (S/H/-), flash items, RAM items (E on, D off), blockers (S/H/-).
constexpr std::array<const char*, 6> MenuTable = {"HHDD-", "SHDE-", "HHED-", "HHDDS", "HHDDH", "--DD-"};

const QColor LabelText = VbColor(0xE0E0E0);
const QColor LabelHot = VbColor(0x0000FF);
const QColor ShapeBorder = VbColor(0xC0C0C0);
const QColor ShapeSelected = VbColor(0x0000FF);
const QColor ShapeFill = VbColor(0x404040);

// The window's background: a dark page column at the left, a light working area.
class ClientArea final : public QWidget {
public:
    explicit ClientArea(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xEC, 0xEC, 0xEA));
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0x2E, 0x2E, 0x2E));
        g.setColorAt(1, QColor(0x1C, 0x1C, 0x1C));
        p.fillRect(QRect(0, 0, Twips(Form2::PanelLeft) - 4, height()), g);
        p.setPen(QColor(0xB0, 0xB0, 0xB0));
        QFont f = font();
        f.setPointSize(9);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, Twips(900), Twips(Form2::PanelLeft) - 4, Twips(600)), Qt::AlignCenter,
                   QStringLiteral("kv5510"));
    }
};

// A hidden menu item is also disabled by the toolkit; its own enabled state is kept beside it, so
// it shows as set once the item is shown.
void setMenuEnabled(QAction* a, bool enabled) {
    a->setEnabled(enabled);
    a->setProperty("menuEnabled", enabled);
}

void setVisibleByCode(QWidget* w, char code) {
    if (code == 'S')
        w->show();
    else if (code == 'H')
        w->hide();
}

} // namespace

Form2::Form2(BusAdapter& adapter, Communication& comm, Prompt& prompt, frmAbout& about, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      m_adapter(adapter), m_comm(comm), m_prompt(prompt), m_about(about) {
    setObjectName(QStringLiteral("Form2"));
    setWindowIcon(AppIcon());
    // Ends at once, in the middle of the operation, as closing the window promises.
    m_exitNow = [] { ExitNow(); };
    m_client = new ClientArea(this);
    m_client->setObjectName(QStringLiteral("Form2Client"));
    m_client->installEventFilter(this);
    setCentralWidget(m_client);

    buildMenus();
    buildPanels();
    buildPageColumn();
    buildStatusBar();

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(200);
    m_timer1->start();
    // The register scan: each tick while the Scan switch is on (the view itself reads only while
    // it is the page shown).
    connect(m_timer1, &QTimer::timeout, this, [this] {
        if (m_chkScan->isChecked())
            m_registers->scan();
        // A tick that arrives inside another tick's wait is refused and must not run the change.
        if (m_pageChangeAfterScan && !m_registers->scanning())
            std::exchange(m_pageChangeAfterScan, {})();
    });
}

Form2::~Form2() = default;

void Form2::buildMenus() {
    auto action = [this](QMenu* menu, const char* name, const char* caption) {
        auto* a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    // The line above "E&xit" shows even when no item stands above it.
    m_fileMenu->setSeparatorsCollapsible(false);
    m_fileMenu->setObjectName(QStringLiteral("mnuFile"));
    m_mnuOpenOtpFile = action(m_fileMenu, "mnuOpenOtpFile", "Open &EPROM File");
    m_mnuSaveOtpFile = action(m_fileMenu, "mnuSaveOtpFile", "Save E&PROM File");
    m_mnuOpenEepromFile = action(m_fileMenu, "mnuOpenEepromFile", "Open&EEPROM File");
    m_mnuSaveEepromFile = action(m_fileMenu, "mnuSaveEepromFile", "Save EE&PROM File");
    m_mnuOpenDataFile = action(m_fileMenu, "mnuOpenDataFile", "&Open Data File");
    m_mnuSaveDataFile = action(m_fileMenu, "mnuSaveDataFile", "&Save Data File");
    m_mnuFileOpenFlash = action(m_fileMenu, "mnuFileOpenFlash", "&Open Flash File");
    m_mnuFileSaveFlashAs = action(m_fileMenu, "mnuFileSaveFlashAs", "&Save Flash File");
    auto* spacer1 = m_fileMenu->addSeparator();
    spacer1->setObjectName(QStringLiteral("mnuSpacer1"));
    m_mnuFileOpenRam = action(m_fileMenu, "mnuFileOpenRam", "&Open RAM File");
    m_mnuFileSaveRamAs = action(m_fileMenu, "mnuFileSaveRamAs", "&Save RAM File");
    auto* spacer2 = m_fileMenu->addSeparator();
    spacer2->setObjectName(QStringLiteral("mnuSpacer2"));
    auto* log = action(m_fileMenu, "mnuLog", "Start Data &Log");
    auto* spacer3 = m_fileMenu->addSeparator();
    spacer3->setObjectName(QStringLiteral("mnuSpacer3"));
    auto* exitItem = action(m_fileMenu, "mnuFileExit", "E&xit");
    connect(exitItem, &QAction::triggered, this, &QWidget::close);
    connect(m_mnuOpenOtpFile, &QAction::triggered, this, [this] { m_epromFiles->mnuOpenOtpFile_Click(); });
    connect(m_mnuSaveOtpFile, &QAction::triggered, this, [this] { m_epromFiles->mnuSaveOtpFile_Click(); });
    connect(m_mnuOpenDataFile, &QAction::triggered, this, [this] { m_epromFiles->mnuOpenDataFile_Click(); });
    connect(m_mnuSaveDataFile, &QAction::triggered, this, [this] { m_epromFiles->mnuSaveDataFile_Click(); });
    connect(m_mnuFileOpenFlash, &QAction::triggered, this, [this] { m_imageFiles->mnuFileOpenFlash_Click(); });
    connect(m_mnuFileSaveFlashAs, &QAction::triggered, this, [this] { m_imageFiles->mnuFileSaveFlashAs_Click(); });
    connect(m_mnuFileOpenRam, &QAction::triggered, this, [this] { m_imageFiles->mnuFileOpenRam_Click(); });
    connect(m_mnuFileSaveRamAs, &QAction::triggered, this, [this] { m_imageFiles->mnuFileSaveRamAs_Click(); });

    // Hidden until the pages that use them: the data file items, the flash and RAM items (also
    // disabled), the data log.
    for (QAction* a : {m_mnuOpenDataFile, m_mnuSaveDataFile, m_mnuFileOpenFlash, m_mnuFileSaveFlashAs, m_mnuFileOpenRam,
                       m_mnuFileSaveRamAs}) {
        a->setVisible(false);
        setMenuEnabled(a, false);
    }
    for (QAction* a : {spacer1, log, spacer3})
        a->setVisible(false);

    m_memoryMenu = menuBar()->addMenu(QStringLiteral("&Memory Size"));
    m_memoryMenu->setObjectName(QStringLiteral("mnuMemorySize"));
    m_mnuTwoPage = action(m_memoryMenu, "mnuTwoPage", "512 bits");
    m_mnuFourPage = action(m_memoryMenu, "mnuFourPage", "1 kbit");
    m_mnuTwoPage->setCheckable(true);
    m_mnuFourPage->setCheckable(true);
    m_memoryMenu->menuAction()->setVisible(false);

    m_helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    m_helpMenu->setObjectName(QStringLiteral("mnuHelp"));
    connect(action(m_helpMenu, "mnuHelpTopics", "&Topics"), &QAction::triggered, this, &Form2::helpTopics);
    connect(action(m_helpMenu, "mnuHelpAbout", "&About"), &QAction::triggered, this, &Form2::helpAbout);

    m_engineeringMenu = menuBar()->addMenu(QStringLiteral("&Engineering"));
    m_engineeringMenu->setObjectName(QStringLiteral("mnuEngineering"));
    m_engineeringMenu->menuAction()->setVisible(false);
    auto* sha1Calc = m_engineeringMenu->addAction(QStringLiteral("SHA1/HMAC Calculator"));
    sha1Calc->setObjectName(QStringLiteral("mnuSha1Calc"));
    connect(sha1Calc, &QAction::triggered, this, [this] {
        auto* calc = findChild<SHA1Calc*>(QStringLiteral("SHA1Calc"));
        if (!calc) {
            calc = new SHA1Calc(m_prompt, this);
            calc->setExitNow([this] { m_exitNow(); });
        }
        calc->show();
        calc->raise();
        calc->activateWindow();
    });

    connect(m_fileMenu, &QMenu::aboutToShow, this, &Form2::fileOrHelpMenuShown);
    connect(m_helpMenu, &QMenu::aboutToShow, this, &Form2::fileOrHelpMenuShown);
}

void Form2::buildPageColumn() {
    for (int i = 0; i < 3; ++i) {
        // Drawn on the window itself, so the page panels cover them.
        auto* blocker = new Shape(Shape::Kind::Rectangle, m_client);
        blocker->setObjectName(QStringLiteral("shpBlocker(%1)").arg(i));
        blocker->setFillColor(VbColor(0xC0FFFF));
        blocker->setGeometry(TwipsRect(PanelLeft + 120 + i * 1500, 510 + 120, 1400, 400));
        blocker->hide();
        blocker->lower();
        m_blockers[i] = blocker;
    }
    for (int i = 0; i < 6; ++i) {
        auto* shape = new Shape(Shape::Kind::RoundedRectangle, m_client);
        shape->setObjectName(QStringLiteral("shpPage(%1)").arg(i));
        shape->setGeometry(TwipsRect(120, Pages[i].shapeTop, 1455, 495));
        shape->setFillColor(ShapeFill);
        shape->setBorderColor(ShapeBorder);
        shape->setBorderWidth(1);
        shape->setVisible(Pages[i].visible);
        m_pageShapes[i] = shape;

        auto* label = new PageLabel(i, QString::fromLatin1(Pages[i].text), m_client);
        label->setGeometry(TwipsRect(240, Pages[i].labelTop, i == 3 ? 1250 : 1215, 375));
        label->setVisible(Pages[i].visible);
        connect(label, &PageLabel::clicked, this,
                [this](int index) { changePage([this, index] { txtPageClick(index); }); });
        connect(label, &PageLabel::hovered, this, [this](int index) {
            ResetPageLabelColors();
            m_pageLabels[index]->setTextColor(LabelHot);
        });
        m_pageLabels[i] = label;
    }
    m_cmdFocus = new QPushButton(m_client);
    m_cmdFocus->setObjectName(QStringLiteral("cmdFocus"));
    m_cmdFocus->setFixedSize(6, 6);
    m_cmdFocus->setFlat(true);

    m_chkScan = new QCheckBox(QStringLiteral("Scan"), m_client);
    m_chkScan->setObjectName(QStringLiteral("chkScan"));
    m_chkScan->setGeometry(TwipsRect(240, 7200, 300, 300));
    m_chkScan->hide();
    connect(m_chkScan, &QCheckBox::clicked, this, &Form2::chkScanClick);
    m_lblScan = new QLabel(QStringLiteral("Scan"), m_client);
    m_lblScan->setObjectName(QStringLiteral("lblScan"));
    m_lblScan->setGeometry(TwipsRect(560, 7200, 800, 300));
    m_lblScan->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    m_lblScan->installEventFilter(this);
    m_lblScan->hide();
}

void Form2::buildPanels() {
    for (const auto& [name, top] : PanelPlaces) {
        QWidget* panel = nullptr;
        const std::string_view n(name);
        if (n == "picRomCommand") {
            m_romCommand = new picRomCommand(m_comm, m_prompt, m_client);
            panel = m_romCommand;
        } else if (n == "pic2022") {
            m_data = new pic2022(m_comm, m_prompt, FourPageMemory, m_client);
            panel = m_data;
        } else if (n == "picProgram") {
            m_program = new picProgram(m_comm, m_prompt, *m_romCommand, m_client);
            panel = m_program;
        } else if (n == "picAuthentication") {
            m_auth = new picAuthentication(m_comm, m_prompt, m_client);
            panel = m_auth;
        } else if (n == "picKeyGeneration") {
            panel = new picKeyGeneration(m_comm, m_prompt, *m_auth, m_client);
        } else if (n == "picFlash") {
            m_flash = new picFlash(m_client);
            panel = m_flash;
        } else if (n == "picRam") {
            m_ram = new picRam(m_client);
            panel = m_ram;
        } else if (n == "picRegisters") {
            m_registers = new picRegisters(m_comm, m_client, m_client);
            panel = m_registers;
        } else {
            panel = new QWidget(m_client);
            panel->setObjectName(QString::fromLatin1(name));
        }
        panel->move(Twips(PanelLeft), Twips(top));
        // Panels are opaque: what the window draws beneath them (the blockers) stays hidden.
        panel->setAutoFillBackground(true);
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEA));
        panel->setPalette(pal);
        panel->hide();
        m_panels.push_back(panel);
    }
    // The STATUS page is an empty panel but for its hidden "Read ROM" button.
    auto* command7 = new QPushButton(QStringLiteral("Command7"), panel(QStringLiteral("picStatus")));
    command7->setObjectName(QStringLiteral("Command7"));
    command7->hide();
    connect(command7, &QPushButton::clicked, m_romCommand, &picRomCommand::ReadRomId);
    // A message write whose first byte failed gives the DATA page's memory buttons back.
    connect(m_auth, &picAuthentication::memoryButtonsReleased, m_data, &pic2022::releaseMemoryButtons);
    m_epromFiles = std::make_unique<EpromFileCommands>(*m_data, m_comm, m_prompt, FourPageMemory);
    m_imageFiles = std::make_unique<ImageFileCommands>(*m_flash, *m_ram, m_prompt, [this] {
        if (m_chkScan->isChecked())
            m_timer1->start();
    });
    m_registers->setFedColumnBolder([this] { m_flash->BoldRegisterBits(picRegisters::FedRow); });
    auto* mnuLog = findChild<QAction*>(QStringLiteral("mnuLog"));
    DataLogCommands::Hooks logHooks;
    logHooks.romIdText = [this] { return m_romCommand->romIdText(); };
    logHooks.enableScanTimer = [this] {
        if (m_chkScan->isChecked())
            m_timer1->start();
    };
    m_dataLog = new DataLogCommands(m_registers->state(), m_prompt, this, mnuLog, SettingsFileName, logHooks);
    connect(mnuLog, &QAction::triggered, m_dataLog, &DataLogCommands::mnuLog_Click);
}

void Form2::buildStatusBar() {
    statusBar()->setObjectName(QStringLiteral("stbStatus"));
    statusBar()->setSizeGripEnabled(false);
    auto panelLabel = [this](int n) {
        auto* l = new QLabel(statusBar());
        l->setObjectName(QStringLiteral("Panel(%1)").arg(n));
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setContentsMargins(4, 0, 4, 0);
        return l;
    };
    m_panel1 = panelLabel(1);
    m_panel2 = panelLabel(2);
    m_panel3 = panelLabel(3);
    m_panel2->setAlignment(Qt::AlignCenter);
    m_panel3->setAlignment(Qt::AlignCenter);
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(1000);
    connect(m_clockTimer, &QTimer::timeout, this, &Form2::updateClock);
}

QWidget* Form2::panel(const QString& name) const {
    for (QWidget* p : m_panels)
        if (p->objectName() == name)
            return p;
    return nullptr;
}

bool Form2::Load() {
    try {
        loadSteps();
        return true;
    } catch (const LoadError& e) {
        m_prompt.message(QStringLiteral("Error #: %1  %2").arg(e.number).arg(e.description));
    } catch (const std::exception& e) {
        m_prompt.message(QStringLiteral("Error #: 5  %1").arg(QString::fromLocal8Bit(e.what())));
    }
    m_about.hide();
    return false;
}

void Form2::loadSteps() {
    // 1. Start values of shared state.
    m_registers->state().FullCapacityMah = 1650;
    m_registers->state().OperateCurrentMa = 400;
    m_registers->state().LoggedRegisters.clear();
    SettingsFile = SettingsFileName;
    // 2-3. The memory size, mirrored by the (hidden) memory-size items.
    bool ok = false;
    FourPageMemory = ParseBoolean(
        ReadIniValue(QStringLiteral("System"), QStringLiteral("Memory Size"), QStringLiteral("True"), SettingsFile),
        &ok);
    if (!ok)
        throw LoadError{13, QStringLiteral("Type mismatch")};
    setMenuEnabled(m_mnuTwoPage, FourPageMemory);
    m_mnuTwoPage->setChecked(!FourPageMemory);
    m_mnuFourPage->setChecked(FourPageMemory);
    setMenuEnabled(m_mnuFourPage, !FourPageMemory);
    // The hidden pages, shown only on purpose.
    ShowHiddenPages = ParseBoolean(ReadIniValue(QStringLiteral("System"), QStringLiteral("Show Hidden Pages"),
                                                QStringLiteral("False"), SettingsFile),
                                   &ok) &&
                      ok;
    // 4. The adapter.
    if (!m_adapter.OpenFirstFreeDevice())
        m_prompt.message(QStringLiteral("USB Error. Insure USB cable is connected and Driver is working"));
    if (m_benchMessage && !m_benchMessage->isEmpty())
        m_prompt.message(*m_benchMessage, PromptIcon::Warning);
    // 5-6. The grids of the DATA page.
    m_data->BuildEpromGrid();
    m_data->BuildStatusGrid();
    m_data->UpdatingProtectionBoxes = false;
    // 7. Menu items of the pages not shown yet; the register panel.
    for (QAction* a : {m_mnuOpenOtpFile, m_mnuSaveOtpFile, m_mnuOpenEepromFile, m_mnuSaveEepromFile})
        a->setVisible(false);
    panel(QStringLiteral("picRegisters"))->hide();
    // 8.
    for (Shape* s : m_blockers) {
        s->setBorderVisible(false);
        s->show();
    }
    // 9.
    setWindowTitle(AppTitle);
    // 10. The focus taker behind the first page label; the selected look of "ROM CMD".
    m_cmdFocus->move(Twips(360), Twips(2760));
    m_cmdFocus->lower();
    m_pageShapes[0]->setBorderWidth(4);
    m_pageShapes[0]->setBorderColor(ShapeSelected);
    // 12. Fixed size, centred.
    applyFixedSize();
    CenterForm(this);
    // 13. Status bar: the adapter in use, the date, the time.
    statusBar()->addWidget(m_panel1, 1);
    statusBar()->addPermanentWidget(m_panel2);
    statusBar()->addPermanentWidget(m_panel3);
    m_panel1->setMinimumWidth(Twips(WidthTwips - 3500));
    m_panel2->setFixedWidth(Twips(1500));
    m_panel3->setFixedWidth(Twips(1500));
    m_panel1->setText(m_adapter.AdapterDescription());
    updateClock();
    m_clockTimer->start();
    // 14. Every panel fills the window to the right of and below its corner; only ROM CMD shows.
    for (QWidget* p : m_panels) {
        p->resize(Twips(WidthTwips) - p->x(), Twips(HeightTwips) - p->y());
        p->hide();
    }
    panel(QStringLiteral("picRomCommand"))->show();
    // 15. Single-device addressing.
    m_romCommand->SelectSingleDevice();
    // 16-17.
    m_mnuOpenDataFile->setVisible(false);
    m_mnuSaveDataFile->setVisible(false);
    if (ShowHiddenPages) {
        // The Program label was placed where nothing showed; shown, it would overlap KEY PGM.
        m_pageLabels[5]->move(Twips(240), Twips(6900));
        m_pageShapes[5]->move(Twips(120), Twips(6840));
        for (int i = 2; i < 6; ++i) {
            m_pageLabels[i]->show();
            m_pageShapes[i]->show();
        }
        m_program->setHiddenFramesVisible(true);
        m_engineeringMenu->menuAction()->setVisible(true);
        // The flash and RAM file items; the page selector keeps setting whether they are enabled.
        for (QAction* a : {m_mnuFileOpenFlash, m_mnuFileSaveFlashAs, m_mnuFileOpenRam, m_mnuFileSaveRamAs})
            a->setVisible(true);
        m_fileMenu->findChild<QAction*>(QStringLiteral("mnuSpacer1"))->setVisible(true);
        // The register view and the data log have no page label either.
        auto* registerView = m_engineeringMenu->addAction(QStringLiteral("Register View"));
        registerView->setObjectName(QStringLiteral("mnuRegisterView"));
        connect(registerView, &QAction::triggered, this, [this] {
            changePage([this] {
                showPanelAsPage(m_registers);
                m_registers->setMetersVisible(true);
                // Below the page labels, clear of "Program".
                m_chkScan->move(Twips(240), Twips(7560));
                m_lblScan->move(Twips(560), Twips(7560));
                m_chkScan->show();
                m_lblScan->show();
            });
        });
        auto* loggingOptions = m_engineeringMenu->addAction(QStringLiteral("Logging Options..."));
        loggingOptions->setObjectName(QStringLiteral("mnuLoggingOptions"));
        connect(loggingOptions, &QAction::triggered, m_dataLog, &DataLogCommands::ShowLogOptions);
        for (const char* name : {"mnuLog", "mnuSpacer3"})
            m_fileMenu->findChild<QAction*>(QString::fromLatin1(name))->setVisible(true);
        // The RAM image has no page label; it shows like a page whose file items are the RAM ones.
        auto* ramImage = m_engineeringMenu->addAction(QStringLiteral("RAM Image"));
        ramImage->setObjectName(QStringLiteral("mnuRamImage"));
        connect(ramImage, &QAction::triggered, this, [this] {
            changePage([this] {
                showPanelAsPage(m_ram);
                // The empty STATUS panel covers the page area above the grid, as it does for the flash grid.
                panel(QStringLiteral("picStatus"))->show();
                setMenuEnabled(m_mnuFileOpenFlash, false);
                setMenuEnabled(m_mnuFileSaveFlashAs, false);
                setMenuEnabled(m_mnuFileOpenRam, true);
                setMenuEnabled(m_mnuFileSaveRamAs, true);
            });
        });
    }
    m_about.hide();
}

void Form2::applyFixedSize() {
    // The outer size, frame and title bar included, is fixed; the frame is known once shown.
    const QRect frame = frameGeometry(), inner = geometry();
    const int frameW = isVisible() ? frame.width() - inner.width() : 0;
    const int frameH = isVisible() ? frame.height() - inner.height() : 0;
    m_fixedClientSize = QSize(Twips(WidthTwips) - frameW, Twips(HeightTwips) - frameH);
    setFixedSize(m_fixedClientSize);
}

void Form2::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    applyFixedSize();
    QTimer::singleShot(0, this, [this] {
        applyFixedSize();
        CenterForm(this);
    });
}

void Form2::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!m_fixedClientSize.isEmpty() && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) &&
        size() != m_fixedClientSize)
        resize(m_fixedClientSize);
}

void Form2::updateAdapterPanel() {
    m_panel1->setText(m_adapter.AdapterDescription());
}

void Form2::updateClock() {
    // The adapter can change what it says about itself (a real adapter losing its programming
    // voltage), so the first panel follows it.
    updateAdapterPanel();
    const QLocale locale;
    m_panel2->setText(locale.toString(QDate::currentDate(), QLocale::ShortFormat));
    m_panel3->setText(locale.toString(QTime::currentTime(), QLocale::ShortFormat));
}

void Form2::ResetPageLabelColors() {
    for (PageLabel* l : m_pageLabels)
        l->setTextColor(LabelText);
}

void Form2::txtPageClick(int index) {
    if (index < 0 || index >= 6) {
        m_cmdFocus->setFocus();
        return;
    }
    // No label page is the Register View; AUTH and KEY PGM even leave its panel standing.
    setRegisterViewShown(false);
    m_auth->hideAuthStatus();
    for (Shape* s : m_pageShapes) {
        s->setBorderWidth(1);
        s->setBorderColor(ShapeBorder);
    }
    m_pageShapes[index]->setBorderWidth(4);
    m_pageShapes[index]->setBorderColor(ShapeSelected);

    const char* panels = PanelTable[index];
    for (size_t p = 0; p < m_panels.size(); ++p)
        setVisibleByCode(m_panels[p], panels[p]);

    const char* menus = MenuTable[index];
    auto menuVisible = [](std::initializer_list<QAction*> items, char code) {
        if (code == 'S' || code == 'H')
            for (QAction* a : items)
                a->setVisible(code == 'S');
    };
    menuVisible({m_mnuOpenOtpFile, m_mnuSaveOtpFile}, menus[0]);
    menuVisible({m_mnuOpenEepromFile, m_mnuSaveEepromFile}, menus[1]);
    setMenuEnabled(m_mnuFileOpenFlash, menus[2] == 'E');
    setMenuEnabled(m_mnuFileSaveFlashAs, menus[2] == 'E');
    setMenuEnabled(m_mnuFileOpenRam, menus[3] == 'E');
    setMenuEnabled(m_mnuFileSaveRamAs, menus[3] == 'E');
    setVisibleByCode(m_blockers[0], menus[4]);
    setVisibleByCode(m_blockers[1], menus[4]);

    m_chkScan->hide();
    m_lblScan->hide();
    m_cmdFocus->setFocus();
}

void Form2::showPanelAsPage(QWidget* shown) {
    m_auth->hideAuthStatus();
    for (Shape* s : m_pageShapes) {
        s->setBorderWidth(1);
        s->setBorderColor(ShapeBorder);
    }
    for (QWidget* p : m_panels)
        p->setVisible(p == shown);
    setRegisterViewShown(shown == m_registers);
    m_cmdFocus->setFocus();
}

void Form2::changePage(std::function<void()> change) {
    // A scan tick holds the bus through its settle waits, and the click that changes the page can
    // arrive inside one of them. Were the new page shown at once, an operation started there
    // before the tick ended would be refused. So while a tick runs the change waits for it: the
    // tick is told the view is going, ends after its current register command, and the timer
    // handler then runs the change, with the bus free before the new page can be clicked.
    if (m_registers->scanning()) {
        m_registers->setPageShown(false);
        m_pageChangeAfterScan = std::move(change);
        return;
    }
    change();
}

void Form2::setRegisterViewShown(bool shown) {
    // The scan pauses on every other page and goes on when the view comes back.
    m_registers->setPageShown(shown);
    if (!shown)
        m_timer1->stop();
    else if (m_chkScan->isChecked())
        m_timer1->start();
}

void Form2::fileOrHelpMenuShown() {
    // Set again at each show: a style change would restore the toolkit's collapsing.
    m_fileMenu->setSeparatorsCollapsible(false);
    m_timer1->stop();
}

void Form2::chkScanClick() {
    if (m_chkScan->isChecked())
        m_timer1->start();
    else
        m_timer1->stop();
}

void Form2::formMouseMove() {
    ResetPageLabelColors();
    if (panel(QStringLiteral("picRegisters"))->isVisible() && m_chkScan->isChecked())
        m_timer1->start();
}

void Form2::helpTopics() {
    if (m_chkScan->isChecked())
        m_timer1->start();
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("DK5510help.txt"));
    if (!m_prompt.openDocument(path))
        m_prompt.message(QStringLiteral("The help file could not be opened: ") + QDir::toNativeSeparators(path));
}

void Form2::helpAbout() {
    if (m_chkScan->isChecked())
        m_timer1->start();
    m_about.ShowModal();
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_client && event->type() == QEvent::MouseMove)
        formMouseMove();
    if (watched == m_lblScan && event->type() == QEvent::MouseButtonRelease) {
        m_chkScan->click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form2::closeEvent(QCloseEvent* event) {
    event->accept();
    EndProgram();
}

void Form2::EndProgram() {
    // The program ends, never with the programming pulse on. Inside an operation's wait or message
    // box the operation's stack is still live below us, so end the process at once instead of
    // returning into it with the windows gone.
    Communication::SwitchOffActivePulse();
    if (InsideOperation()) {
        m_exitNow();
        return;
    }
    m_about.hide();
    QApplication::quit();
}

} // namespace kv
