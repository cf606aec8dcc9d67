/*
 * Checks RealClock::WaitSeconds against wall time and the Qt event loop: a positive wait lasts at
 * least as long as asked and runs pending events meanwhile.
 */
#include "RealClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kv;

TEST(RealClock, WaitsAtLeastTheTimeAskedWhileEventsRun) {
    RealClock clock;
    int ran = 0;
    QTimer::singleShot(0, [&] { ++ran; });
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ++ran; }, Qt::QueuedConnection);

    QElapsedTimer t;
    t.start();
    clock.WaitSeconds(0.07);
    EXPECT_GE(t.nsecsElapsed(), 70'000'000);
    EXPECT_EQ(ran, 2);
}

// A zero or negative wait returns without running events.
TEST(RealClock, ZeroAndNegativeWaitsReturnAtOnceWithoutRunningEvents) {
    RealClock clock;
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    clock.WaitSeconds(0);
    clock.WaitSeconds(-1);
    EXPECT_FALSE(ran);
    // Processing events by hand shows the timer was queued all along.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}
