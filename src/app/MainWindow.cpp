#include "MainWindow.h"

#include "AboutWindow.h"
#include "AdapterHost.h"
#include "Communication.h"
#include "DataPage.h"
#include "ElidedLabel.h"
#include "HelpFile.h"
#include "HelpWindow.h"
#include "MainMenus.h"
#include "PageSet.h"
#include "ProgramExit.h"
#include "Prompt.h"
#include "RegisterScanSwitch.h"
#include "RegisterViewPage.h"
#include "RomCommandPage.h"
#include "ScreenFit.h"
#include "SettingsFile.h"
#include "Twips.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace kv {

namespace {

// How long the status bar says how an operation ended well.
constexpr int ResultShownMs = 6000;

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
        p.fillRect(QRect(0, 0, Twips(PanelLeft) - 4, height()), g);
        p.setPen(QColor(0xB0, 0xB0, 0xB0));
        QFont f = font();
        f.setPointSize(9);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, Twips(900), Twips(PanelLeft) - 4, Twips(600)), Qt::AlignCenter, QStringLiteral("kv5510"));
    }
};

} // namespace

MainWindow::MainWindow(AdapterHost& adapters, Communication& comm, Prompt& prompt, AboutWindow& about, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      m_adapters(adapters), m_prompt(prompt), m_about(about) {
    setObjectName(QStringLiteral("Form2"));
    setWindowIcon(AppIcon());
    // Ends at once, in the middle of the operation, as closing the window promises.
    m_exitNow = [] { ExitNow(); };
    m_client = new ClientArea(this);
    m_client->setObjectName(QStringLiteral("Form2Client"));
    m_client->installEventFilter(this);
    setCentralWidget(m_client);
    m_helpFolder = QCoreApplication::applicationDirPath();

    m_menus = new MainMenus(menuBar());
    m_pages = std::make_unique<PageSet>(comm, prompt, *m_menus, m_client, this, [this] { m_exitNow(); });
    connect(m_menus->file().exit, &QAction::triggered, this, &QWidget::close);
    connect(m_menus->helpTopics(), &QAction::triggered, this, &MainWindow::helpTopics);
    connect(m_menus->helpAbout(), &QAction::triggered, this, &MainWindow::helpAbout);
    buildStatusBar();
    connect(m_pages.get(), &PageSet::operationStatus, this, &MainWindow::showOperationStatus);
}

// The pages go before the window's widgets, while what they refer to still stands.
MainWindow::~MainWindow() = default;

QTimer* MainWindow::timer1() const {
    return m_pages->scan().timer();
}

void MainWindow::buildStatusBar() {
    statusBar()->setObjectName(QStringLiteral("stbStatus"));
    statusBar()->setSizeGripEnabled(false);
    auto panelLabel = [this](int n) {
        auto* l = new ElidedLabel(statusBar());
        l->setObjectName(QStringLiteral("Panel(%1)").arg(n));
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setContentsMargins(4, 0, 4, 0);
        return l;
    };
    m_messagePanel = panelLabel(0);
    m_messagePanel->setObjectName(QStringLiteral("stbMessage"));
    m_messagePanel->setAccessibleName(QStringLiteral("Operation status"));
    m_messageTimer = new QTimer(this);
    m_messageTimer->setSingleShot(true);
    m_messageTimer->setInterval(ResultShownMs);
    connect(m_messageTimer, &QTimer::timeout, m_messagePanel, [this] { m_messagePanel->setFullText(QString()); });
    m_adapterPanel = panelLabel(1);
    // "Serial adapter /dev/…: Not answering": the adapter's state stays in sight.
    m_adapterPanel->setElideMode(Qt::ElideMiddle);
    m_datePanel = panelLabel(2);
    m_timePanel = panelLabel(3);
    m_datePanel->setAlignment(Qt::AlignCenter);
    m_timePanel->setAlignment(Qt::AlignCenter);
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(1000);
    connect(m_clockTimer, &QTimer::timeout, this, &MainWindow::updateClock);
}

bool MainWindow::Load() {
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

void MainWindow::loadSteps() {
    PageSet& pages = *m_pages;
    // The battery monitor's start values, before any page reads them.
    MonitorState& monitor = pages.registers()->state();
    monitor.FullCapacityMah = 1650;
    monitor.OperateCurrentMa = 400;
    monitor.LoggedRegisters.clear();
    // The settings first: the memory size decides the grids built below, and the (hidden)
    // memory-size items mirror it.
    m_settings = ReadWindowSettings(SettingsFileName);
    pages.data()->setFourPageMemory(m_settings.fourPageMemory);
    m_menus->showMemorySize(m_settings.fourPageMemory);
    // The adapter before the grids and the status bar, which show what it found; what it has to
    // say about its opening is told at once.
    if (!m_adapters.OpenFirstFreeDevice())
        m_prompt.message(QStringLiteral("USB Error. Insure USB cable is connected and Driver is working"));
    if (const QString notice = m_adapters.openNotice(); !notice.isEmpty())
        m_prompt.message(notice, PromptIcon::Warning);
    // The DATA page's grids, at the memory size the settings gave.
    pages.data()->BuildEpromGrid();
    pages.data()->BuildStatusGrid();
    pages.data()->UpdatingProtectionBoxes = false;
    // Only ROM CMD shows at first, so the other pages' menu items stay hidden.
    m_menus->hidePageFileItems();
    setWindowTitle(AppTitle);
    // The page column: "ROM CMD" selected and its panel the only one shown.
    pages.selector().showStartPage(QSize(Twips(WidthTwips), Twips(HeightTwips)));
    // The window keeps one size, centred on the screen.
    applyFixedSize();
    CenterForm(this);
    // The status bar: the adapter in use (so nobody mistakes simulated chips for real ones), the
    // date, the time.
    // The message panel and the adapter's share the first panel's width.
    statusBar()->addWidget(m_messagePanel, 1);
    statusBar()->addWidget(m_adapterPanel);
    statusBar()->addPermanentWidget(m_datePanel);
    statusBar()->addPermanentWidget(m_timePanel);
    m_messagePanel->setMinimumWidth(Twips(WidthTwips - 3500) / 2);
    m_datePanel->setFixedWidth(Twips(1500));
    m_timePanel->setFixedWidth(Twips(1500));
    updateClock();
    m_clockTimer->start();
    // Every start addresses chips with Skip ROM until the user chooses otherwise.
    pages.romCommand()->SelectSingleDevice();
    // The hidden pages only when the settings ask for them.
    if (m_settings.showHiddenPages)
        pages.showHiddenPages();
    m_about.hide();
}

void MainWindow::applyFixedSize() {
    // The outer size, frame and title bar included, is fixed. The window manager's frame is known
    // once the window is on the screen; until then it is guessed, and the window fits again when
    // the real one differs (refitFrame).
    const QMargins frame = WindowFrameMargins(this);
    m_fitFrame = frame;
    const QSize wanted(Twips(WidthTwips), Twips(HeightTwips));
    // A screen too small for it (a small display, a large scale factor) gets the window as large
    // as its free area allows, the client area scrolling inside; the menus and the status bar
    // stay in sight.
    const QScreen* on = screen();
    const ScreenFit fit = on ? FitToScreen(on->availableGeometry().size(), wanted, frame,
                                           style()->pixelMetric(QStyle::PM_ScrollBarExtent))
                             : ScreenFit{wanted, wanted.shrunkBy(frame), false};
    scrollClient(fit.scrolls, wanted.shrunkBy(frame));
    m_fixedClientSize = fit.inner;
    setFixedSize(m_fixedClientSize);
}

void MainWindow::refitFrame() {
    if (!isVisible() || !m_fitFrame || WindowFrameMargins(this) == *m_fitFrame)
        return;
    applyFixedSize();
    // Centred again for the frame it has once it first shows; later, a frame larger than before
    // only brings the window back into sight where it went off the screen.
    if (std::exchange(m_centreOnFrame, false))
        CenterForm(this);
    else if (const QScreen* on = screen())
        MoveOuterTo(this, KeptWithin(on->availableGeometry(), OuterGeometry(this)).topLeft());
}

void MainWindow::scrollClient(bool scrolls, QSize inner) {
    // The size the client has in a window that fits the screen: what is left under the menu bar
    // and above the status bar.
    const QSize client(inner.width(),
                       inner.height() - menuBar()->heightForWidth(inner.width()) - statusBar()->sizeHint().height());
    if (scrolls == (m_scroll != nullptr)) {
        if (scrolls) // the frame may have become known since
            m_client->setFixedSize(client);
        return;
    }
    // Moving the client drops the keyboard focus inside it; it goes back where it was.
    QWidget* focus = QApplication::focusWidget();
    if (focus && !m_client->isAncestorOf(focus))
        focus = nullptr;
    takeCentralWidget();
    if (scrolls) {
        m_scroll = new QScrollArea;
        m_scroll->setObjectName(QStringLiteral("Form2Scroll"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_client->setFixedSize(client);
        m_scroll->setWidget(m_client);
        setCentralWidget(m_scroll);
    } else {
        // A screen with room again: the window as it always is.
        m_scroll->takeWidget();
        delete m_scroll;
        m_scroll = nullptr;
        m_client->setMinimumSize(0, 0);
        m_client->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_client->setAutoFillBackground(false);
        setCentralWidget(m_client);
    }
    m_client->show();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void MainWindow::followScreen() {
    disconnect(m_screenArea);
    if (QScreen* on = screen())
        m_screenArea =
            connect(on, &QScreen::availableGeometryChanged, this, &MainWindow::fitScreen, Qt::QueuedConnection);
}

void MainWindow::fitScreen() {
    if (!isVisible())
        return;
    applyFixedSize();
    // Moved to another screen, or its free area changed: fit, and back into sight if it is not.
    if (const QScreen* on = screen(); on && !on->availableGeometry().contains(OuterGeometry(this)))
        CenterForm(this);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_screenWatched && windowHandle()) {
        m_screenWatched = true;
        // Once the move that changed the screen is over, so that the placement here is the last.
        connect(
            windowHandle(), &QWindow::screenChanged, this,
            [this] {
                followScreen();
                fitScreen();
            },
            Qt::QueuedConnection);
        followScreen();
        // The window manager's frame is known from the first expose, and may change after.
        windowHandle()->installEventFilter(this);
    }
    applyFixedSize();
    QTimer::singleShot(0, this, [this] {
        applyFixedSize();
        CenterForm(this);
    });
    m_centreOnFrame = true;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!m_fixedClientSize.isEmpty() && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) &&
        size() != m_fixedClientSize)
        resize(m_fixedClientSize);
}

void MainWindow::updateAdapterPanel() {
    m_adapterPanel->setFullText(m_adapters.description());
}

void MainWindow::showOperationStatus(const QString& text, bool result) {
    m_messagePanel->setFullText(text);
    if (result)
        m_messageTimer->start();
    else
        m_messageTimer->stop();
}

void MainWindow::updateClock() {
    // The adapter can change what it says about itself (a real adapter losing its programming
    // voltage), so the first panel follows it.
    updateAdapterPanel();
    const QLocale locale;
    m_datePanel->setFullText(locale.toString(QDate::currentDate(), QLocale::ShortFormat));
    m_timePanel->setFullText(locale.toString(QTime::currentTime(), QLocale::ShortFormat));
}

void MainWindow::txtPageClick(int index) {
    m_pages->selector().selectPage(index);
}

void MainWindow::helpTopics() {
    m_pages->scan().resume();
    const QString path = HelpFilePath(m_helpFolder);
    if (!m_help)
        m_help = new HelpWindow(this);
    if (!m_help->load(path)) {
        m_prompt.message(QStringLiteral("The help file could not be opened: ") + QDir::toNativeSeparators(path));
        return;
    }
    m_help->present();
}

void MainWindow::helpAbout() {
    m_pages->scan().resume();
    m_about.ShowModal();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && (event->type() == QEvent::Expose || event->type() == QEvent::Move))
        QMetaObject::invokeMethod(this, &MainWindow::refitFrame, Qt::QueuedConnection);
    if (watched == m_client && event->type() == QEvent::MouseMove) {
        m_pages->selector().resetLabelColors();
        if (m_pages->registers()->isVisible())
            m_pages->scan().resume();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    EndProgram();
}

void MainWindow::EndProgram() {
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
