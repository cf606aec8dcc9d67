// Every way the program ends switches an active programming pulse off first: the exit is asked
// for at every bus step of a whole "Write", and at the moment the program would end the trace
// must never show the pulse on.
#include "Communication.h"
#include "DataPage.h"
#include "Harness.h"
#include "MainWindow.h"
#include "VirtualClock.h"

#include <QAbstractButton>
#include <QAction>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace kv;
using namespace kv::testkit;

namespace {

const QByteArray HiddenPages("[System]\nShow Hidden Pages=True\n");

bool pulseOn(const QStringList& lines) {
    return lines.lastIndexOf(QStringLiteral("pulse on")) > lines.lastIndexOf(QStringLiteral("pulse off"));
}

TEST(ProgramExit, EndingAtAnyBusStepOfWriteNeverLeavesThePulseOn) {
    struct Way {
        const char* what;
        std::function<void(Harness&)> request;
        bool atOnce; // ends inside the request; a signal ends at the next event processing
    };
    const Way ways[] = {
        {"main window closed",
         [](Harness& h) {
             h.window().show();
             h.window().close();
         },
         true},
        {"calculator QUIT", [](Harness& h) { h.click(QStringLiteral("cmdQuit")); }, true},
        {"terminal closed (SIGHUP)", [](Harness&) { std::raise(SIGHUP); }, false},
        {"SIGTERM", [](Harness&) { std::raise(SIGTERM); }, false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        Harness h({HiddenPages, BenchFile({MakeRomId(0x09, 7)}), true});
        h.trigger(QStringLiteral("mnuSha1Calc"));
        h.selectPage(1);
        auto& page = *h.find<DataPage>(QStringLiteral("pic2022"));
        for (int a = 0; a < 128; ++a)
            page.setCellText(a, QStringLiteral("%1").arg(a, 2, 16, QLatin1Char('0')));

        int exits = 0;
        int exitsWithPulseAsked = 0; // exits asked for while the pulse was on
        bool pulseWhenAsked = false;
        h.window().setExitNow([&] {
            ++exits;
            exitsWithPulseAsked += pulseWhenAsked;
            EXPECT_FALSE(pulseOn(h.trace().lines())) << "exit " << exits;
            EXPECT_FALSE(h.comm().ProgrammingPulseOn());
        });
        h.trace().clear();
        int requests = 0;
        bool inside = false;
        h.trace().setObserver([&](const QString&) {
            if (inside)
                return;
            inside = true;
            pulseWhenAsked = pulseOn(h.trace().lines());
            ++requests;
            way.request(h);
            inside = false;
        });
        h.click(QStringLiteral("cmdWriteMemory"));
        h.trace().setObserver(nullptr);
        QCoreApplication::processEvents();

        EXPECT_EQ(h.trace().lines().count(QStringLiteral("pulse on")), 16);
        EXPECT_GT(requests, 16 * 30);
        if (way.atOnce) {
            EXPECT_EQ(exits, requests);
            EXPECT_EQ(exitsWithPulseAsked, 16);
        } else {
            EXPECT_GT(exits, 16);
        }
        EXPECT_FALSE(pulseOn(h.trace().lines()));
    }
}

TEST(ProgramExit, EveryPulseWaitHoldsUserInputBack) {
    Harness h({QByteArray(), BenchFile({MakeRomId(0x09, 7)}), true});
    h.selectPage(1);
    auto& page = *h.find<DataPage>(QStringLiteral("pic2022"));
    for (int a = 0; a < 128; ++a)
        page.setCellText(a, QStringLiteral("00"));
    const int before = h.clock().inputHeldWaits();
    h.click(QStringLiteral("cmdWriteMemory"));
    EXPECT_TRUE(h.prompt().texts().isEmpty());
    EXPECT_EQ(h.clock().inputHeldWaits() - before, 16);
    // The other waits of the write keep the window working.
    EXPECT_GT(h.clock().waits().size(), 16u * 5);
}

} // namespace
