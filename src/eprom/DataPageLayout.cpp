/*
 * Builds the DATA page's widgets at fixed positions given in twips, converted by Twips and
 * TwipsRect, and lays out its two grids. BuildDataPageControls makes the data-memory section
 * first. It then places the status section below the bottom edge that section returns, adds the
 * edit boxes on the grids' viewports and the hidden controls, gives every grid cell an accessible
 * name, and returns all the pointers in a DataPageControls. LayOutEpromGrid and LayOutStatusGrid
 * set sizes, header texts, spans and the picture separately, so they can run again without
 * touching the byte cells. The two TakesNoEdit functions give the status-bar text for a cell that
 * refuses an edit.
 */
#include "DataPageLayout.h"

#include "AccessibleNames.h"
#include "ControlNames.h"

#include "ChipProtocol.h"
#include "GridCells.h"
#include "HexText.h"
#include "Twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

#include <vector>

namespace kv {

namespace {

using namespace datagrid;
using protocol::PageCount;
using protocol::StatusSize;

// Panel geometry, twips.
constexpr int Margin = 120;
constexpr int TitleHeight = 300;
constexpr int Gap = 120;
constexpr int ButtonWidth = 1215;
constexpr int ButtonHeight = 405;
constexpr int EpromGridWidth = 9473;
constexpr int EpromGridHeight = 2885;
constexpr int StatusGridWidth = 4538;
constexpr int StatusGridHeight = 2940;
// The right edge shared by gEprom, "Write", "Read Status" and the protection frame: 120 + 9473 =
// 9593 twips.
constexpr int GridRight = Margin + EpromGridWidth;
constexpr int TitleWidth = 3000;
constexpr int ProtectionFrameHeight = 1665;

// Indexed by status address; grid row r shows entry r - 1, so row 8 shows entry 7.
const char* const StatusDescriptions[StatusSize] = {
    "Write Protection Bits",
    "Redirection for Page 0",
    "Redirection for Page 1",
    "Redirection for Page 2",
    "Redirection for Page 3",
    "Reserved",
    "Resreved",
    "Factory Programmed 0x00",
};

// The lines that join the "Write Protection Bits" label to its four boxes, drawn behind them.
class ConnectorLines final : public QWidget {
public:
    using QWidget::QWidget;
    // Pixel coordinates within the frame, filled once by buildProtectionFrame; paintEvent draws
    // them as they stand.
    std::vector<QLine> lines;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The palette's text colour, one pixel wide, so the lines match the label's text.
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
        for (const QLine& line : lines)
            painter.drawLine(line);
    }
};

// A bold copy of the page font makes only the title bold; the label is owned by page and sits at
// the left margin.
QLabel* makeTitle(const QString& text, int top, QWidget& page) {
    QFont titleFont = page.font();
    titleFont.setBold(true);
    auto* title = new QLabel(text, &page);
    title->setFont(titleFont);
    title->setGeometry(TwipsRect(Margin, top, TitleWidth, TitleHeight));
    return title;
}

// The object name is what the rest of the program finds the button by.
QPushButton* makeButton(const QString& caption, const QString& name, QWidget* parent) {
    return named(new QPushButton(caption, parent), name);
}

QPushButton* makeHiddenButton(const QString& caption, const QString& name, QWidget& page) {
    QPushButton* button = makeButton(caption, name, &page);
    button->hide();
    return button;
}

// Frame2's insides, twips from the frame's corner.
constexpr int FrameInset = 240;
constexpr int ProtectionLabelTop = 240;
constexpr int ProtectionLabelHeight = 285;
constexpr int ConnectorBarTop = 780;
constexpr int ProtectionBoxTop = 1020;
constexpr int ProtectionBoxWidth = 855;

// The boxes are checkable push buttons, named from chkWriteProtectionBits and index; left is in
// twips from the frame's corner.
QAbstractButton* makeProtectionBox(const QString& caption, int index, int left, QWidget* frame) {
    auto* box = named(new QPushButton(caption, frame), arrayName("chkWriteProtectionBits", index));
    box->setCheckable(true);
    box->setGeometry(TwipsRect(left, ProtectionBoxTop, ProtectionBoxWidth, ButtonHeight));
    return box;
}

// Frame2: the write-protection boxes under their label, joined to it by lines.
void buildProtectionFrame(DataPageControls& controls, QWidget& page, int left, int top, int width, int height) {
    auto* frame = named(new QGroupBox(&page), QStringLiteral("Frame2"));
    frame->setGeometry(TwipsRect(left, top, width, height));

    // Covers the whole frame so a line can run anywhere in it; mouse-transparent so it never takes
    // a click meant for a box.
    auto* lines = new ConnectorLines(frame);
    lines->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->setGeometry(0, 0, Twips(width), Twips(height));

    auto* label = new QLabel(QStringLiteral("Write Protection Bits"), frame);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(TwipsRect(0, ProtectionLabelTop, width, ProtectionLabelHeight));

    // Right to left like the bits of status byte 00: "Page 3" leftmost.
    const int spacing = (width - 2 * FrameInset - PageCount * ProtectionBoxWidth) / (PageCount - 1);
    // With the frame BuildDataPageControls makes, width = 9593 - 5138 = 4455, so spacing = (4455 -
    // 480 - 3420) / 3 = 185 and the slots start at 240, 1280, 2320 and 3360 twips.
    const auto leftOfSlot = [spacing](int slot) { return FrameInset + slot * (ProtectionBoxWidth + spacing); };
    const auto centreOfSlot = [&](int slot) { return Twips(leftOfSlot(slot) + ProtectionBoxWidth / 2); };
    const int barY = Twips(ConnectorBarTop);
    for (int page = 0; page < PageCount; ++page) {
        // Page 0 takes slot 3 and page 3 slot 0.
        const int slot = PageCount - 1 - page;
        controls.protectionBoxes[page] =
            makeProtectionBox(QStringLiteral("Page %1").arg(page), page, leftOfSlot(slot), frame);
        // A drop from the bar at 780 twips down to the box's top at 1020, through the box's
        // centre.
        lines->lines.emplace_back(centreOfSlot(slot), barY, centreOfSlot(slot), Twips(ProtectionBoxTop));
    }
    // The bar joins the first and last slot centres; then a drop runs from the label's bottom (240
    // + 285 = 525 twips) to the bar's middle at width / 2.
    lines->lines.emplace_back(centreOfSlot(0), barY, centreOfSlot(PageCount - 1), barY);
    lines->lines.emplace_back(Twips(width / 2), Twips(ProtectionLabelTop + ProtectionLabelHeight), Twips(width / 2),
                              barY);
    // Stacks the lines under their sibling label and boxes, so those paint over them.
    lines->lower();

    // Two more boxes at indices 4 and 5, placed in slots 0 and 1 and hidden; they fill the last
    // two array entries, so every entry of protectionBoxes is set.
    const char* const hiddenCaptions[] = {"LOCKK0", "LOCKK1"};
    for (int i = 0; i < 2; ++i) {
        QAbstractButton* box =
            makeProtectionBox(QLatin1StringView(hiddenCaptions[i]), PageCount + i, leftOfSlot(i), frame);
        box->hide();
        controls.protectionBoxes[PageCount + i] = box;
    }
}

// The data memory: its title, gEprom, "Read" and "Write" and the notice beside them. Returns the
// bottom edge of the buttons.
int buildEpromSection(DataPageControls& controls, QWidget& page) {
    makeTitle(QStringLiteral("EPROM Memory"), Margin / 2, page);
    // lblTarget sits right-aligned beside the title, across the rest of the grid's width;
    // DataPage::showTarget gives it its text.
    controls.target = named(new QLabel(&page), QStringLiteral("lblTarget"));
    controls.target->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    controls.target->setToolTip(QStringLiteral("The chip that Write, the byte edits and the protection boxes program: "
                                               "the Application option and Select Device on ROM CMD choose it."));
    controls.target->setGeometry(TwipsRect(Margin + TitleWidth, Margin / 2, EpromGridWidth - TitleWidth, TitleHeight));
    // Titles sit half a margin (60 twips) down, so the grid starts at 60 + 300 = 360.
    const int gridTop = Margin / 2 + TitleHeight;
    controls.epromGrid = MakeGrid(QStringLiteral("gEprom"), EpromRows, EpromColumns, &page);
    controls.epromGrid->setGeometry(TwipsRect(Margin, gridTop, EpromGridWidth, EpromGridHeight));

    // Here 360 + 2885 + 120 = 3365; "Write" ends at GridRight and "Read" sits one button and one
    // gap to its left, at 9593 - 2430 - 120 = 7043.
    const int buttonTop = gridTop + EpromGridHeight + Gap;
    controls.readMemoryButton = makeButton(QStringLiteral("Read"), QStringLiteral("cmdReadMemory"), &page);
    controls.readMemoryButton->setGeometry(
        TwipsRect(GridRight - 2 * ButtonWidth - Gap, buttonTop, ButtonWidth, ButtonHeight));
    controls.writeMemoryButton = makeButton(QStringLiteral("Write"), QStringLiteral("cmdWriteMemory"), &page);
    controls.writeMemoryButton->setGeometry(TwipsRect(GridRight - ButtonWidth, buttonTop, ButtonWidth, ButtonHeight));

    QLabel* notice = named(new QLabel(QStringLiteral("Writing EEPROM"), &page), QStringLiteral("lblWritingEeprom"));
    QFont noticeFont = page.font();
    noticeFont.setBold(true);
    notice->setFont(noticeFont);
    QPalette writing = notice->palette();
    writing.setColor(QPalette::WindowText, ReadingColour);
    notice->setPalette(writing);
    notice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Width 9593 - 2430 - 240 - 120 - 120 = 6683, so the notice ends at 6803, 240 twips short of
    // "Read".
    notice->setGeometry(
        TwipsRect(Margin, buttonTop, GridRight - 2 * ButtonWidth - 2 * Gap - Margin - Gap, ButtonHeight));
    notice->hide();
    controls.writingNotice = notice;
    // 3365 + 405 = 3770, where the status section starts.
    return buttonTop + ButtonHeight;
}

// The status memory below top: its title, gStatus, the write-protection frame and "Read Status".
void buildStatusSection(DataPageControls& controls, QWidget& page, int top) {
    const int titleTop = top + Gap;
    makeTitle(QStringLiteral("Status Registers"), titleTop, page);
    const int gridTop = titleTop + TitleHeight;
    controls.statusGrid = MakeGrid(QStringLiteral("gStatus"), StatusRows, StatusColumns, &page);
    controls.statusGrid->setGeometry(TwipsRect(Margin, gridTop, StatusGridWidth, StatusGridHeight));

    // 120 + 4538 + 480 = 5138; the frame runs from there to GridRight and its top lines up with
    // gStatus.
    const int frameLeft = Margin + StatusGridWidth + 4 * Gap;
    buildProtectionFrame(controls, page, frameLeft, gridTop, GridRight - frameLeft, ProtectionFrameHeight);

    // Right-aligned under the frame like "Write": 4190 + 1665 + 240 = 6095 twips down when top is
    // 3770.
    controls.readStatusButton = makeButton(QStringLiteral("Read Status"), QStringLiteral("cmdReadStatus"), &page);
    controls.readStatusButton->setGeometry(
        TwipsRect(GridRight - ButtonWidth, gridTop + ProtectionFrameHeight + 2 * Gap, ButtonWidth, ButtonHeight));
}

void buildHiddenControls(DataPageControls& controls, QWidget& page) {
    controls.eepromGrid = named(new QTableWidget(&page), QStringLiteral("gEeprom"));
    controls.eepromGrid->hide();
    // Parented to the page, unlike the visible edit boxes, which sit on the grid viewports.
    controls.eepromEdit = MakeEditBox(QStringLiteral("txtEepromWrite"), &page);
    // Nothing on the page says what these are; a screen reader still lists them.
    controls.eepromGrid->setAccessibleName(QStringLiteral("EEPROM"));
    controls.eepromEdit->setAccessibleName(QStringLiteral("EEPROM, cell value"));
    controls.writeEepromButton =
        makeHiddenButton(QStringLiteral("Write EEPROM"), QStringLiteral("cmdEepromWrite"), page);
    controls.readEepromButton = makeHiddenButton(QStringLiteral("Read EEPROM"), QStringLiteral("cmdReadEeprom"), page);
    controls.rebuildEpromGrid = makeHiddenButton(QStringLiteral("Command1"), QStringLiteral("Command1"), page);
    controls.rebuildStatusGrid = makeHiddenButton(QStringLiteral("Command5"), QStringLiteral("Command5"), page);
    controls.msnLsnPicture = named(new QLabel(&page), QStringLiteral("imgMsnLsn"));
    controls.msnLsnPicture->hide();
}

} // namespace

