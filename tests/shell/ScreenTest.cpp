// The main window on a screen too small for it: it fits the screen's free area and its client
// area scrolls; on a screen with room it is as it always is. Run on two offscreen screens, a
// large one and a small one (two-screens.json).
#include "Harness.h"
#include "MainWindow.h"
#include "ScreenFit.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::testkit;

namespace {

// Moves the window as its user would, and lets the events run: the move, which changes the screen,
// then the window's placement on the new screen, then that placement's own move.
void moveTo(QWidget& window, QPoint at) {
    window.move(at);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace

TEST(FitToScreen, KeepsTheSizeWhereThereIsRoomElseFitsTheScreenAndScrolls) {
    const QSize wanted(800, 600);
    const int bar = 16;
    struct Case {
        const char* why;
        QSize available;
        QSize frame;
        bool scrolls;
    };
    const Case cases[] = {
        {"room to spare", {1920, 1040}, {800, 600}, false},
        {"just room", {800, 600}, {800, 600}, false},
        {"too low (twice the scale on 1920 x 1080): wider by the vertical bar", {960, 540}, {816, 540}, true},
        {"too low, no width for the bar: both bars", {800, 500}, {800, 500}, true},
        {"too low, less width than the bar: both bars", {810, 590}, {810, 590}, true},
        {"too narrow: higher by the horizontal bar", {700, 700}, {700, 616}, true},
        {"too narrow, less height than the bar: both bars", {700, 610}, {700, 610}, true},
        {"too small both ways", {640, 400}, {640, 400}, true},
    };
    const QMargins titleAndBorders(4, 28, 4, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ScreenFit fit = FitToScreen(c.available, wanted, titleAndBorders, bar);
        EXPECT_EQ(fit.frame, c.frame);
        EXPECT_EQ(fit.inner, c.frame - QSize(8, 32)); // what the frame leaves of it
        EXPECT_EQ(fit.scrolls, c.scrolls);
    }

    EXPECT_EQ(CentredIn(QRect(0, 24, 1920, 1056), QSize(800, 600)), QPoint(560, 252));
    EXPECT_EQ(CentredIn(QRect(1920, 30, 640, 370), QSize(640, 370)), QPoint(1920, 30));
    EXPECT_EQ(CentredIn(QRect(1920, 30, 640, 370), QSize(800, 600)), QPoint(1920, 30)); // never above or left
}

TEST(SmallScreen, TheWindowFitsItWithItsClientScrollingAndIsAsBeforeBackOnALargeOne) {
    QScreen *large = nullptr, *small = nullptr;
    for (QScreen* s : QGuiApplication::screens())
        (s->name() == QStringLiteral("small") ? small : large) = s;
    ASSERT_TRUE(large && small) << "needs the two offscreen screens of two-screens.json";

    Harness h;
    // The placement once shown, and the fit again for the frame the platform tells on the expose.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    MainWindow& w = h.window();
    ASSERT_EQ(w.screen(), large);
    QWidget* client = h.find(QStringLiteral("Form2Client"));
    EXPECT_EQ(w.centralWidget(), client);
    EXPECT_FALSE(h.findOptional(QStringLiteral("Form2Scroll")));
    EXPECT_EQ(w.frameGeometry().size(), QSize(800, 600));
    const QSize clientSize = client->size();

    moveTo(w, small->geometry().topLeft() + QPoint(10, 10));
    ASSERT_EQ(w.screen(), small);
    // Within the free area, centred (it fills it here), the menus and status bar around the
    // scrolling client, which keeps its size.
    EXPECT_EQ(w.frameGeometry(), small->availableGeometry());
    auto* scroll = h.find<QScrollArea>(QStringLiteral("Form2Scroll"));
    EXPECT_EQ(w.centralWidget(), scroll);
    EXPECT_EQ(scroll->widget(), client);
    EXPECT_EQ(client->size(), clientSize);
    EXPECT_TRUE(w.menuBar()->isVisible());
    EXPECT_TRUE(w.statusBar()->isVisible());
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
    // The pages still work in it.
    h.click(QStringLiteral("Command11")); // Read ID
    EXPECT_TRUE(h.prompt().texts().isEmpty()) << h.prompt().texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(h.find<QLabel>(QStringLiteral("lblRomId"))->text().isEmpty());

    moveTo(w, QPoint(100, 100));
    ASSERT_EQ(w.screen(), large);
    EXPECT_EQ(w.centralWidget(), client);
    EXPECT_FALSE(h.findOptional(QStringLiteral("Form2Scroll")));
    EXPECT_EQ(w.frameGeometry().size(), QSize(800, 600));
    EXPECT_EQ(client->size(), clientSize);
    EXPECT_TRUE(client->isVisible());
}
