/*
 * Builds the register view's table: one header row, then fourteen rows of fixed addresses, names
 * and descriptions, with column widths in twips and hatched pictures in the "Total Decimal" cells
 * that have no value of their own. MakeRegisterGrid creates the table. LayOutRegisterGrid then
 * sizes it, styles the cells and writes the fixed texts, in that order. RegisterCellRect gives a
 * cell's rectangle in the coordinates the grid itself is placed in.
 */
#include "RegisterGrid.h"

#include "ControlNames.h"
#include "GridCells.h"
#include "Twips.h"

#include <QLabel>
#include <QPainter>
#include <QTableWidget>

#include <array>

namespace kv {

namespace {

using namespace registergrid;

// One grid row's fixed texts, kept as Latin-1 literals.
struct RegisterRow {
    const char* address;
    const char* name;
    const char* description;
};

// Grid rows 1 to 14, high address first.
constexpr std::array<RegisterRow, Rows - 1> RegisterMap = {{
    {"0x010F", "DCRH", "DISCHARGE COUNT REGISTER  -  HIGH BYTE"},
    {"0x010E", "DCRL", "DISCHARGE COUNT REGISTER  -  LOW BYTE"},
    {"0x010D", "CCRH", "CHARGE COUNT REGISTER  -  HIGH BYTE"},
    {"0x010C", "CCRL", "CHARGE COUNT REGISTER  -  LOW BYTE"},
    {"0x010B", "SCRH", "SELF-DISCHARGE COUNT REGISTER  -  HIGH BYTE"},
    {"0x010A", "SCRL", "SELF-DISCHARGE COUNT REGISTER  -  LOW BYTE"},
    {"0x0109", "DTCH", "DISCHARGE TIMER COUNTER REGISTER  -  HIGH BYTE"},
    {"0x0108", "DTCL", "DISCHARGE TIMER COUNTER REGISTER  -  LOW BYTE"},
    {"0x0107", "CTCH", "CHARGE TIMER COUNTER REGISTER  -  HIGH BYTE"},
    {"0x0106", "CTCL", "CHARGE TIMER COUNTER REGISTER  -  LOW BYTE"},
    {"0x0105", "MODE/WOE", ""},
    {"0x0104", "CLR", ""},
    {"0x0103", "TEMPH", "TEMPERATURE  -  HIGH BYTE"},
    {"0x0102", "TEMPL", "TEMPERATURE  -  LOW BYTE"},
}};

// A column's header and its width in twips; the widths set both the columns and the grid's overall
// size.
struct ColumnDef {
    const char* header;
    int width;
};
constexpr std::array<ColumnDef, Columns> ColumnDefs = {{
    {"Addr", 700},
    {"Name", 1000},
    {"Description", 4700},
    {"Binary", 800},
    {"Hex", 550},
    {"Dec", 550},
    {"Total Decimal", 1100},
    {"Clr", 460},
}};

// In twips, like the column widths; the other rows use RowHeight.
constexpr int HeaderRowHeight = 600;

// The picture of a "Total Decimal" cell that has no value of its own: a light hatch.
QPixmap hatchedCellPicture(QSize size) {
    // A light grey ground with a darker diagonal hatch painted over it.
    QPixmap picture(size);
    picture.fill(QColor(0xD8, 0xD8, 0xD8));
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QBrush(QColor(0xA8, 0xA8, 0xA8), Qt::BDiagPattern));
    return picture;
}

void sizeAndPlace(QTableWidget& grid) {
    grid.setRowCount(Rows);
    grid.setColumnCount(Columns);
    grid.setRowHeight(0, Twips(HeaderRowHeight));
    for (int r = 1; r < Rows; ++r)
        grid.setRowHeight(r, Twips(RowHeight));
    // The pixel widths are summed after each is converted, so the total matches the columns
    // exactly rather than a single conversion of the summed twips.
    int width = 0;
    for (int c = 0; c < Columns; ++c) {
        grid.setColumnWidth(c, Twips(ColumnDefs[c].width));
        width += Twips(ColumnDefs[c].width);
    }
    const int height = Twips(HeaderRowHeight) + (Rows - 1) * Twips(RowHeight);
    // Two frame widths are added to each dimension so the frame fits around all the cells; the
    // grid's top left sits at 120, 60 twips in its parent.
    grid.setGeometry(Twips(120), Twips(60), width + 2 * grid.frameWidth(), height + 2 * grid.frameWidth());
}

void writeFixedTexts(QTableWidget& grid) {
    QFont headerFont = grid.font();
    headerFont.setPointSize(12);
    for (int c = 0; c < Columns; ++c) {
        // Every cell must already hold an item, because item() returns null for a cell that has
        // none.
        QTableWidgetItem* item = grid.item(0, c);
        item->setText(QString::fromLatin1(ColumnDefs[c].header));
        item->setFont(headerFont);
        item->setTextAlignment(Qt::AlignCenter);
    }
    // Row r shows RegisterMap[r - 1], because row 0 is the header; the address is 0x0110 - r, so
    // row 1 is 0x010F and row 14 is 0x0102.
    for (int r = 1; r < Rows; ++r) {
        const RegisterRow& row = RegisterMap[r - 1];
        grid.item(r, 0)->setText(QString::fromLatin1(row.address));
        grid.item(r, 0)->setTextAlignment(Qt::AlignCenter);
        grid.item(r, 1)->setText(QString::fromLatin1(row.name));
        grid.item(r, 1)->setTextAlignment(Qt::AlignCenter);
        grid.item(r, DescriptionColumn)->setText(QString::fromLatin1(row.description));
        // The MODE/WOE and CLR rows have empty descriptions and keep the cell's default alignment.
        if (r != ModeWoeRow && r != ClrRow)
            grid.item(r, DescriptionColumn)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid.item(r, BinaryColumn)->setTextAlignment(Qt::AlignCenter);
        grid.item(r, HexColumn)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid.item(r, DecimalColumn)->setTextAlignment(Qt::AlignCenter);
        grid.item(r, TotalColumn)->setTextAlignment(Qt::AlignCenter);
    }
}

} // namespace

