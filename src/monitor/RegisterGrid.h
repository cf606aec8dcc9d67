#pragma once

#include <QRect>

class QLabel;
class QTableWidget;
class QWidget;

namespace kv {

// The register view's grid g: row 0 the column headers, then the fourteen registers from 0x010F
// down to 0x0102 (Addr, Name, Description, Binary, Hex, Dec, Total Decimal, Clr).
namespace registergrid {

constexpr int Rows = 15;
constexpr int Columns = 8;
constexpr int ModeWoeRow = 11;
constexpr int ClrRow = 12;
constexpr int DescriptionColumn = 2;
constexpr int BinaryColumn = 3;
constexpr int HexColumn = 4;
constexpr int DecimalColumn = 5;
constexpr int TotalColumn = 6;
constexpr int ClearColumn = 7;
constexpr int RowHeight = 325; // twips

} // namespace registergrid

// The grid, made on parent: a small body font, and texts clipped rather than shortened to "...",
// for its narrow columns.
QTableWidget* MakeRegisterGrid(QWidget* parent);

// Sizes and places the grid and writes its fixed texts; the low-byte and CLR rows' "Total
// Decimal" cells show the dead-cell picture, also kept in deadCellPicture.
void LayOutRegisterGrid(QTableWidget& grid, QLabel& deadCellPicture);

// A cell of the grid in its parent's coordinates, where the controls over it go.
QRect RegisterCellRect(const QTableWidget& grid, int row, int column);

} // namespace kv
