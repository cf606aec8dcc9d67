/*
 * Builds the RAM panel: a grid of 3 rows and 17 columns whose two data rows hold bytes 0xE0..0xFF,
 * with Read and Write buttons, a hidden programming sign and an edit box that moves over a clicked
 * cell. The constructor places the widgets and names the cells. The header texts, the sizes and
 * the corner picture wait for the first show, which calls BuildRamGrid once. cellText and
 * setCellText reach a data cell from its address through dataItem, which uses the same arithmetic
 * that names the cells.
 */
#include "RamPage.h"

#include "AccessibleNames.h"
#include "GridCells.h"
#include "HexText.h"
#include "ImagePanelParts.h"
#include "Twips.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace kv {

using namespace images;

namespace {

constexpr int Rows = 3;
constexpr int Columns = 17;
constexpr int FirstDataColumn = 1;
constexpr int BytesPerRow = 16;
constexpr int GridHeight = 1170;
// This is 1320 twips, so the buttons and the sign sit 90 twips below the grid's bottom edge.
constexpr int ButtonTop = GridTop + GridHeight + 90;

// Row is address/16 - 13 and column is address%16 + 1. 0xE0 (224) gives row 14 - 13 = 1 and column
// 1, and 0xFF (255) gives row 2 and column 16. The address must lie in 0xE0..0xFF, because rows 1
// and 2 are the only data rows.
QTableWidgetItem* dataItem(const QTableWidget* grid, int address) {
    return grid->item(address / BytesPerRow - 13, address % BytesPerRow + FirstDataColumn);
}

} // namespace

RamPage::RamPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picRam"));
    // The panel is wide enough for the grid with a margin on each side, and tall enough for the
    // button row with Gap below it: 1320 + 405 + 120 = 1845 twips.
    resize(TwipsSize(Margin + GridWidth + Margin, ButtonTop + ButtonHeight + Gap));

    m_ramGrid = MakeGrid(QStringLiteral("gg"), Rows, Columns, this);
    m_ramGrid->setGeometry(TwipsRect(Margin, GridTop, GridWidth, GridHeight));
    connect(m_ramGrid, &QTableWidget::cellClicked, this, &RamPage::onCellClicked);

    const int right = Margin + GridWidth;
    m_writeRamButton = MakeButton(QStringLiteral("cmdWriteAllRam"), QStringLiteral("Write RAM"), this);
    m_writeRamButton->setGeometry(TwipsRect(right - ButtonWidth, ButtonTop, ButtonWidth, ButtonHeight));
    // The button stays off until enableWriteAll is called.
    m_writeRamButton->setEnabled(false);
    m_readRamButton = MakeButton(QStringLiteral("cmdReadRam"), QStringLiteral("Read RAM"), this);
    m_readRamButton->setGeometry(TwipsRect(right - 2 * ButtonWidth - Gap, ButtonTop, ButtonWidth, ButtonHeight));

    // The box's parent is the grid viewport, so the viewport coordinates that visualRect returns
    // place it over a cell with no conversion.
    m_cellEditBox = MakeEditBox(QStringLiteral("txtRamWrite"), m_ramGrid->viewport());
    NameGridCells(*m_ramGrid, [](int row, int column) {
        // This is the reverse of dataItem: row 1, column 1 gives 14 * 16 + 0 = 0xE0.
        return QStringLiteral("Address ") + Hex2((row + 13) * BytesPerRow + column - FirstDataColumn);
    });
    // A cell opened from the keyboard gets the same placement as a click, and the box is handed
    // back.
    OpenCellsFromKeys(*m_ramGrid, [this](int row, int column) {
        onCellClicked(row, column);
        return m_cellEditBox;
    });
    m_programmingSign = MakeProgrammingSign(QStringLiteral("txtProgRamSign"), QStringLiteral("Programming RAM"), this);
    m_programmingSign->setGeometry(TwipsRect(Margin, ButtonTop, 3000, ButtonHeight));
}

RamPage::~RamPage() = default;

void RamPage::showEvent(QShowEvent* event) {
    // Only the first show builds the grid; later shows skip this step.
    if (!m_gridBuilt)
        BuildRamGrid();
    QWidget::showEvent(event);
}

void RamPage::BuildRamGrid() {
    // The flag is set before the work, so a second show never rebuilds the grid.
    m_gridBuilt = true;
    QTableWidget* g = m_ramGrid;
    g->setRowCount(Rows);
    g->setColumnCount(Columns);
    g->setColumnWidth(0, Twips(990));
    for (int c = FirstDataColumn; c < Columns; ++c)
        g->setColumnWidth(c, Twips(550));
    g->setRowHeight(0, Twips(370));
    for (int r = 1; r < Rows; ++r)
        g->setRowHeight(r, Twips(339));

    StyleCells(g, FirstDataColumn);
    for (int c = FirstDataColumn; c < Columns; ++c)
        g->item(0, c)->setText(QString::number(c - FirstDataColumn, 16).toUpper());
    // Row labels give the high digit, so row 1, column 11 is address 0xEA.
    g->item(1, 0)->setText(QStringLiteral("E"));
    g->item(2, 0)->setText(QStringLiteral("F"));
    for (int r = 1; r < Rows; ++r)
        for (int c = FirstDataColumn; c < Columns; ++c)
            g->item(r, c)->setTextAlignment(Qt::AlignCenter);

    // The picture is two pixels smaller than the 990 x 370 twip corner cell, so it fits inside it.
    const QSize pictureSize(Twips(990) - 2, Twips(370) - 2);
    SetCellPicture(g, 0, 0,
                   MsnLsnPicture(pictureSize, g->font(), g->palette().color(QPalette::ButtonText), devicePixelRatioF()),
                   MsnLsnName());
}

QString RamPage::cellText(int address) const {
    return dataItem(m_ramGrid, address)->text();
}

void RamPage::setCellText(int address, const QString& text) {
    dataItem(m_ramGrid, address)->setText(text);
}

void RamPage::enableWriteAll() {
    m_writeRamButton->setEnabled(true);
}

void RamPage::onCellClicked(int row, int column) {
    // Any cell, header cells included. Nothing takes a typed value yet, so the box just stays.
    const QRect cell = m_ramGrid->visualRect(m_ramGrid->model()->index(row, column));
    const int inset = Twips(EditBoxInset);
    // The box is inset at the top-left only; the + 1 carries it out to the cell's far edges.
    m_cellEditBox->setGeometry(cell.left() + inset, cell.top() + inset, cell.width() - inset + 1,
                               cell.height() - inset + 1);
    // The box is cleared each time, so when it moves to a new cell it never shows the old text.
    m_cellEditBox->clear();
    m_cellEditBox->show();
    m_cellEditBox->raise();
    m_cellEditBox->setFocus();
}

} // namespace kv
