/*
 * Shows the flash image in a 15 by 19 grid: row 0 holds headers and rows 1..14 hold 16 bytes each,
 * 224 in all, with a page number and a FED cell in columns 0 and 1 spanning each page's two rows
 * and the row's high address nibble in column 2. The constructor creates the grid, a hint label,
 * the Modify FED, Read Flash and Write Flash buttons, an edit box and a programming sign, while
 * the grid's fixed texts, sizes and spans are laid out by BuildFlashGrid on first show. Cell texts
 * are read and written by address through dataItem. Modify FED opens a FedDialog built from
 * m_fedByte, and BoldRegisterBits reacts only to FedRow.
 */
#include "FlashPage.h"

#include "AccessibleNames.h"
#include "FedByte.h"
#include "FedDialog.h"
#include "GridCells.h"
#include "HexText.h"
#include "ImagePanelParts.h"
#include "Twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace kv {

using namespace images;

namespace {

constexpr int Rows = 15;
constexpr int Columns = 19;
constexpr int PageColumn = 0;
constexpr int FedColumn = 1;
constexpr int NibbleColumn = 2;
constexpr int FirstDataColumn = 3;
constexpr int BytesPerRow = 16;
constexpr int Pages = 7;
constexpr int GridHeight = 4670;
// The hint and the button row share this top, 90 twips below the grid.
constexpr int HintTop = GridTop + GridHeight + 90;

// Example: address 0x25 = 37 gives row 37 / 16 + 1 = 3 and column 37 % 16 + 3 = 8; callers keep
// the address within 0..0xDF so the row stays within 1..14.
QTableWidgetItem* dataItem(const QTableWidget* grid, int address) {
    return grid->item(address / BytesPerRow + 1, address % BytesPerRow + FirstDataColumn);
}

} // namespace

FlashPage::FlashPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picFlash"));
    resize(TwipsSize(Margin + GridWidth + Margin, HintTop + ButtonHeight + Gap));

    m_flashGrid = MakeGrid(QStringLiteral("ggg"), Rows, Columns, this);
    m_flashGrid->setGeometry(TwipsRect(Margin, GridTop, GridWidth, GridHeight));

    m_hint = new QLabel(QStringLiteral("Click above to read a single page"), this);
    QFont hintFont(QStringLiteral("Arial"));
    hintFont.setPointSizeF(6.75);
    m_hint->setFont(hintFont);
    QPalette grey = m_hint->palette();
    grey.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    m_hint->setPalette(grey);
    m_hint->setGeometry(TwipsRect(Margin, HintTop, 4000, 240));

    const int right = Margin + GridWidth;
    m_writeFlashButton = MakeButton(QStringLiteral("cmdWriteAllFlash"), QStringLiteral("Write Flash"), this);
    // Buttons are right-aligned in one row: Write Flash at the grid's right edge, Read Flash one
    // button and gap to its left, Modify FED one more to the left.
    m_writeFlashButton->setGeometry(TwipsRect(right - ButtonWidth, HintTop, ButtonWidth, ButtonHeight));
    // Stays off until enableWriteAll, which the file commands call once the grid holds an image.
    m_writeFlashButton->setEnabled(false);
    m_readFlashButton = MakeButton(QStringLiteral("cmdReadFlash"), QStringLiteral("Read Flash"), this);
    m_readFlashButton->setGeometry(TwipsRect(right - 2 * ButtonWidth - Gap, HintTop, ButtonWidth, ButtonHeight));
    m_modifyFedButton = MakeButton(QStringLiteral("cmdModifyFED"), QStringLiteral("Modify FED"), this);
    m_modifyFedButton->setGeometry(TwipsRect(right - 3 * ButtonWidth - 2 * Gap, HintTop, ButtonWidth, ButtonHeight));
    connect(m_modifyFedButton, &QPushButton::clicked, this, &FlashPage::onModifyFedClicked);

    // A viewport child, so it can be placed over a data cell in the grid's own coordinates.
    m_cellEditBox = MakeEditBox(QStringLiteral("txtFlashWrite"), m_flashGrid->viewport());
    // Names each data cell by its address: row 2, column 5 gives (2 - 1) * 16 + 5 - 3 = 18,
    // formatted by Hex2.
    NameGridCells(*m_flashGrid, [](int row, int column) {
        return QStringLiteral("Address ") + Hex2((row - 1) * BytesPerRow + column - FirstDataColumn);
    });
    m_programmingSign =
        MakeProgrammingSign(QStringLiteral("txtProgFlashSign"), QStringLiteral("Programming Flash"), this);
    // A 3000 by 480 twip sign centred on the grid's middle.
    m_programmingSign->setGeometry(TwipsRect(Margin + GridWidth / 2 - 1500, GridTop + GridHeight / 2 - 240, 3000, 480));
}

