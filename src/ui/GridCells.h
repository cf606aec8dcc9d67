#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>
#include <initializer_list>

class QLineEdit;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace kv {

// The memory grids of every page are QTableWidgets whose row 0 and first columns are ordinary
// cells drawn as fixed header cells; Qt's own header views are hidden, so (row, column) indexes
// are those of the cells as laid out. Merged cells are spans.

// A grid of rows x columns with an item in every cell, no scroll bars, not editable in place.
QTableWidget* MakeGrid(const QString& name, int rows, int columns, QWidget* parent);

void StyleAsHeader(QTableWidgetItem* item, const QTableWidget* grid);
void StyleAsData(QTableWidgetItem* item);

// Gives every cell an item, keeping texts: row 0 and the columns before firstDataColumn look like
// fixed header cells, the rest like data cells.
void StyleCells(QTableWidget* grid, int firstDataColumn);

// The edit box over a grid cell: a plain line edit drawn without Qt's frame margins, so it fits
// a cell's height. Starts hidden.
QLineEdit* MakeEditBox(const QString& name, QWidget* parent);

// Opens a grid's edit box from the keyboard as a click on the current cell does: F2 or Return
// opens it, a hexadecimal digit opens it and goes into it. open(row, column) is what a click does;
// it returns the box when it opened one, else null: a cell that takes no edit takes no key either,
// and refused(row, column), when given, says so.
void OpenCellsFromKeys(QTableWidget& grid, std::function<QLineEdit*(int row, int column)> open,
                       std::function<void(int row, int column)> refused = {});

// Of these grids only one shows a selection: a cell selected in one (clicked, reached with the
// arrow keys, its edit box opened) clears the others' selection.
void KeepOneSelection(std::initializer_list<QTableWidget*> grids);

// "msn" above a downward arrow, "lsn" and a rightward arrow: the row label is the address's
// most significant nibble, the column header its least significant one.
QPixmap MsnLsnPicture(QSize size, const QFont& baseFont, const QColor& ink, qreal ratio);

// What the msn/lsn picture says, for a screen reader.
QString MsnLsnName();

// Shows a picture centred in a cell; clicks on it still reach the grid. name is what a screen
// reader calls the cell (see NameGridCells).
void SetCellPicture(QTableWidget* grid, int row, int column, const QPixmap& picture);
void SetCellPicture(QTableWidget* grid, int row, int column, const QPixmap& picture, const QString& name);

} // namespace kv
