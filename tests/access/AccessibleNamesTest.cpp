#include "Harness.h"
#include "MainWindow.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLineEdit>
#include <QSet>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace kv::testkit;

namespace {

const QByteArray HiddenPagesShown = "[System]\nShow Hidden Pages=True\n";

// The roles a user acts on or reads a value from. Not counted: layout containers (panels, frames,
// grids and lists as wholes, whose cells and items are counted), static texts, pictures, scroll
// bars, menus and the window's own frame.
const QSet<QAccessible::Role> ControlRoles = {
    QAccessible::PushButton, QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::EditableText,
    QAccessible::ComboBox,   QAccessible::Cell,     QAccessible::PageTab,     QAccessible::ListItem,
    QAccessible::Slider,     QAccessible::SpinBox,
};

// Where the control sits, for the failure message: its object's name, or its parent's for a cell.
QString describe(QAccessibleInterface* iface, const QString& parentName) {
    QObject* o = iface->object();
    const QString name = o && !o->objectName().isEmpty() ? o->objectName() : QStringLiteral("(in %1)").arg(parentName);
    return QStringLiteral("%1 role %2").arg(name).arg(int(iface->role()), 0, 16);
}

void walk(QAccessibleInterface* iface, const QString& parentName, QStringList& nameless, int& controls) {
    if (!iface || !iface->isValid())
        return;
    if (ControlRoles.contains(iface->role())) {
        ++controls;
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            nameless << describe(iface, parentName);
    }
    const QString here =
        iface->object() && !iface->object()->objectName().isEmpty() ? iface->object()->objectName() : parentName;
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), here, nameless, controls);
}

} // namespace

// Every control of every page, the pages the settings can show included, reaches a screen reader
// with a name.
TEST(ScreenReader, EveryControlHasAName) {
    Harness h({HiddenPagesShown, BenchFile({MakeRomId(0x09, 1), MakeRomId(0x09, 2)}), true});
    // The flash and RAM grids build their cells when first shown.
    for (int page = 0; page < 6; ++page)
        h.selectPage(page);
    h.trigger(QStringLiteral("mnuRamImage"));

    QStringList nameless;
    int controls = 0;
    walk(QAccessible::queryAccessibleInterface(&h.window()), QString(), nameless, controls);
    EXPECT_GT(controls, 300); // the grids' cells are reached
    EXPECT_TRUE(nameless.isEmpty()) << nameless.join(QLatin1Char('\n')).toStdString();

    // The data log plot, a window of its own.
    h.trigger(QStringLiteral("mnuRegisterView"));
    h.prompt().queueAnswer(kv::PromptAnswer::No); // no data log started: the plot opens waiting for one
    h.click(QStringLiteral("cmdPlot"));
    QWidget* plot = h.find(QStringLiteral("frmLivePlot"));
    ASSERT_TRUE(plot->isVisible());
    controls = 0;
    walk(QAccessible::queryAccessibleInterface(plot), QString(), nameless, controls);
    EXPECT_GE(controls, 2); // its buttons
    EXPECT_TRUE(nameless.isEmpty()) << nameless.join(QLatin1Char('\n')).toStdString();

    // The bus trace, a window of its own, with the steps the start-up and a page change took.
    h.trigger(QStringLiteral("mnuBusTrace"));
    QWidget* trace = h.find(QStringLiteral("frmBusTrace"));
    ASSERT_TRUE(trace->isVisible());
    controls = 0;
    walk(QAccessible::queryAccessibleInterface(trace), QString(), nameless, controls);
    EXPECT_GE(controls, 5 + 4); // its box, its four buttons and the cells of a row of steps at least
    EXPECT_TRUE(nameless.isEmpty()) << nameless.join(QLatin1Char('\n')).toStdString();
}

namespace {

QAccessibleInterface* cell(QTableWidget* grid, int row, int column) {
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
    return table->tableInterface()->cellAt(row, column);
}

QString nameOf(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
}

} // namespace

// The names say what the window shows around each control: a cell its address and its value,
// a box its label or frame, a page label its caption as a page tab.
TEST(ScreenReader, NamesComeFromCaptionsFramesAndHeaders) {
    Harness h({HiddenPagesShown, BenchFile({MakeRomId(0x09, 1)}), true});
    h.selectPage(1);
    auto* eprom = h.find<QTableWidget>(QStringLiteral("gEprom"));
    auto* status = h.find<QTableWidget>(QStringLiteral("gStatus"));
    eprom->item(2, 15)->setText(QStringLiteral("C4")); // address 1D
    status->item(4, 1)->setText(QStringLiteral("FE"));

    const struct {
        QAccessibleInterface* control;
        QString name;
    } cases[] = {
        {cell(eprom, 2, 15), "Address 1D: C4"},
        {cell(eprom, 2, 14), "Address 1C"},
        {cell(eprom, 0, 15), "D"},                    // column header
        {cell(eprom, 0, 1), "Rows msn, columns lsn"}, // the picture
        {cell(status, 4, 1), "Status address 03: FE"},
        {cell(status, 4, 2), "Status address 03: " + status->item(4, 2)->text().simplified()}, // its description
        {QAccessible::queryAccessibleInterface(h.find(QStringLiteral("Text6"))), "Enter desired device's ID Rom"},
        {QAccessible::queryAccessibleInterface(h.find(QStringLiteral("Text5"))), "Search Rom"},
        {QAccessible::queryAccessibleInterface(h.find(QStringLiteral("Text7"))), "Family Code"},
        // Twenty boxes under one caption, told apart by their place.
        {QAccessible::queryAccessibleInterface(h.find(QStringLiteral("txtMessage(19)"))),
         "Message (160 bits), Address, 1 of 20"},
        {QAccessible::queryAccessibleInterface(h.find(QStringLiteral("txtPage(1)"))), "DATA"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.control, nullptr);
        EXPECT_EQ(c.control->text(QAccessible::Name), c.name);
    }

    // The page labels are page tabs, the shown page's selected.
    for (int page = 0; page < 6; ++page) {
        QAccessibleInterface* tab =
            QAccessible::queryAccessibleInterface(h.find(QStringLiteral("txtPage(%1)").arg(page)));
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->state().selected, page == 1) << page;
    }
    // Pressing a tab chooses its page.
    QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(h.find(QStringLiteral("txtPage(0)")));
    tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(h.find(QStringLiteral("picRomCommand"))->isVisible());
    EXPECT_EQ(nameOf(h.find(QStringLiteral("cmdSearchIdRom"))), QStringLiteral("Search ID"));
}
