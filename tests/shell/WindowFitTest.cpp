// The windows on small and scaled screens, inside a window manager's frame: the main window with
// its menus and status bar whole on the screen, the other windows whole on it and beside the main
// one, dialogs over the window they belong to, status panels that elide. The offscreen platform
// draws no frame, so the tests give every window one (AssumeWindowFrame). Run on the screens of
// fit-screens.json, the first one (1024 x 600) the window starts on.
#include "BusTraceWindow.h"
#include "DataLog.h"
#include "ElidedLabel.h"
#include "Harness.h"
#include "MainWindow.h"
#include "MonitorState.h"
#include "PageSet.h"
#include "QtPrompt.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::testkit;

namespace {

// A title bar and borders as a window manager draws them.
const QMargins Frame(4, 28, 4, 4);

// Every window framed as by a window manager, for one test.
struct FramedWindows {
    explicit FramedWindows(QMargins frame = Frame) { AssumeWindowFrame(frame); }
    ~FramedWindows() { AssumeWindowFrame(std::nullopt); }
    FramedWindows(const FramedWindows&) = delete;
    FramedWindows& operator=(const FramedWindows&) = delete;
};

QScreen* screenNamed(const char* name) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == QLatin1String(name))
            return s;
    ADD_FAILURE() << "no screen " << name << ": needs the offscreen screens of fit-screens.json";
    return nullptr;
}

// Lets the queued placements run: the move, the change of screen, the fit, its own move.
void settle() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

void moveTo(QWidget& window, const QScreen* screen) {
    window.move(screen->availableGeometry().topLeft() + QPoint(10, 10));
    settle();
}

QRect globalRect(const QWidget* w) {
    return {w->mapToGlobal(QPoint(0, 0)), w->size()};
}

std::string text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

TEST(WindowFit, TheMainWindowFramedKeepsItsMenusAndStatusBarOnEveryScreen) {
    const FramedWindows framed;
    Harness h;
    settle();
    MainWindow& w = h.window();
    QWidget* client = h.find(QStringLiteral("Form2Client"));
    const QSize clientSize = client->size();
    const int bar = w.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    struct Case {
        const char* screen;
        QSize outer;  // the window, frame included
        bool scrolls; // its client area scrolls
    };
    // Twice the scale halves the screens' sizes in the window's pixels: 960 x 540 and 800 x 500.
    const Case cases[] = {
        {"1024x600", {800, 600}, false},
        {"1280x720", {800, 600}, false},
        {"1920x1080 at 2x", {800 + bar, 540}, true}, // wider by the vertical scroll bar
        {"1600x1000 at 2x", {800, 500}, true},
        {"1024x600", {800, 600}, false}, // and as before back on a screen with room
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const QScreen* screen = screenNamed(c.screen);
        ASSERT_TRUE(screen);
        if (w.screen() != screen)
            moveTo(w, screen);
        ASSERT_EQ(w.screen(), screen);
        const QRect available = screen->availableGeometry();
        const QRect outer = w.geometry().marginsAdded(Frame);
        EXPECT_EQ(outer.size(), c.outer);
        EXPECT_TRUE(available.contains(outer)) << text(outer) << " on " << text(available);
        EXPECT_TRUE(available.contains(globalRect(w.menuBar()))) << text(globalRect(w.menuBar()));
        EXPECT_TRUE(w.statusBar()->isVisible());
        EXPECT_TRUE(available.contains(globalRect(w.statusBar()))) << text(globalRect(w.statusBar()));
        EXPECT_EQ(w.statusBar()->geometry().bottom(), w.height() - 1); // nothing of it cut by the window
        EXPECT_EQ(h.findOptional(QStringLiteral("Form2Scroll")) != nullptr, c.scrolls);
        // The pages keep their size, scrolling or not.
        EXPECT_EQ(client->size(), clientSize);
    }
}

TEST(WindowFit, AFrameLargerThanGuessedIsFittedOnceTheWindowManagerTellsIt) {
    // Shown with a frame taken too small, as before the window manager has framed the window.
    std::optional<FramedWindows> framed(std::in_place, QMargins(0, 0, 0, 0));
    Harness h;
    settle();
    MainWindow& w = h.window();
    const QScreen* screen = screenNamed("1024x600");
    ASSERT_EQ(w.screen(), screen);
    EXPECT_EQ(w.size(), QSize(800, 600));

    // The frame it really has comes with the window manager's next move of the window.
    framed.emplace(QMargins(3, 40, 3, 3));
    w.move(w.pos() + QPoint(1, 0));
    settle();
    const QRect outer = w.geometry().marginsAdded(QMargins(3, 40, 3, 3));
    EXPECT_EQ(outer.size(), QSize(800, 600));
    EXPECT_TRUE(screen->availableGeometry().contains(outer)) << text(outer);
    EXPECT_TRUE(screen->availableGeometry().contains(globalRect(w.statusBar()))) << text(globalRect(w.statusBar()));
}

