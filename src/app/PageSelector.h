#pragma once

#include "MainMenus.h"

#include <QObject>

#include <array>

class QPushButton;
class QWidget;

namespace kv {

class PageLabel;
class Shape;

// The page panels, in the order of the selection table.
enum class Panel { RomCommand, Data, Status, Auth, KeyGeneration, Program, Registers, Ram, Flash };
inline constexpr int PanelCount = 9;
// The labelled pages; label i shows panel i as its own.
inline constexpr int PageCount = 7;
// The register view's label, shown with the hidden pages.
inline constexpr int RegistersPage = 6;
// The page area starts here, right of the page column (twips).
inline constexpr int PanelLeft = 1670;

// One page of the page column: its label and shape, whether it shows in this release, which
// panels it shows and hides, what it does to the file menu and to the blockers behind the panels.
struct PageEntry {
    const char* text;
    int labelTop; // twips
    int shapeTop; // twips
    bool visible;
    std::array<Show, PanelCount> panels;
    PageMenus menus;
    Show blockers;
};

// The page column at the window's left: the page labels and their shapes, the blockers drawn
// behind the panels, the focus taker, and the panels they select.
class PageSelector final : public QObject {
    Q_OBJECT
public:
    static const std::array<PageEntry, PageCount>& Pages();

    // Places each panel at the left of the page area, opaque and hidden.
    PageSelector(QWidget* column, const std::array<QWidget*, PanelCount>& panels);

    QWidget* panel(Panel p) const { return m_panels[static_cast<int>(p)]; }
    const std::array<QWidget*, PanelCount>& panels() const { return m_panels; }

    // The start-up look: the blockers drawn borderless, the focus taker behind "ROM CMD", which
    // is selected; every panel sized to the page area and only ROM CMD's shown.
    void showStartPage(QSize area);
    // The hidden pages' labels, every label of the column moved up so that the seven of them and
    // the Scan switch under them fit.
    void showHiddenLabels();

    // Where the focus goes once a page shows: to the focus taker after a click, to the page's
    // label after a choice from the keyboard, so tabbing goes on from the page column.
    enum class FocusAfter { FocusTaker, Label };

    // Shows page index as a click on its label does (an index outside the column only moves the
    // focus). pageChanging comes first, menusChosen with the page's file menu.
    void selectPage(int index, FocusAfter focus = FocusAfter::FocusTaker);
    // The page whose label is selected; -1 for none (a page without a label shows).
    int selectedPage() const { return m_selected; }
    // The shown page step labels after from (down for 1, up for -1), round the column's ends;
    // from -1 the first (or last) shown page.
    int nextShownPage(int from, int step) const;
    // Shows a panel as a page: every other panel hidden, and the label whose own panel it is
    // selected (none for a page without a label).
    void showPanelAsPage(QWidget* shown);
    void resetLabelColors();

Q_SIGNALS:
    // A page label was clicked; the window decides when the page changes.
    void pageClicked(int index);
    // A page was chosen from the keyboard: Return or Space on its label, Ctrl+PgDown or Ctrl+PgUp.
    void pageChosenByKey(int index);
    // The page area is about to show shown: the chosen page's own panel, or the panel shown as
    // a page.
    void pageChanging(QWidget* shown);
    // The page is shown and its label selected; the focus goes where it goes next.
    void pageShown(QWidget* shown);
    void menusChosen(const PageMenus& menus);

private:
    void unselectShapes();
    void markSelected(int index);

    std::array<QWidget*, PanelCount> m_panels{};
    std::array<PageLabel*, PageCount> m_labels{};
    std::array<Shape*, PageCount> m_shapes{};
    std::array<Shape*, 3> m_blockers{};
    QPushButton* m_focusTaker = nullptr;
    int m_selected = 0;
};

} // namespace kv