FlashPage::~FlashPage() = default;

void FlashPage::showEvent(QShowEvent* event) {
    // Built once: BuildFlashGrid sets m_gridBuilt itself, so an earlier direct call also stops
    // this one.
    if (!m_gridBuilt)
        BuildFlashGrid();
    QWidget::showEvent(event);
}

void FlashPage::BuildFlashGrid() {
    // Set first, so the flag holds even if BuildFlashGrid is called before the first show.
    m_gridBuilt = true;
    QTableWidget* g = m_flashGrid;
    g->setRowCount(Rows);
    g->setColumnCount(Columns);
    g->setColumnWidth(PageColumn, Twips(950));
    g->setColumnWidth(FedColumn, Twips(500));
    g->setColumnWidth(NibbleColumn, Twips(990));
    for (int c = FirstDataColumn; c < Columns; ++c)
        g->setColumnWidth(c, Twips(460));
    // The header row is taller (370) than the data rows (300) to hold the MSN/LSN picture in the
    // nibble column.
    g->setRowHeight(0, Twips(370));
    for (int r = 1; r < Rows; ++r)
        g->setRowHeight(r, Twips(300));

    StyleCells(g, FirstDataColumn);
    g->item(0, PageColumn)->setText(QStringLiteral("Page"));
    g->item(0, FedColumn)->setText(QStringLiteral("FED"));
    for (int c = FirstDataColumn; c < Columns; ++c)
        g->item(0, c)->setText(QString::number(c - FirstDataColumn, 16).toUpper());
    for (int r = 1; r < Rows; ++r) {
        // Two rows per page: rows 1 and 2 are page 0, rows 13 and 14 are page 6.
        const int page = (r - 1) / 2;
        g->item(r, PageColumn)->setText(QString::number(page));
        // Spaces, one more per page, so no two pages' FED cells hold the same text.
        QTableWidgetItem* fed = g->item(r, FedColumn);
        // Page 0 gets one space and page 6 seven.
        fed->setText(QString(page + 1, QLatin1Char(' ')));
        fed->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The row's high nibble: row 1 shows "0" and row 14 shows "D", the row of 0xD0..0xDF.
        g->item(r, NibbleColumn)->setText(QString::number(r - 1, 16).toUpper());
        for (int c = FirstDataColumn; c < Columns; ++c)
            g->item(r, c)->setTextAlignment(Qt::AlignCenter);
    }
    // Each page's number and FED cell show once across its two rows.
    g->clearSpans();
    for (int page = 0; page < Pages; ++page) {
        // Page p spans rows 2p + 1 and 2p + 2, matching the page numbers set above.
        g->setSpan(2 * page + 1, PageColumn, 2, 1);
        g->setSpan(2 * page + 1, FedColumn, 2, 1);
    }

    // Two pixels smaller than the 990 by 370 twip header cell it goes into.
    const QSize pictureSize(Twips(990) - 2, Twips(370) - 2);
    SetCellPicture(g, 0, NibbleColumn,
                   MsnLsnPicture(pictureSize, g->font(), g->palette().color(QPalette::ButtonText), devicePixelRatioF()),
                   MsnLsnName());
}

QString FlashPage::cellText(int address) const {
    return dataItem(m_flashGrid, address)->text();
}

void FlashPage::setCellText(int address, const QString& text) {
    dataItem(m_flashGrid, address)->setText(text);
}

void FlashPage::enableWriteAll() {
    m_writeFlashButton->setEnabled(true);
}

void FlashPage::BoldRegisterBits(int row) {
    // FedRow (999) lies outside the grid's rows, so it cannot be confused with a real register
    // row.
    if (row != FedRow)
        return;
    for (int r = 1; r < Rows; ++r) {
        QTableWidgetItem* cell = m_flashGrid->item(r, FedColumn);
        QFont font = cell->font();
        // The FED cells start as spaces only, so all of them are plain until a text with "1" is
        // put there.
        font.setBold(cell->text().contains(QLatin1Char('1')));
        cell->setFont(font);
    }
}

void FlashPage::onModifyFedClicked() {
    // Built afresh from the FED bits each time; what is unchecked in it goes nowhere.
    FedDialog dialog(m_fedByte, this);
    // ShowForm blocks, and the dialog is destroyed on return; m_fedByte stays as setFedBits left
    // it, 0 if it was never called.
    dialog.ShowForm();
}

} // namespace kv