TEST(WindowPlacement, BesideTheOwnerWhereThereIsRoomElseMovingItOverElseNarrowerElseCoveringTheLeast) {
    const QRect screen(0, 0, 1920, 1080), small(0, 0, 1600, 1000);
    const QRect owner(560, 240, 800, 600), ownerOnSmall(400, 200, 800, 600); // centred
    struct Case {
        QRect available;
        QRect owner;
        QSize wanted;
        int narrowest;
        QRect window;
        QRect ownerMovedTo; // empty: the owner stays
    };
    const Case cases[] = {
        // At its right.
        {screen, owner, {500, 400}, 200, {1360, 240, 500, 400}, {}},
        // At its left when the right is short.
        {screen, owner.translated(500, 0), {500, 400}, 200, {560, 240, 500, 400}, {}},
        // Level with it, lifted to stay on the screen.
        {screen, owner.translated(0, 400), {500, 700}, 200, {1360, 380, 500, 700}, {}},
        // Below when neither side has room.
        {QRect(0, 0, 1000, 1080), QRect(100, 0, 800, 600), {700, 400}, 600, {100, 600, 700, 400}, {}},
        // The owner moved left as little as makes the room...
        {small, ownerOnSmall, {666, 500}, 300, {934, 200, 666, 500}, {134, 200, 800, 600}},
        // ... or right when that is less.
        {small, ownerOnSmall.translated(100, 0), {666, 500}, 300, {0, 200, 666, 500}, {666, 200, 800, 600}},
        // Narrower beside the owner moved to the nearer edge.
        {small, ownerOnSmall.translated(-100, 0), {900, 600}, 450, {800, 200, 800, 600}, {0, 200, 800, 600}},
        // No room: as narrow as it goes over the owner's far side.
        {QRect(0, 0, 1024, 600), QRect(112, 0, 800, 600), {700, 500}, 600, {424, 0, 600, 500}, {}},
        // Larger than the screen: no larger than it, and as narrow as it goes over the owner.
        {QRect(0, 0, 800, 500), QRect(0, 0, 800, 500), {900, 600}, 450, {350, 0, 450, 500}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.window));
        const Beside placed = BesideRect(c.available, c.owner, c.wanted, c.narrowest);
        EXPECT_EQ(placed.window, c.window);
        EXPECT_EQ(placed.owner, c.ownerMovedTo.isEmpty() ? c.owner : c.ownerMovedTo);
    }
    EXPECT_EQ(OverRect(screen, owner, QSize(400, 200)), QRect(760, 440, 400, 200));
    EXPECT_EQ(OverRect(screen, QRect(1600, 900, 300, 180), QSize(400, 300)), QRect(1520, 780, 400, 300));
}

TEST(WindowPlacement, EverySecondaryWindowOpensWholeOnTheScreenAndBesideTheMainOneWhereThereIsRoom) {
    const FramedWindows framed;
    for (const char* name : {"1600x1000", "1024x600"}) {
        SCOPED_TRACE(name);
        Harness h;
        settle();
        MainWindow& w = h.window();
        const QScreen* screen = screenNamed(name);
        ASSERT_TRUE(screen);
        if (w.screen() != screen)
            moveTo(w, screen);
        ASSERT_EQ(w.screen(), screen);
        const bool room = screen->availableGeometry().width() >= 1600; // for each beside the main one

        h.trigger(QStringLiteral("mnuBusTrace"));
        h.trigger(QStringLiteral("mnuHelpTopics"));
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("old.LOG"));
        const QString temperature = DataLog::Pad(QStringLiteral("TEMP"), 8) + QLatin1Char('\t');
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(DataLog::HeaderText(QDateTime(QDate(2024, 3, 5), QTime(10, 0)), QString(), temperature) +
                   DataLog::SampleLine(1, QStringLiteral("10:00:05"), 5, MonitorRegisters{}, temperature));
        file.close();
        h.prompt().queueFileName(log);
        h.trigger(QStringLiteral("mnuOpenLogPlot"));
        h.trigger(QStringLiteral("mnuSha1Calc"));
        ASSERT_TRUE(h.prompt().texts().isEmpty()) << h.prompt().texts().join(QLatin1Char('\n')).toStdString();
        settle();
        const QRect available = screen->availableGeometry();
        const QRect main = w.geometry().marginsAdded(Frame);
        for (const char* windowName : {"frmBusTrace", "frmHelp", "frmLogPlot", "SHA1Calc"}) {
            SCOPED_TRACE(windowName);
            QWidget* window = h.find(QString::fromLatin1(windowName));
            ASSERT_TRUE(window->isVisible());
            const QRect outer = window->geometry().marginsAdded(Frame);
            EXPECT_TRUE(available.contains(outer)) << text(outer) << " on " << text(available);
            if (room) {
                EXPECT_FALSE(outer.intersects(main)) << text(outer) << " over " << text(main);
            }
        }
    }
}

