#include "PageSelector.h"

#include "PageLabel.h"
#include "Shape.h"
#include "Twips.h"

#include <QKeySequence>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>

namespace kv {

namespace {

// Each panel's top in twips, in Panel order.
constexpr std::array<int, PanelCount> PanelTops = {510, 510, 510, 510, 510, 510, 2475, 2475, 2475};

const QColor LabelText = VbColor(0xE0E0E0);
const QColor LabelHot = VbColor(0x0000FF);
const QColor ShapeBorder = VbColor(0xC0C0C0);
const QColor ShapeSelected = VbColor(0x0000FF);
const QColor ShapeFill = VbColor(0x404040);

constexpr Show Y = Show::Yes, N = Show::No, K = Show::Keep;

// The column with the hidden pages' labels (twips): the first shape's top, one shape's top to the
// next, a label's top below its shape's.
constexpr int HiddenColumnTop = 2100;
constexpr int LabelPitch = 840;
constexpr int LabelInShape = 60;

void select(Shape* s, bool selected) {
    s->setBorderWidth(selected ? 4 : 1);
    s->setBorderColor(selected ? ShapeSelected : ShapeBorder);
}

void showOrHide(QWidget* w, Show show) {
    if (show != Show::Keep)
        w->setVisible(show == Show::Yes);
}

} // namespace

const std::array<PageEntry, PageCount>& PageSelector::Pages() {
    //                    panels: ROM CMD, DATA, STATUS, AUTH, KEY PGM, Program, Registers, RAM, Flash
    //                    menus: EPROM items, EEPROM items, flash items on, RAM items on
    static const std::array<PageEntry, PageCount> pages = {{
        {"ROM CMD", 2700, 2640, true, {Y, N, N, N, N, N, N, N, N}, {N, N, false, false}, K},
        {"DATA", 3540, 3480, true, {N, Y, N, N, N, N, N, N, N}, {Y, N, false, true}, K},
        {"STATUS", 4380, 4320, false, {N, N, Y, N, N, N, N, N, Y}, {N, N, true, false}, K},
        // AUTH and KEY PGM hide every other panel too: the flash panel STATUS shows (or the
        // register view, or Program) would otherwise lie over their controls.
        {"AUTH", 5220, 5160, false, {N, N, N, Y, N, N, N, N, N}, {N, N, false, false}, Y},
        {"KEY PGM", 6060, 6000, false, {N, N, N, N, Y, N, N, N, N}, {N, N, false, false}, N},
        {"Program", 6480, 6420, false, {N, N, K, K, K, Y, N, N, N}, {K, K, false, false}, K},
        // The register view; only the hidden pages' column shows it (showHiddenLabels places it).
        {"REGISTERS", 7200, 7140, false, {N, N, N, N, N, N, Y, N, N}, {N, N, false, false}, K},
    }};
    return pages;
}

PageSelector::PageSelector(QWidget* column, const std::array<QWidget*, PanelCount>& panels)
    : QObject(column), m_panels(panels) {
    for (int i = 0; i < int(m_blockers.size()); ++i) {
        // Drawn on the window itself, so the page panels cover them.
        auto* blocker = new Shape(Shape::Kind::Rectangle, column);
        blocker->setObjectName(QStringLiteral("shpBlocker(%1)").arg(i));
        blocker->setFillColor(VbColor(0xC0FFFF));
        blocker->setGeometry(TwipsRect(PanelLeft + 120 + i * 1500, 510 + 120, 1400, 400));
        blocker->hide();
        blocker->lower();
        m_blockers[i] = blocker;
    }
    for (int i = 0; i < PageCount; ++i) {
        const PageEntry& page = Pages()[i];
        auto* shape = new Shape(Shape::Kind::RoundedRectangle, column);
        shape->setObjectName(QStringLiteral("shpPage(%1)").arg(i));
        shape->setGeometry(TwipsRect(120, page.shapeTop, 1455, 495));
        shape->setFillColor(ShapeFill);
        shape->setBorderColor(ShapeBorder);
        shape->setBorderWidth(1);
        shape->setVisible(page.visible);
        m_shapes[i] = shape;

        auto* label = new PageLabel(i, QString::fromLatin1(page.text), column);
        // AUTH and REGISTERS are wider than the others' labels; their shapes hold them all the same.
        if (i == RegistersPage)
            label->setGeometry(TwipsRect(150, page.labelTop, 1395, 375));
        else
            label->setGeometry(TwipsRect(240, page.labelTop, i == 3 ? 1250 : 1215, 375));
        label->setVisible(page.visible);
        connect(label, &PageLabel::clicked, this, &PageSelector::pageClicked);
        connect(label, &PageLabel::chosenByKey, this, &PageSelector::pageChosenByKey);
        connect(label, &PageLabel::hovered, this, [this](int index) {
            resetLabelColors();
            m_labels[index]->setTextColor(LabelHot);
        });
        m_labels[i] = label;
    }
    m_focusTaker = new QPushButton(column);
    m_focusTaker->setObjectName(QStringLiteral("cmdFocus"));
    m_focusTaker->setFixedSize(6, 6);
    m_focusTaker->setFlat(true);
    // It only holds the focus after a click; Tab passes it by.
    m_focusTaker->setFocusPolicy(Qt::ClickFocus);
    m_focusTaker->setAccessibleName(QStringLiteral("Page column"));

    // Anywhere in the window, as a tabbed window moves between its tabs.
    const auto stepShortcut = [this, column](Qt::Key key, int step) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), column);
        connect(shortcut, &QShortcut::activated, this,
                [this, step] { Q_EMIT pageChosenByKey(nextShownPage(m_selected, step)); });
    };
    stepShortcut(Qt::Key_PageDown, 1);
    stepShortcut(Qt::Key_PageUp, -1);

    for (int p = 0; p < PanelCount; ++p) {
        QWidget* panel = m_panels[p];
        panel->move(Twips(PanelLeft), Twips(PanelTops[p]));
        // Panels are opaque: what the window draws beneath them (the blockers) stays hidden.
        panel->setAutoFillBackground(true);
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEA));
        panel->setPalette(pal);
        panel->hide();
    }
}

