// Help, Topics: the guide in the program's own window, its find bar, and the message when the
// guide cannot be read.
#include "Harness.h"
#include "MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::testkit;

namespace {

const QString HelpTitle = QStringLiteral("DK5510help.txt - kv5510 Evaluation Software");

// Help, Topics, and the help window made the active one, as the desktop does on showing it, so
// its shortcuts reach it.
QWidget* openHelp(Harness& h) {
    // Opens the guide through the menu item's object name, the same path the Help, Topics menu
    // takes.
    h.trigger(QStringLiteral("mnuHelpTopics"));
    // Uses findOptional because a guide that cannot be read leaves no window. The helper returns
    // null or a hidden widget in that case and does not fail, so each caller decides what it
    // expects.
    QWidget* help = h.findOptional(QStringLiteral("frmHelp"));
    if (help && help->isVisible()) {
        QApplication::setActiveWindow(help);
        // Lets the activation be delivered before the caller sends keys, so Escape, Ctrl+W and
        // Ctrl+F reach the help window and not the main one.
        QApplication::processEvents();
    }
    return help;
}

} // namespace

TEST(HelpTopics, ShowsTheGuideInOneWindowOfItsOwnThatEscapeAndCtrlWClose) {
    Harness h;
    QWidget* help = openHelp(h);
    ASSERT_TRUE(help);
    // On failure, prints every prompt text joined by '|' so an unexpected message shows in the
    // test output.
    EXPECT_TRUE(h.prompt().texts().isEmpty()) << h.prompt().texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->windowTitle(), HelpTitle);
    auto* text = h.find<QPlainTextEdit>(QStringLiteral("txtHelp"));
    EXPECT_TRUE(text->isReadOnly());
    // No help folder is set here, so the window shows the program's own guide, which must begin
    // with this heading line.
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("kv5510 Evaluation Software - User Guide\n")));
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("ROM CMD page")));
    // The window, its text and its find field each need an accessible name.
    for (const char* name : {"frmHelp", "txtHelp", "txtHelpFind"})
        EXPECT_FALSE(h.find(QString::fromLatin1(name))->accessibleName().isEmpty()) << name;

    struct Close {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Escape is tried first, then Ctrl+W, each on the window that the previous round reopened.
    for (const Close& close : {Close{Qt::Key_Escape, Qt::NoModifier}, Close{Qt::Key_W, Qt::ControlModifier}}) {
        SCOPED_TRACE(close.key);
        h.key(QStringLiteral("txtHelp"), close.key, close.modifiers);
        EXPECT_FALSE(help->isVisible());
        // Again: the same window, shown again, one of it.
        EXPECT_EQ(openHelp(h), help);
        EXPECT_TRUE(help->isVisible());
        // The help window is found among the main window's children. A count of one shows that
        // reopening reuses the widget and never adds a second one.
        EXPECT_EQ(h.window().findChildren<QWidget*>(QStringLiteral("frmHelp")).size(), 1);
    }
    // Closing and reopening must raise no message at all.
    EXPECT_TRUE(h.prompt().texts().isEmpty());
}

