// The user guide against the real window: it has an entry for every menu item a user can see
// (with the item's key on that line), every page label and every window the program opens, and
// its example bench loads as the chips it describes.
#include "Harness.h"
#include "Kv5510Device.h"
#include "Kv5520Device.h"
#include "MainMenus.h"
#include "MainWindow.h"
#include "RomId.h"
#include "SimBench.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kv;
using namespace kv::testkit;

namespace {

const QByteArray HiddenPagesShown = "[System]\nShow Hidden Pages=True\n";

QString withoutMnemonic(QString text) {
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// The guide as Help, Topics shows it.
QString guideOf(Harness& h) {
    h.trigger(QStringLiteral("mnuHelpTopics"));
    return h.find<QPlainTextEdit>(QStringLiteral("txtHelp"))->toPlainText();
}

// The guide's lines that are an entry for caption: the caption first on the line, then a blank,
// punctuation or the line's end, so a word met in some sentence does not count.
QStringList entriesFor(const QString& guide, const QString& caption) {
    QStringList entries;
    for (const QString& line : guide.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (text.startsWith(caption) && (text.size() == caption.size() || !text[caption.size()].isLetterOrNumber()))
            entries << text;
    }
    return entries;
}

std::vector<QLineEdit*> pageLabels(const Harness& h) {
    std::vector<QLineEdit*> labels;
    while (auto* label = h.findOptional<QLineEdit>(QStringLiteral("txtPage(%1)").arg(labels.size())))
        labels.push_back(label);
    return labels;
}

// A menu or menu item as a user sees it, and the page that was shown when it showed.
struct Item {
    QAction* action;
    QString caption;
    QString key; // the item's key, "" when it has none
    int page;
};

void collectItems(const QList<QAction*>& actions, int page, std::vector<Item>& items) {
    for (QAction* a : actions) {
        if (!a->isVisible() || a->isSeparator() || a->text().isEmpty())
            continue;
        const bool seen = std::any_of(items.begin(), items.end(), [a](const Item& i) { return i.action == a; });
        if (!seen)
            items.push_back({a, withoutMnemonic(a->text()), a->shortcut().toString(QKeySequence::PortableText), page});
        // A menu shown before may show other items with this page.
        if (QMenu* menu = a->menu())
            collectItems(menu->actions(), page, items);
    }
}

// Every menu and item a user can see: the menu bar walked with each labelled page shown.
std::vector<Item> shownMenuItems(Harness& h) {
    std::vector<Item> items;
    const std::vector<QLineEdit*> labels = pageLabels(h);
    for (int page = 0; page < int(labels.size()); ++page) {
        if (labels[page]->isHidden())
            continue;
        h.selectPage(page);
        collectItems(h.window().menuBar()->actions(), page, items);
    }
    return items;
}

// Every window the program can open, by its title: each item shown (Exit aside) chosen with its
// page, and the page buttons that open one. A modal window is noted and closed as it opens; file
// dialogs are the scripted prompt's, which cancels them.
QStringList openEveryWindow(Harness& h, const std::vector<Item>& items) {
    QStringList titles;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&titles] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        titles << modal->windowTitle();
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    closer.start();
    const QAction* exit = h.action(QStringLiteral("mnuFileExit"));
    for (const Item& item : items) {
        if (item.action->menu() || item.action == exit)
            continue;
        h.selectPage(item.page);
        item.action->trigger();
    }
    h.trigger(QStringLiteral("mnuRegisterView"));
    h.click(QStringLiteral("cmdPlot"));
    h.selectPage(2); // STATUS, with the flash grid
    h.click(QStringLiteral("cmdModifyFED"));
    closer.stop();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &h.window() && w->isVisible())
            titles << w->windowTitle();
    return titles;
}

// What the guide has no entry for: menus and items (or an item's key), page labels, windows.
QStringList missingFromGuide(const QString& guide, const std::vector<Item>& items,
                             const std::vector<QLineEdit*>& labels, const QStringList& windowTitles) {
    QStringList missing;
    for (const Item& item : items) {
        const QStringList entries = entriesFor(guide, item.caption);
        if (entries.isEmpty())
            missing << QStringLiteral("menu item ") + item.caption;
        else if (!item.key.isEmpty() && std::none_of(entries.begin(), entries.end(),
                                                     [&](const QString& entry) { return entry.contains(item.key); }))
            missing << QStringLiteral("the key %1 of menu item %2").arg(item.key, item.caption);
    }
    for (const QLineEdit* label : labels)
        if (!label->isHidden() && entriesFor(guide, label->text()).isEmpty())
            missing << QStringLiteral("page ") + label->text();
    for (const QString& title : windowTitles) {
        // "Bus Trace - kv5510 Evaluation Software": the window's own name comes first.
        const QString caption = title.section(QStringLiteral(" - "), 0, 0);
        if (entriesFor(guide, caption).isEmpty())
            missing << QStringLiteral("window ") + caption;
    }
    return missing;
}

} // namespace