DataPageControls BuildDataPageControls(QWidget& page) {
    DataPageControls controls;
    const int epromBottom = buildEpromSection(controls, page);
    buildStatusSection(controls, page, epromBottom);
    // The edit boxes need the grids' viewports, so they are made only after both sections exist.
    controls.epromEdit = MakeEditBox(QStringLiteral("txtEpromWrite"), controls.epromGrid->viewport());
    controls.statusEdit = MakeEditBox(QStringLiteral("txtStatusWrite"), controls.statusGrid->viewport());
    buildHiddenControls(controls, page);
    // Each data cell is named from its address: row 2, column 3 gives (2 - 1) * 16 + 1 = 0x11.
    NameGridCells(*controls.epromGrid,
                  [](int row, int column) { return QStringLiteral("Address ") + Hex2(DataAddress(row, column)); });
    // Named by row only, so all three cells of row 3 carry status address 02.
    NameGridCells(*controls.statusGrid,
                  [](int row, int) { return QStringLiteral("Status address ") + Hex2(StatusAddress(row)); });
    return controls;
}

// Counts are set first so the sizes and texts below reach every row and column; the data cells'
// own texts are left alone.
void LayOutEpromGrid(QTableWidget& grid, QLabel& msnLsnPicture) {
    grid.setRowCount(EpromRows);
    grid.setColumnCount(EpromColumns);
    grid.setColumnWidth(0, Twips(950));
    grid.setColumnWidth(1, Twips(990));
    for (int c = FirstDataColumn; c < EpromColumns; ++c)
        grid.setColumnWidth(c, Twips(460));
    grid.setRowHeight(0, Twips(370));
    for (int r = 1; r < EpromRows; ++r)
        grid.setRowHeight(r, Twips(300));

    StyleCells(&grid, FirstDataColumn);

    grid.item(0, 0)->setText(QStringLiteral("Page"));
    for (int c = FirstDataColumn; c < EpromColumns; ++c)
        grid.item(0, c)->setText(QString::number(c - FirstDataColumn, 16).toUpper());
    for (int r = 1; r < EpromRows; ++r) {
        // Row r shows page (r - 1) / 2 and row number r - 1: row 6 is page 2, row 5.
        grid.item(r, 0)->setText(QString::number((r - 1) / 2));
        grid.item(r, 1)->setText(QString::number(r - 1));
    }
    // Each page number shows once across its two rows.
    grid.clearSpans();
    for (int page = 0; page < PageCount; ++page)
        grid.setSpan(2 * page + 1, 0, 2, 1);

    // Sized two pixels under the header cell at row 0, column 1 that it is put in; the same pixmap
    // is also kept on the hidden imgMsnLsn label.
    const QSize pictureSize(Twips(990) - 2, Twips(370) - 2);
    const QPixmap picture = MsnLsnPicture(pictureSize, grid.font(), grid.palette().color(QPalette::ButtonText),
                                          msnLsnPicture.devicePixelRatioF());
    msnLsnPicture.setPixmap(picture);
    SetCellPicture(&grid, 0, 1, picture, MsnLsnName());
    // A keyboard user tabbing in starts on address 00, not on a title.
    grid.setCurrentCell(1, FirstDataColumn, QItemSelectionModel::NoUpdate);
}

