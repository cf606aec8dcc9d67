/*
 * Builds a modal dialog over a 4 by 8 grid of fixed cells: a "FED Bits" title spanning all
 * columns, bit numbers 7 down to 0, page labels, and a row where seven check boxes sit, one per
 * page 0..6. The boxes are children of the grid's viewport and are moved into their cells by
 * loadFedBits, which also checks and enables each box exactly when its bit is set in the byte
 * given to the constructor. Cancel, the default button, rejects the dialog. ShowForm positions the
 * dialog with PlaceOver and runs it modally, and paintEvent draws a red frame inside the client
 * area.
 */
#include "FedDialog.h"

#include "GridCells.h"
#include "Twips.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

namespace kv {

namespace {

constexpr int Rows = 4;
constexpr int Columns = 8;
constexpr int CellHeight = 480;
constexpr int CellWidth = 630;
// The fourth grid row (index 3) is the one that holds the check boxes.
constexpr int BoxRow = 3;
constexpr int BoxLeft = 210; // a box's place in its cell
constexpr int BoxTop = 120;

// Dialog geometry, twips.
constexpr int Margin = 300;
constexpr int InstructionTop = 240;
constexpr int InstructionHeight = 600;
// Instruction ends at 240 + 600 = 840 twips; the grid starts 120 below, at 960.
constexpr int GridTop = InstructionTop + InstructionHeight + 120;
// 8 * 630 = 5040 twips wide and 4 * 480 = 1920 twips tall.
constexpr int GridWidth = Columns * CellWidth;
constexpr int GridHeight = Rows * CellHeight;
constexpr int ButtonWidth = 1215;
constexpr int ButtonHeight = 405;
// Buttons start 240 below the grid: 960 + 1920 + 240 = 3120 twips; the form is 300 + 5040 + 300 =
// 5640 wide and 3120 + 405 + 240 = 3765 tall.
constexpr int ButtonTop = GridTop + GridHeight + 240;
constexpr int FormWidth = Margin + GridWidth + Margin;
constexpr int FormHeight = ButtonTop + ButtonHeight + 240;

const QColor FrameColour(0xFF, 0x00, 0x00);
const QColor FormColour(0xE0, 0xE0, 0xE0);

} // namespace

FedDialog::FedDialog(std::uint8_t fedByte, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmFED"));
    setWindowTitle(QStringLiteral("Modify FED"));
    setFixedSize(TwipsSize(FormWidth, FormHeight));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FormColour);
    setPalette(pal);
    // Needed for the grey Window colour set above to be painted at all.
    setAutoFillBackground(true);

    m_instruction = new QLabel(
        QStringLiteral("Uncheck FED bits to PERMANENTLY disable flash modification and erase on page boundaries"),
        this);
    m_instruction->setAlignment(Qt::AlignCenter);
    m_instruction->setWordWrap(true);
    m_instruction->setGeometry(TwipsRect(Margin, InstructionTop, GridWidth, InstructionHeight));

    m_fedGrid = MakeGrid(QStringLiteral("gFED"), Rows, Columns, this);
    m_fedGrid->setSelectionMode(QAbstractItemView::NoSelection);
    m_fedGrid->setFocusPolicy(Qt::NoFocus);
    // "Page 6" fits its narrow column on one line.
    m_fedGrid->setWordWrap(false);
    QFont gridFont = m_fedGrid->font();
    gridFont.setPointSizeF(gridFont.pointSizeF() * 0.85);
    m_fedGrid->setFont(gridFont);
    // frameWidth is per side, so adding it twice keeps the full 5040 by 1920 twips of cells inside
    // the border.
    const int frame = 2 * m_fedGrid->frameWidth();
    m_fedGrid->setGeometry(Twips(Margin), Twips(GridTop), Twips(GridWidth) + frame, Twips(GridHeight) + frame);

    // Right-aligns the buttons with the grid: left = 300 + 5040 - 2430 - 120 = 2790, so Cancel
    // spans 4125..5340, ending at the grid's right edge 5340.
    const int buttonsLeft = Margin + GridWidth - 2 * ButtonWidth - 120;
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("cmdOK"));
    // Without this, focusing OK would make it the default and Enter would no longer go to Cancel.
    m_okButton->setAutoDefault(false);
    m_okButton->setGeometry(TwipsRect(buttonsLeft, ButtonTop, ButtonWidth, ButtonHeight));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    m_cancelButton->setDefault(true); // Enter and Escape both close the dialog
    m_cancelButton->setGeometry(TwipsRect(buttonsLeft + ButtonWidth + 120, ButtonTop, ButtonWidth, ButtonHeight));
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    for (int page = 0; page < Pages; ++page) {
        // Viewport children share the coordinates that visualRect returns, which loadFedBits uses
        // to place them.
        auto* box = new QCheckBox(m_fedGrid->viewport());
        box->setObjectName(QStringLiteral("chkFED(%1)").arg(page));
        m_pageBoxes[page] = box;
    }
    // Must follow the box loop, since loadFedBits moves and checks every entry of m_pageBoxes.
    loadFedBits(fedByte);
}

FedDialog::~FedDialog() = default;

void FedDialog::loadFedBits(std::uint8_t fedByte) {
    // Row heights and column widths are set first because the box positions below are taken from
    // the resulting cell rectangles.
    QTableWidget* g = m_fedGrid;
    for (int r = 0; r < Rows; ++r)
        g->setRowHeight(r, Twips(CellHeight));
    for (int c = 0; c < Columns; ++c)
        g->setColumnWidth(c, Twips(CellWidth));
    StyleCells(g, Columns); // every cell is a fixed cell

    for (int c = 0; c < Columns; ++c) {
        g->item(0, c)->setText(QStringLiteral("FED Bits"));
        // Column c shows bit 7 - c, so column 0 is bit 7 and column 7 is bit 0.
        g->item(1, c)->setText(QString::number(7 - c));
        g->item(2, c)->setText(QStringLiteral("Page %1").arg(7 - c));
    }
    // Overrides the "Page 7" label the loop gave column 0.
    g->item(2, 0)->setText(QStringLiteral("Rsrvd")); // bit 7 is reserved
    g->setSpan(0, 0, 1, Columns);
    for (int c = 0; c < Columns; ++c)
        g->item(BoxRow, c)->setBackground(palette().color(QPalette::Button));

    // Bit p's box sits in column 7 - p; bit 7 has none.
    for (int page = 0; page < Pages; ++page) {
        QCheckBox* box = m_pageBoxes[page];
        // Page 0 lands in column 7 and page 6 in column 1; column 0 gets no box.
        const QRect cell = g->visualRect(g->model()->index(BoxRow, Columns - 1 - page));
        box->move(cell.left() + Twips(BoxLeft), cell.top() + Twips(BoxTop));
        // Example: fedByte 0x05 leaves pages 0 and 2 checked and enabled and pages 1, 3, 4, 5 and
        // 6 unchecked and disabled, so a cleared bit's box cannot be ticked.
        const bool set = fedByte & (1u << page);
        box->setChecked(set);
        box->setEnabled(set);
    }
}

void FedDialog::ShowForm() {
    PlaceOver(this, parentWidget());
    // Blocks until the dialog is rejected by Cancel, Enter, Escape or closing.
    exec();
}

void FedDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(FrameColour, 2));
    // Inset by one pixel so the 2-pixel pen, drawn centred on the path, stays inside the widget.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

} // namespace kv