void PageSelector::showStartPage(QSize area) {
    for (Shape* s : m_blockers) {
        s->setBorderVisible(false);
        s->show();
    }
    m_focusTaker->move(Twips(360), Twips(2760));
    m_focusTaker->lower();
    select(m_shapes[0], true);
    markSelected(0);
    // Every panel fills the page area to the right of and below its corner.
    for (QWidget* p : m_panels) {
        p->resize(area.width() - p->x(), area.height() - p->y());
        p->hide();
    }
    panel(Panel::RomCommand)->show();
}

void PageSelector::showHiddenLabels() {
    // Seven labels, and the Scan switch under them, fill the column: it starts higher, at the same
    // pitch, and ROM CMD and DATA move up with the rest.
    for (int i = 0; i < PageCount; ++i) {
        const int shapeTop = HiddenColumnTop + i * LabelPitch;
        m_shapes[i]->move(Twips(120), Twips(shapeTop));
        m_labels[i]->move(m_labels[i]->x(), Twips(shapeTop + LabelInShape));
        m_labels[i]->show();
        m_shapes[i]->show();
    }
    // Still hidden behind ROM CMD, not in the gap below it where its focus frame would show.
    m_focusTaker->move(Twips(360), Twips(HiddenColumnTop + 120));
}

void PageSelector::resetLabelColors() {
    for (PageLabel* l : m_labels)
        l->setTextColor(LabelText);
}

void PageSelector::unselectShapes() {
    for (Shape* s : m_shapes)
        select(s, false);
}

int PageSelector::nextShownPage(int from, int step) const {
    int index = from < 0 ? (step > 0 ? PageCount - 1 : 0) : from;
    for (int tried = 0; tried < PageCount; ++tried) {
        index = (index + step + PageCount) % PageCount;
        if (!m_labels[index]->isHidden())
            return index;
    }
    return from;
}

void PageSelector::markSelected(int index) {
    m_selected = index;
    for (PageLabel* l : m_labels)
        l->setPageSelected(l->index() == index);
}

void PageSelector::selectPage(int index, FocusAfter focus) {
    if (index < 0 || index >= PageCount) {
        m_focusTaker->setFocus();
        return;
    }
    Q_EMIT pageChanging(m_panels[index]);
    unselectShapes();
    select(m_shapes[index], true);
    markSelected(index);
    const PageEntry& page = Pages()[index];
    for (int p = 0; p < PanelCount; ++p)
        showOrHide(m_panels[p], page.panels[p]);
    Q_EMIT menusChosen(page.menus);
    showOrHide(m_blockers[0], page.blockers);
    showOrHide(m_blockers[1], page.blockers);
    Q_EMIT pageShown(m_panels[index]);
    if (focus == FocusAfter::Label)
        m_labels[index]->setFocus(Qt::TabFocusReason);
    else
        m_focusTaker->setFocus();
}

void PageSelector::showPanelAsPage(QWidget* shown) {
    Q_EMIT pageChanging(shown);
    unselectShapes();
    // Label i's own panel is panel i.
    const auto own = std::find(m_panels.begin(), m_panels.begin() + PageCount, shown);
    const int label = own == m_panels.begin() + PageCount ? -1 : int(own - m_panels.begin());
    if (label >= 0)
        select(m_shapes[label], true);
    markSelected(label);
    for (QWidget* p : m_panels)
        p->setVisible(p == shown);
    Q_EMIT pageShown(shown);
    m_focusTaker->setFocus();
}

} // namespace kv
