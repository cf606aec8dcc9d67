/*
 * Drives the main window through the harness: the engineering menu opens the SHA1/HMAC calculator,
 * its Quit button requests the program's exit once, and a later switch to page 3 leaves the AUTH
 * status line hidden while its picture shows.
 */
#include "Harness.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kv::testkit;

namespace {

TEST(AuthWindow, EngineeringMenuOpensTheCalculatorWhoseQuitEndsTheProgram) {
    Harness h({QByteArrayLiteral("[System]\nShow Hidden Pages=True\n"), std::nullopt, true});
    h.trigger(QStringLiteral("mnuSha1Calc"));
    QWidget* calc = h.find(QStringLiteral("SHA1Calc"));
    ASSERT_NE(calc, nullptr);
    EXPECT_TRUE(calc->isVisible());
    EXPECT_EQ(calc->windowTitle(), QStringLiteral("SHA1/HMAC"));
    // The harness counts exit requests rather than ending the process, so the test goes on after
    // Quit.
    h.click(QStringLiteral("cmdQuit"));
    EXPECT_EQ(h.exitNowCount(), 1);

    // The AUTH page's own result line is the one a page change hides.
    h.selectPage(3);
    EXPECT_FALSE(h.find(QStringLiteral("lblAuthStatus"))->isVisible());
    EXPECT_TRUE(h.find(QStringLiteral("picAuthentication"))->isVisible());
}

} // namespace