TEST(WindowPlacement, DialogsOpenOverTheWindowTheyBelongTo) {
    const FramedWindows framed;
    Harness h;
    settle();
    const QScreen* screen = screenNamed("1600x1000");
    ASSERT_TRUE(screen);
    moveTo(h.window(), screen);
    h.trigger(QStringLiteral("mnuBusTrace"));
    auto* trace = h.find<BusTraceWindow>(QStringLiteral("frmBusTrace"));

    // The trace window's own messages and dialogs belong to it.
    QWidget* owner = nullptr;
    h.prompt().onMessage = [&](const ScriptedPrompt::Message&) { owner = h.prompt().owner(); };
    h.click(QStringLiteral("cmdClearTrace"));
    h.click(QStringLiteral("cmdSave"));
    ASSERT_EQ(h.prompt().texts(), QStringList{QStringLiteral("There are no bus steps to save.")});
    EXPECT_EQ(owner, trace);
    EXPECT_EQ(h.prompt().owner(), nullptr); // the main window's again after

    // The toolkit's dialogs open over their owner, whole on the screen; without one, over the
    // prompt's window.
    QtPrompt prompt(&h.window());
    struct Seen {
        QWidget* parent = nullptr;
        QRect outer;
    };
    auto answer = [](Seen& seen) {
        QTimer::singleShot(0, [&seen] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = {dialog->parentWidget(), dialog->geometry().marginsAdded(Frame)};
            dialog->reject();
        });
    };
    FileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("Save Bus Trace");
    const struct {
        QWidget* owner;
        QWidget* over;
    } cases[] = {{trace, trace}, {nullptr, &h.window()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.over->objectName().toStdString());
        std::optional<PromptOwner> scope;
        if (c.owner)
            scope.emplace(prompt, c.owner);
        Seen file, box;
        answer(file);
        EXPECT_TRUE(prompt.fileName(request).isNull());
        answer(box);
        prompt.message(QStringLiteral("File Exists, Overwrite?"), PromptIcon::Warning, PromptButtons::YesNo,
                       QStringLiteral("Overwrite File"));
        const QRect over = c.over->geometry().marginsAdded(Frame);
        for (const Seen* seen : {&file, &box}) {
            EXPECT_EQ(seen->parent, c.over);
            EXPECT_TRUE(screen->availableGeometry().contains(seen->outer)) << text(seen->outer);
            EXPECT_TRUE(over.contains(seen->outer.center())) << text(seen->outer) << " over " << text(over);
        }
    }
}

TEST(StatusPanels, ALongTextEndsInAnEllipsisAndShowsWholeInTheTooltip) {
    Harness h;
    settle();
    MainWindow& w = h.window();
    auto* message = h.find<ElidedLabel>(QStringLiteral("stbMessage"));
    auto* adapter = h.find<ElidedLabel>(QStringLiteral("Panel(1)"));
    const QString longText = QStringLiteral("Opened fw.epr into the grid; nothing was programmed. Write the grid to "
                                            "program the chip, or read the chip to see what it holds now.");
    Q_EMIT w.pages().operationStatus(longText, false);
    settle();

    EXPECT_EQ(message->text(), longText);
    EXPECT_EQ(message->toolTip(), longText);
    const QString shown = message->shownText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(longText.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(message->fontMetrics().horizontalAdvance(shown), message->contentsRect().width());
    EXPECT_EQ(adapter->toolTip(), adapter->text());
    // Every panel stays in the status bar, the long one beside them taking what is left.
    for (const char* name : {"stbMessage", "Panel(1)", "Panel(2)", "Panel(3)"}) {
        QWidget* panel = h.find(QString::fromLatin1(name));
        EXPECT_TRUE(w.statusBar()->rect().contains(panel->geometry())) << name << " " << text(panel->geometry());
    }

    // A panel shows more of its text as it widens, all of it when there is room.
    ElidedLabel label;
    label.setFullText(longText);
    const int whole = label.fontMetrics().horizontalAdvance(longText);
    label.resize(whole / 2, label.sizeHint().height());
    const QString half = label.shownText();
    EXPECT_TRUE(half.endsWith(QStringLiteral("…")));
    label.resize(whole + label.contentsMargins().left() + label.contentsMargins().right() + 8,
                 label.sizeHint().height());
    EXPECT_EQ(label.shownText(), longText);
    EXPECT_LT(half.size(), longText.size());
}