QTableWidget* MakeRegisterGrid(QWidget* parent) {
    QTableWidget* grid = MakeGrid(QStringLiteral("g"), Rows, Columns, parent);
    // No selection and no eliding, with a 7-point font for every cell; the header row gets its own
    // 12-point font in writeFixedTexts.
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    QFont small = grid->font();
    small.setPointSizeF(7);
    grid->setFont(small);
    grid->setTextElideMode(Qt::ElideNone);
    grid->setFocusPolicy(Qt::StrongFocus);
    return grid;
}

void LayOutRegisterGrid(QTableWidget& grid, QLabel& deadCellPicture) {
    // Sizing comes first, so the row and column counts exist before the cells are styled and their
    // texts are written.
    sizeAndPlace(grid);
    StyleCells(&grid, DescriptionColumn);
    writeFixedTexts(grid);
    // Low bytes and CLR have no total of their own.
    const QPixmap dead = hatchedCellPicture(QSize(Twips(ColumnDefs[TotalColumn].width) - 1, Twips(RowHeight) - 1));
    deadCellPicture.setPixmap(dead);
    // Every even row gets the hatch: DCRL, CCRL, SCRL, DTCL, CTCL, CLR and TEMPL.
    for (int r = 2; r < Rows; r += 2)
        SetCellPicture(&grid, r, TotalColumn, dead);
}

QRect RegisterCellRect(const QTableWidget& grid, int row, int column) {
    // The viewport positions are measured inside the viewport, so the grid's own position and
    // frame are added to them; a scrolled table moves the rectangle with the scroll.
    const int frame = grid.frameWidth();
    return QRect(grid.x() + frame + grid.columnViewportPosition(column),
                 grid.y() + frame + grid.rowViewportPosition(row), grid.columnWidth(column), grid.rowHeight(row));
}

} // namespace kv