TEST(UserGuide, HasAnEntryForEveryMenuItemWithItsKeyEveryPageAndEveryWindow) {
    Harness h({HiddenPagesShown, std::nullopt, true});
    const QString guide = guideOf(h);
    ASSERT_TRUE(guide.startsWith(QStringLiteral("kv5510 Evaluation Software - User Guide\n")));

    const std::vector<Item> items = shownMenuItems(h);
    const std::vector<QLineEdit*> labels = pageLabels(h);
    const QStringList windows = openEveryWindow(h, items);
    // The walk reached what the hidden pages add, and the windows behind menus and buttons alike.
    QStringList captions;
    for (const Item& item : items)
        captions << item.caption;
    for (const char* expected : {"Engineering", "Register View", "Open Data Log Plot...", "Bus Trace", "Topics"})
        EXPECT_TRUE(captions.contains(QLatin1String(expected))) << expected;
    EXPECT_TRUE(std::none_of(labels.begin(), labels.end(), [](const QLineEdit* l) { return l->isHidden(); }));
    for (const char* expected : {"About kv5510", "Logging Options", "Modify FED", "SHA1/HMAC", "Data Log Plot"})
        EXPECT_TRUE(windows.contains(QLatin1String(expected))) << windows.join(QLatin1Char('|')).toStdString();

    const QStringList missing = missingFromGuide(guide, items, labels, windows);
    EXPECT_TRUE(missing.isEmpty()) << "the guide has no entry for: "
                                   << missing.join(QStringLiteral("; ")).toStdString();
}

TEST(UserGuide, AMenuItemOrKeyTheGuideDoesNotNameIsReported) {
    Harness h({HiddenPagesShown, std::nullopt, true});
    const QString guide = guideOf(h);
    h.window().menus().addEngineeringItem("mnuCalibrate", QStringLiteral("&Calibrate Bench"));
    h.action(QStringLiteral("mnuRegisterView"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // "Calibrate" is in no entry of the guide, though "Bench" is everywhere.
    EXPECT_EQ(missingFromGuide(guide, shownMenuItems(h), pageLabels(h), {QStringLiteral("Bench Calibration - x")}),
              QStringList({QStringLiteral("the key Ctrl+R of menu item Register View"),
                           QStringLiteral("menu item Calibrate Bench"), QStringLiteral("window Bench Calibration")}));
}

TEST(UserGuide, ItsExampleBenchLoadsAsTheThreeChipsItDescribes) {
    QString bench;
    {
        Harness reader;
        // The indented block that starts with "[Bench]", up to the first line that is not in it.
        const QStringList lines = guideOf(reader).split(QLatin1Char('\n'));
        const QString indent(4, QLatin1Char(' '));
        qsizetype at = lines.indexOf(indent + QStringLiteral("[Bench]"));
        ASSERT_GE(at, 0) << "no example bench in the guide";
        for (; at < lines.size() && (lines[at].isEmpty() || lines[at].startsWith(indent)); ++at)
            bench += lines[at].mid(indent.size()) + QLatin1Char('\n');
    }
    Harness h({QByteArray(), bench.toUtf8(), true});
    EXPECT_TRUE(h.prompt().texts().isEmpty()) << h.prompt().texts().join(QLatin1Char('|')).toStdString();
    sim::SimBench* loaded = h.bench();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->loadMessage().isEmpty()) << loaded->loadMessage().toStdString();
    ASSERT_EQ(loaded->deviceCount(), 3);
    ASSERT_TRUE(loaded->deviceAs<sim::Kv5510Device>(0));
    const auto* protectedChip = loaded->deviceAs<sim::Kv5510Device>(1);
    ASSERT_TRUE(protectedChip);
    EXPECT_EQ(protectedChip->status()[0], 0xFE); // page 0 write-protected, as the example says
    ASSERT_TRUE(loaded->deviceAs<sim::Kv5520Device>(2));

    // Search ID lists the three, each ROM ID with its right CRC byte.
    h.click(QStringLiteral("cmdSearchIdRom"));
    EXPECT_TRUE(h.prompt().texts().isEmpty());
    const QString listed = h.find<QTextEdit>(QStringLiteral("Text5"))->toPlainText();
    static const QRegularExpression romId(QStringLiteral("(?:[0-9A-F]{2} ){7}[0-9A-F]{2}"));
    int found = 0;
    for (auto it = romId.globalMatch(listed); it.hasNext(); ++found) {
        const QString id = it.next().captured();
        QString error;
        EXPECT_TRUE(ParseRomId(id, &error)) << id.toStdString() << ": " << error.toStdString();
        EXPECT_TRUE(bench.contains(QStringLiteral("ROM ID=") + id)) << id.toStdString();
    }
    EXPECT_EQ(found, 3) << listed.toStdString();
}