TEST(HelpTopics, FindBarFindsSelectsGoesRoundAndSaysWhenThereIsNoMatch) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        // The guide is written in its own scope so QFile closes and flushes it before the help
        // window reads it.
        QFile guide(folder.filePath(QStringLiteral("DK5510help.txt")));
        ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
        // Offsets of "beta": 6, 17, 22 ("BETA": the search ignores case).
        guide.write("alpha beta\ngamma beta BETA delta\n");
    }
    Harness h;
    // The folder is set before the guide is opened, so the window reads this small file with known
    // offsets.
    h.window().setHelpFolder(folder.path());
    ASSERT_TRUE(openHelp(h));
    auto* text = h.find<QPlainTextEdit>(QStringLiteral("txtHelp"));
    QWidget* bar = h.find(QStringLiteral("fraHelpFind"));
    auto* status = h.find<QLabel>(QStringLiteral("lblHelpFindStatus"));
    // The find bar stays hidden until Ctrl+F.
    EXPECT_FALSE(bar->isVisible());

    h.key(QStringLiteral("txtHelp"), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    // Ctrl+F also moves focus into the find field, so the typing below goes there.
    EXPECT_EQ(QApplication::focusWidget(), h.find(QStringLiteral("txtHelpFind")));
    h.type(QStringLiteral("txtHelpFind"), QStringLiteral("beta")); // found as it is typed
    EXPECT_EQ(text->textCursor().selectedText(), QStringLiteral("beta"));
    EXPECT_EQ(text->textCursor().selectionStart(), 6);

    struct Step {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int selected; // where the selection starts after it
        const char* status;
    };
    // Each step starts from the selection the previous step left, beginning at 6. Return gives 17
    // and F3 gives 22. F3 at the last match wraps to 6 with "From the top". Shift+F3 at the first
    // match wraps to 22 with "From the end", and Shift+F3 then steps back to 17. Steps that do not
    // wrap leave the status empty.
    const Step steps[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, 17, ""},
        {"F3", Qt::Key_F3, Qt::NoModifier, 22, ""},
        {"F3 past the last", Qt::Key_F3, Qt::NoModifier, 6, "From the top"},
        {"Shift+F3 before the first", Qt::Key_F3, Qt::ShiftModifier, 22, "From the end"},
        {"Shift+F3", Qt::Key_F3, Qt::ShiftModifier, 17, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        h.key(QStringLiteral("txtHelpFind"), step.key, step.modifiers);
        EXPECT_EQ(text->textCursor().selectionStart(), step.selected);
        // The selection is compared in lower case because the match at 22 is "BETA".
        EXPECT_EQ(text->textCursor().selectedText().toLower(), QStringLiteral("beta"));
        EXPECT_EQ(status->text().toStdString(), step.status);
    }

    h.type(QStringLiteral("txtHelpFind"), QStringLiteral("zeta"));
    EXPECT_EQ(status->text().toStdString(), "Not found");
    // When nothing matches, the selection is cleared and not left on an earlier partial match.
    EXPECT_FALSE(text->textCursor().hasSelection()); // not the "e" its first letters matched
    h.key(QStringLiteral("txtHelpFind"), Qt::Key_Return);
    // Return with no match repeats "Not found" and does not move the cursor.
    EXPECT_EQ(status->text().toStdString(), "Not found");

    // Escape closes the bar first, the window only then.
    h.key(QStringLiteral("txtHelpFind"), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(h.find(QStringLiteral("frmHelp"))->isVisible());
    // With the bar already closed, the next Escape closes the whole window.
    h.key(QStringLiteral("txtHelp"), Qt::Key_Escape);
    EXPECT_FALSE(h.find(QStringLiteral("frmHelp"))->isVisible());
}

// Covers two unreadable cases, a missing file and a directory with the file's name. Each must give
// one message naming the path and must leave no visible window.
TEST(HelpTopics, AGuideThatCannotBeReadGivesTheMessageAndNoWindow) {
    // Nothing there, and a folder where the file should be.
    for (const bool folderInItsPlace : {false, true}) {
        SCOPED_TRACE(folderInItsPlace);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // The message shows this path with the platform's native separators, as compared below.
        const QString path = folder.filePath(QStringLiteral("DK5510help.txt"));
        if (folderInItsPlace)
            ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("DK5510help.txt")));
        Harness h;
        h.window().setHelpFolder(folder.path());
        // The menu item is triggered directly, not through openHelp, because no window should come
        // up to activate.
        h.trigger(QStringLiteral("mnuHelpTopics"));
        EXPECT_EQ(h.prompt().texts(),
                  QStringList{QStringLiteral("The help file could not be opened: ") + QDir::toNativeSeparators(path)});
        QWidget* help = h.findOptional(QStringLiteral("frmHelp"));
        // Passes whether no window was ever made or one exists but stays hidden.
        EXPECT_FALSE(help && help->isVisible());
    }
}