// Row r is status address r - 1; column 1 holds its byte, column 2 its description.
void LayOutStatusGrid(QTableWidget& grid) {
    grid.setRowCount(StatusRows);
    grid.setColumnCount(StatusColumns);
    grid.setColumnWidth(0, Twips(950));
    grid.setColumnWidth(1, Twips(990));
    grid.setColumnWidth(2, Twips(2500));
    grid.setRowHeight(0, Twips(440));
    for (int r = 1; r < StatusRows; ++r)
        grid.setRowHeight(r, Twips(300));

    StyleCells(&grid, StatusDataColumn);
    grid.item(0, 0)->setText(QStringLiteral("Address (Hex)"));
    grid.item(0, 1)->setText(QStringLiteral("Data"));
    grid.item(0, 2)->setText(QStringLiteral("Description"));
    for (int r = 1; r < StatusRows; ++r) {
        grid.item(r, 0)->setText(Hex2(r - 1));
        grid.item(r, 1)->setTextAlignment(Qt::AlignCenter);
        grid.item(r, 2)->setText(QLatin1StringView(StatusDescriptions[r - 1]));
        grid.item(r, 2)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Starts keyboard focus on status byte 00's Data cell; NoUpdate leaves the selection as it is.
    grid.setCurrentCell(1, StatusDataColumn, QItemSelectionModel::NoUpdate);
}

// Only a data cell in rows 5 to 8 of a 512-bit part gets the size text; every other cell, even a
// data cell, gets the header text, so ask only about a cell that refuses edits.
QString EpromCellTakesNoEdit(int row, int column, bool fourPageMemory) {
    if (row >= FirstHalfOnlyRow && column >= FirstDataColumn && !fourPageMemory)
        return QStringLiteral("Addresses 40 to 7F are not in a 512-bit chip and cannot be edited.");
    return QStringLiteral("Page and row numbers and column headings cannot be edited; a byte is edited on its "
                          "address, in columns 0 to F.");
}

// Column 2 is the description; rows 6 to 8 of column 1 are addresses 05 to 07, so row 7, column 1
// is 06, read only; row 0 and column 0 get the address text.
QString StatusCellTakesNoEdit(int row, int column) {
    const QString where = QStringLiteral("status bytes 00 to 04 are edited in the Data column.");
    if (row >= 1 && column == StatusDataColumn + 1)
        return QStringLiteral("The description column cannot be edited; ") + where;
    if (row >= FirstReadOnlyStatusRow && column == StatusDataColumn)
        return QStringLiteral("Status bytes 05 to 07 are read only; ") + where;
    return QStringLiteral("Addresses and column headings cannot be edited; ") + where;
}

} // namespace kv
