#include "PageSet.h"

#include "AccessibleNames.h"
#include "AuthPage.h"
#include "DataLogCommands.h"
#include "DataLogPlotWindow.h"
#include "DataPage.h"
#include "EpromFileCommands.h"
#include "FlashPage.h"
#include "ImageFileCommands.h"
#include "KeyProgrammingPage.h"
#include "MainMenus.h"
#include "ProgramPage.h"
#include "Prompt.h"
#include "RamPage.h"
#include "RegisterScanSwitch.h"
#include "RegisterViewPage.h"
#include "RomCommandPage.h"
#include "SettingsFile.h"
#include "Sha1CalculatorWindow.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

namespace kv {

const QString PageSet::NoLogToPlot = QStringLiteral(
    "No data log is running, so there is nothing to plot yet. A log is started with File, \"Start Data Log\" (its "
    "registers and interval are chosen in Engineering, \"Logging Options...\"); the plot follows it as it "
    "runs.\n\nStart a data log now?");

PageSet::PageSet(Communication& comm, Prompt& prompt, MainMenus& menus, QWidget* area, QWidget* window,
                 std::function<void()> exitNow)
    : m_prompt(prompt), m_menus(menus), m_window(window), m_exitNow(std::move(exitNow)) {
    m_romCommand = new RomCommandPage(comm, prompt, area);
    m_data = new DataPage(comm, prompt, area);
    // The STATUS page is an empty panel but for its hidden "Read ROM" button.
    m_status = new QWidget(area);
    m_status->setObjectName(QStringLiteral("picStatus"));
    auto* command7 = new QPushButton(QStringLiteral("Command7"), m_status);
    command7->setObjectName(QStringLiteral("Command7"));
    command7->hide();
    m_auth = new AuthPage(comm, prompt, area);
    m_keyGeneration = new KeyProgrammingPage(comm, prompt, *m_auth, area);
    m_program = new ProgramPage(comm, prompt, *m_romCommand, area);
    m_registers = new RegisterViewPage(comm, area, area);
    m_ram = new RamPage(area);
    m_flash = new FlashPage(area);
    m_selector =
        new PageSelector(area, std::array<QWidget*, PanelCount>{m_romCommand, m_data, m_status, m_auth, m_keyGeneration,
                                                                m_program, m_registers, m_ram, m_flash});
    m_scan = new RegisterScanSwitch(*m_registers, area, window);

    // Between pages. The ROM CMD page's Application option and selected chip address every
    // other page's chip.
    const auto addressing = [this] { return m_romCommand->addressing(); };
    m_data->setAddressing(addressing);
    m_auth->setAddressing(addressing);
    m_keyGeneration->setAddressing(addressing);
    m_registers->setAddressing(addressing);
    connect(command7, &QPushButton::clicked, m_romCommand, &RomCommandPage::ReadRomId);
    // A message write whose first byte failed gives the DATA page's memory buttons back.
    connect(m_auth, &AuthPage::memoryButtonsReleased, m_data, &DataPage::releaseMemoryButtons);
    m_registers->setFedColumnBolder([this] { m_flash->BoldRegisterBits(FedRow); });
    connect(&m_data->status(), &OperationStatus::changed, this, &PageSet::operationStatus);
    connect(&m_romCommand->status(), &OperationStatus::changed, this, &PageSet::operationStatus);
    // The pages that program show which chip they reach.
    const auto showTarget = [this] {
        const Addressing chosen = m_romCommand->addressing();
        m_data->showTarget(chosen);
        m_program->showTarget(chosen);
    };
    connect(m_romCommand, &RomCommandPage::addressingChanged, this, showTarget);
    showTarget();

    // The page column.
    connect(m_selector, &PageSelector::pageClicked, this, &PageSet::selectPage);
    connect(m_selector, &PageSelector::pageChosenByKey, this, [this](int index) {
        m_scan->changePage([this, index] { m_selector->selectPage(index, PageSelector::FocusAfter::Label); });
    });
    connect(m_selector, &PageSelector::pageChanging, this, &PageSet::pageChanging);
    connect(m_selector, &PageSelector::pageShown, this, [this](QWidget* shown) {
        if (shown != m_registers)
            return;
        m_registers->setMetersVisible(true);
        m_scan->showSwitch();
    });
    connect(m_selector, &PageSelector::menusChosen, &m_menus, &MainMenus::applyPage);

    // The file commands, the data log and the menus.
    const MainMenus::FileItems& file = m_menus.file();
    m_epromFiles = std::make_unique<EpromFileCommands>(*m_data, comm, prompt);
    m_imageFiles = std::make_unique<ImageFileCommands>(*m_flash, *m_ram, prompt, [this] { m_scan->resume(); });
    DataLogCommands::Hooks logHooks;
    logHooks.romIdText = [this] { return m_romCommand->romIdText(); };
    logHooks.enableScanTimer = [this] { m_scan->resume(); };
    m_dataLog = new DataLogCommands(m_registers->state(), prompt, window, file.log, SettingsFileName, logHooks);
    connect(file.log, &QAction::triggered, m_dataLog, &DataLogCommands::onDataLogTriggered);
    connect(file.openOtp, &QAction::triggered, this, [this] { m_epromFiles->onOpenEpromFileTriggered(); });
    connect(file.saveOtp, &QAction::triggered, this, [this] { m_epromFiles->onSaveEpromFileTriggered(); });
    connect(file.openData, &QAction::triggered, this, [this] { m_epromFiles->onOpenDataFileTriggered(); });
    connect(file.saveData, &QAction::triggered, this, [this] { m_epromFiles->onSaveDataFileTriggered(); });
    connect(file.openFlash, &QAction::triggered, this, [this] { m_imageFiles->onOpenFlashFileTriggered(); });
    connect(file.saveFlash, &QAction::triggered, this, [this] { m_imageFiles->onSaveFlashFileAsTriggered(); });
    connect(file.openRam, &QAction::triggered, this, [this] { m_imageFiles->onOpenRamFileTriggered(); });
    connect(file.saveRam, &QAction::triggered, this, [this] { m_imageFiles->onSaveRamFileAsTriggered(); });
    connect(&m_menus, &MainMenus::menuOpening, m_scan, &RegisterScanSwitch::pause);
    connect(m_menus.sha1Calculator(), &QAction::triggered, this, &PageSet::showSha1Calculator);

    // The data log's plots: the Register View's "Plot" follows the running log, File, "Open Data
    // Log Plot..." shows a log file in a window of its own.
    connect(m_registers, &RegisterViewPage::plotRequested, this, &PageSet::showLivePlot);
    connect(file.openLogPlot, &QAction::triggered, this, &PageSet::openLogPlot);
    connect(m_dataLog, &DataLogCommands::logStarted, this, [this](const QString& path) {
        if (m_livePlot)
            followLog(path);
    });
    connect(m_dataLog, &DataLogCommands::sampleLogged, this, [this](const QByteArray& line) {
        if (m_livePlot)
            m_livePlot->addLine(line);
    });
    connect(m_dataLog, &DataLogCommands::logClosed, this, [this] {
        if (m_livePlot)
            m_livePlot->logClosed();
    });

    // Every control of every page, hidden ones too, with the name a screen reader gives it.
    NameControlsForScreenReaders(area);
}

PageSet::~PageSet() = default;

void PageSet::selectPage(int index) {
    m_scan->changePage([this, index] { m_selector->selectPage(index); });
}

void PageSet::showPanelAsPage(QWidget* panel) {
    m_selector->showPanelAsPage(panel);
}

void PageSet::pageChanging(QWidget* shown) {
    // Only the register view's own page scans; AUTH and KEY PGM may leave its panel standing.
    m_scan->setViewShown(shown == m_registers);
    m_auth->hideAuthStatus();
    if (shown != m_registers)
        m_scan->hideSwitch();
}

void PageSet::showHiddenPages() {
    m_selector->showHiddenLabels();
    m_program->setHiddenFramesVisible(true);
    m_menus.showHiddenPageItems();
    // The register view has its label in the page column too, and the item shows it as the label does.
    connect(m_menus.addEngineeringItem("mnuRegisterView", QStringLiteral("Register View")), &QAction::triggered, this,
            [this] { selectPage(RegistersPage); });
    connect(m_menus.addEngineeringItem("mnuLoggingOptions", QStringLiteral("Logging Options...")), &QAction::triggered,
            m_dataLog, &DataLogCommands::ShowLogOptions);
    // The RAM image has no page label; it shows like a page whose file items are the RAM ones.
    connect(m_menus.addEngineeringItem("mnuRamImage", QStringLiteral("RAM Image")), &QAction::triggered, this, [this] {
        m_scan->changePage([this] {
            showPanelAsPage(m_ram);
            // The empty STATUS panel covers the page area above the grid, as it does for the flash grid.
            m_status->show();
            m_menus.enableRamItemsOnly();
        });
    });
}

void PageSet::showLivePlot() {
    // With no log running and no log on show the plot would open empty: say how a log is started
    // and offer to start one, which the plot then follows; declined, the window waits for one.
    const bool logOnShow = m_livePlot && m_livePlot->isVisible() && !m_livePlot->path().isEmpty();
    if (!m_dataLog->logging() && !logOnShow &&
        m_prompt.message(NoLogToPlot, PromptIcon::Question, PromptButtons::YesNo) == PromptAnswer::Yes)
        m_dataLog->onDataLogTriggered();
    if (!m_livePlot) {
        m_livePlot = new DataLogPlotWindow(m_prompt, m_window);
        m_livePlot->setObjectName(QStringLiteral("frmLivePlot"));
        PlaceBeside(m_livePlot, m_window);
    }
    if (m_dataLog->logging()) {
        if (!m_livePlot->following() || m_livePlot->path() != m_dataLog->log().path())
            followLog(m_dataLog->log().path());
    } else if (!m_livePlot->isVisible()) {
        // Closed while no log ran: it opens on the wait for the next one, not on an old log.
        m_livePlot->waitForLog();
    }
    m_livePlot->show();
    m_livePlot->raise();
    m_livePlot->activateWindow();
}

void PageSet::followLog(const QString& path) {
    QString error;
    if (!m_livePlot->followLog(path, &error)) {
        m_livePlot->waitForLog();
        m_prompt.message(QStringLiteral("The data log %1 cannot be plotted: %2").arg(path, error), PromptIcon::Warning);
    }
}

void PageSet::openLogPlot() {
    FileDialogRequest request;
    request.title = QStringLiteral("Open Data Log Plot");
    request.filter = QStringLiteral("Datalog Files (*.LOG);;All Files (*)");
    const QString path = AskOpenFileName(m_prompt, request);
    if (path.isNull())
        return;
    auto* plot = new DataLogPlotWindow(m_prompt, m_window);
    plot->setAttribute(Qt::WA_DeleteOnClose);
    QString error;
    if (!plot->showFile(path, &error)) {
        delete plot;
        m_prompt.message(QStringLiteral("%1 cannot be plotted: %2").arg(path, error), PromptIcon::Warning);
        return;
    }
    PlaceBeside(plot, m_window);
    plot->show();
    plot->raise();
    plot->activateWindow();
}

void PageSet::showSha1Calculator() {
    if (!m_sha1Calc) {
        m_sha1Calc = new Sha1CalculatorWindow(m_prompt, m_window);
        m_sha1Calc->setExitNow([this] { m_exitNow(); });
        PlaceBeside(m_sha1Calc, m_window);
    }
    m_sha1Calc->show();
    m_sha1Calc->raise();
    m_sha1Calc->activateWindow();
}

} // namespace kv
