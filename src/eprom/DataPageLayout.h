#pragma once

#include <QColor>
#include <QString>

#include <array>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace kv {

// Where the bytes sit in the DATA page's grids. gEprom: row 0 the column headers, then two rows a
// page, a page-number column, a row-number (MSN) column and sixteen data columns (LSN). gStatus:
// row 0 the headers, then one row a status address with its byte in column 1.
namespace datagrid {

constexpr int EpromRows = 9;
constexpr int EpromColumns = 18;
constexpr int StatusRows = 9;
constexpr int StatusColumns = 3;
constexpr int FirstDataColumn = 2;
constexpr int StatusDataColumn = 1;
constexpr int BytesPerRow = 16;
constexpr int FirstHalfOnlyRow = 5;       // rows 5 to 8 lie outside a 512-bit part
constexpr int FirstReadOnlyStatusRow = 6; // addresses 05 to 07 are shown only

constexpr int DataAddress(int row, int column) {
    return (row - 1) * BytesPerRow + (column - FirstDataColumn);
}
constexpr int DataRow(int address) {
    return address / BytesPerRow + 1;
}
constexpr int DataColumn(int address) {
    return address % BytesPerRow + FirstDataColumn;
}
constexpr int StatusRow(int address) {
    return address + 1;
}
constexpr int StatusAddress(int row) {
    return row - 1;
}

} // namespace datagrid

// The red of the page being read and of the "Writing EEPROM" notice.
inline const QColor ReadingColour(255, 0, 0);

// The DATA page's controls, each named as the rest of the program finds it. The page wires them
// to its handlers.
struct DataPageControls {
    QTableWidget* epromGrid = nullptr;
    QTableWidget* statusGrid = nullptr;
    QPushButton* readMemoryButton = nullptr;
    QPushButton* writeMemoryButton = nullptr;
    QPushButton* readStatusButton = nullptr;
    QLabel* writingNotice = nullptr;
    // Which chip programming reaches, beside the title.
    QLabel* target = nullptr;
    // The edit boxes live on the grids' viewports, over the cell they edit.
    QLineEdit* epromEdit = nullptr;
    QLineEdit* statusEdit = nullptr;
    // The four "Page n" boxes, "Page 3" leftmost like the bits of status byte 00, then the two
    // hidden boxes that take no part in any operation.
    std::array<QAbstractButton*, 6> protectionBoxes{};

    // Kept but never shown; none reaches a chip.
    QTableWidget* eepromGrid = nullptr;
    QLineEdit* eepromEdit = nullptr;
    QPushButton* writeEepromButton = nullptr;
    QPushButton* readEepromButton = nullptr;
    // Command1 and Command5 lay the grids out again.
    QPushButton* rebuildEpromGrid = nullptr;
    QPushButton* rebuildStatusGrid = nullptr;
    QLabel* msnLsnPicture = nullptr;
};

// Makes and places the page's controls, visible ones first; the grids are laid out apart.
DataPageControls BuildDataPageControls(QWidget& page);

// Sizes, header texts, the page-number spans and the MSN/LSN picture (also kept in
// msnLsnPicture); data cells keep their texts.
void LayOutEpromGrid(QTableWidget& grid, QLabel& msnLsnPicture);
// Sizes, headers, addresses and descriptions; the byte cells keep their texts.
void LayOutStatusGrid(QTableWidget& grid);

// Why a cell takes no edit, and where the bytes are edited instead: what the status bar says
// when F2, Return or a hexadecimal digit is pressed on it.
QString EpromCellTakesNoEdit(int row, int column, bool fourPageMemory);
QString StatusCellTakesNoEdit(int row, int column);

} // namespace kv
