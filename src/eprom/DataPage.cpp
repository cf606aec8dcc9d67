#include "DataPage.h"

#include "ControlNames.h"

#include "Communication.h"
#include "DeviceOperation.h"
#include "GridCells.h"
#include "HexText.h"
#include "Prompt.h"
#include "Twips.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <optional>
#include <vector>

namespace kv {

namespace {

using protocol::GroupSize;
using protocol::PageCount;
using protocol::PageSize;
using protocol::StatusSize;

constexpr int EpromRows = 9;
constexpr int EpromColumns = 18;
constexpr int StatusRows = 9;
constexpr int StatusColumns = 3;
constexpr int FirstDataColumn = 2;
constexpr int BytesPerRow = 16;
constexpr int FirstHalfOnlyRow = 5;       // rows 5 to 8 lie outside a 512-bit part
constexpr int FirstReadOnlyStatusRow = 6; // addresses 05 to 07 are shown only

constexpr double FlashWait = 0.02;
const QColor FlashColour(255, 255, 0);
const QColor ReadingColour(255, 0, 0);

// Panel geometry, twips. The panel shows about 10200 x 7700 of the window.
constexpr int PageWidth = 10200;
constexpr int PageHeight = 7700;
constexpr int Margin = 120;
constexpr int TitleHeight = 300;
constexpr int Gap = 120;
constexpr int ButtonWidth = 1215;
constexpr int ButtonHeight = 405;
constexpr int EpromGridWidth = 9473;
constexpr int EpromGridHeight = 2885;
constexpr int StatusGridWidth = 4538;
constexpr int StatusGridHeight = 2940;
constexpr int EditBoxInset = 30; // the edit boxes sit this far into their cell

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

const QString NoPresence = QStringLiteral("No presence pulse detected. Check IC.");
const QString StatusNotProgrammed = QStringLiteral("Status byte not programmed correctly.");
const QString WriteCommandCrc = QStringLiteral(
    "CRC mismatch of Write Memory Command, low byte and high byte address. Programming canceled, try again.");

int dataAddress(int row, int column) {
    return (row - 1) * BytesPerRow + (column - FirstDataColumn);
}

// The lines that join the "Write Protection Bits" label to its four boxes, drawn behind them.
class ConnectorLines final : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<QLine> lines;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
        for (const QLine& line : lines)
            painter.drawLine(line);
    }
};

} // namespace

DataPage::DataPage(Communication& comm, Prompt& prompt, QWidget* parent)
    : QWidget(parent), m_comm(comm), m_prompt(prompt) {
    setObjectName(QStringLiteral("pic2022"));
    resize(TwipsSize(PageWidth, PageHeight));
    buildControls();
    buildHiddenControls();
    BuildEpromGrid();
    BuildStatusGrid();
}

DataPage::~DataPage() = default;

void DataPage::buildControls() {
    QFont titleFont = font();
    titleFont.setBold(true);

    auto* epromTitle = new QLabel(QStringLiteral("EPROM Memory"), this);
    epromTitle->setFont(titleFont);
    epromTitle->setGeometry(TwipsRect(Margin, Margin / 2, 3000, TitleHeight));

    const int epromTop = Margin / 2 + TitleHeight;
    m_epromGrid = MakeGrid(QStringLiteral("gEprom"), EpromRows, EpromColumns, this);
    m_epromGrid->setGeometry(TwipsRect(Margin, epromTop, EpromGridWidth, EpromGridHeight));
    connect(m_epromGrid, &QTableWidget::cellClicked, this, &DataPage::onEpromGridClicked);

    const int gridRight = Margin + EpromGridWidth;
    const int buttonTop = epromTop + EpromGridHeight + Gap;
    m_readMemoryButton = named(new QPushButton(QStringLiteral("Read"), this), QStringLiteral("cmdReadMemory"));
    m_readMemoryButton->setGeometry(TwipsRect(gridRight - 2 * ButtonWidth - Gap, buttonTop, ButtonWidth, ButtonHeight));
    connect(m_readMemoryButton, &QPushButton::clicked, this, &DataPage::onReadMemoryClicked);
    m_writeMemoryButton = named(new QPushButton(QStringLiteral("Write"), this), QStringLiteral("cmdWriteMemory"));
    m_writeMemoryButton->setGeometry(TwipsRect(gridRight - ButtonWidth, buttonTop, ButtonWidth, ButtonHeight));
    connect(m_writeMemoryButton, &QPushButton::clicked, this, &DataPage::onWriteMemoryClicked);

    m_writingNotice = named(new QLabel(QStringLiteral("Writing EEPROM"), this), QStringLiteral("lblWritingEeprom"));
    m_writingNotice->setFont(titleFont);
    QPalette writing = m_writingNotice->palette();
    writing.setColor(QPalette::WindowText, ReadingColour);
    m_writingNotice->setPalette(writing);
    m_writingNotice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_writingNotice->setGeometry(
        TwipsRect(Margin, buttonTop, gridRight - 2 * ButtonWidth - 2 * Gap - Margin - Gap, ButtonHeight));
    m_writingNotice->hide();

    const int statusTitleTop = buttonTop + ButtonHeight + Gap;
    auto* statusTitle = new QLabel(QStringLiteral("Status Registers"), this);
    statusTitle->setFont(titleFont);
    statusTitle->setGeometry(TwipsRect(Margin, statusTitleTop, 3000, TitleHeight));

    const int statusTop = statusTitleTop + TitleHeight;
    m_statusGrid = MakeGrid(QStringLiteral("gStatus"), StatusRows, StatusColumns, this);
    m_statusGrid->setGeometry(TwipsRect(Margin, statusTop, StatusGridWidth, StatusGridHeight));
    connect(m_statusGrid, &QTableWidget::cellClicked, this, &DataPage::onStatusGridClicked);

    const int frameLeft = Margin + StatusGridWidth + 4 * Gap;
    const int frameHeight = 1665;
    buildProtectionFrame(frameLeft, statusTop, gridRight - frameLeft, frameHeight);

    m_readStatusButton = named(new QPushButton(QStringLiteral("Read Status"), this), QStringLiteral("cmdReadStatus"));
    m_readStatusButton->setGeometry(
        TwipsRect(gridRight - ButtonWidth, statusTop + frameHeight + 2 * Gap, ButtonWidth, ButtonHeight));
    connect(m_readStatusButton, &QPushButton::clicked, this, &DataPage::onReadStatusClicked);

    // The edit boxes live on the grids' viewports, over the cell they edit.
    m_epromEdit = MakeEditBox(QStringLiteral("txtEpromWrite"), m_epromGrid->viewport());
    m_epromEdit->installEventFilter(this);
    m_statusEdit = MakeEditBox(QStringLiteral("txtStatusWrite"), m_statusGrid->viewport());
    m_statusEdit->installEventFilter(this);
}

void DataPage::buildProtectionFrame(int left, int top, int width, int height) {
    auto* frame = named(new QGroupBox(this), QStringLiteral("Frame2"));
    frame->setGeometry(TwipsRect(left, top, width, height));

    auto* lines = new ConnectorLines(frame);
    lines->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->setGeometry(0, 0, Twips(width), Twips(height));

    constexpr int Inset = 240;
    constexpr int LabelTop = 240;
    constexpr int LabelHeight = 285;
    constexpr int BarTop = 780;
    constexpr int BoxTop = 1020;
    constexpr int BoxWidth = 855;
    auto* label = new QLabel(QStringLiteral("Write Protection Bits"), frame);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(TwipsRect(0, LabelTop, width, LabelHeight));

    // Right to left like the bits of status byte 00: "Page 3" leftmost.
    const int spacing = (width - 2 * Inset - PageCount * BoxWidth) / (PageCount - 1);
    const int barY = Twips(BarTop);
    const int boxY = Twips(BoxTop);
    int firstCentre = 0;
    int lastCentre = 0;
    for (int page = 0; page < PageCount; ++page) {
        const int slot = PageCount - 1 - page;
        const int boxLeft = Inset + slot * (BoxWidth + spacing);
        auto* box = named(new QPushButton(QStringLiteral("Page %1").arg(page), frame),
                          arrayName("chkWriteProtectionBits", page));
        box->setCheckable(true);
        box->setGeometry(TwipsRect(boxLeft, BoxTop, BoxWidth, ButtonHeight));
        // Setting a box from code raises this too, as the status read relies on.
        connect(box, &QPushButton::toggled, this,
                [this, page](bool checked) { onProtectionBoxToggled(page, checked); });
        m_protectionBoxes[page] = box;

        const int centre = Twips(boxLeft + BoxWidth / 2);
        lines->lines.emplace_back(centre, barY, centre, boxY);
        if (slot == 0)
            firstCentre = centre;
        if (slot == PageCount - 1)
            lastCentre = centre;
    }
    lines->lines.emplace_back(firstCentre, barY, lastCentre, barY);
    lines->lines.emplace_back(Twips(width / 2), Twips(LabelTop + LabelHeight), Twips(width / 2), barY);
    lines->lower();

    // Two more boxes that take no part in any operation.
    const char* const hidden[] = {"LOCKK0", "LOCKK1"};
    for (int i = 0; i < 2; ++i) {
        auto* box = named(new QPushButton(QLatin1StringView(hidden[i]), frame),
                          arrayName("chkWriteProtectionBits", PageCount + i));
        box->setCheckable(true);
        box->setGeometry(TwipsRect(Inset + i * (BoxWidth + spacing), BoxTop, BoxWidth, ButtonHeight));
        box->hide();
        m_protectionBoxes[PageCount + i] = box;
    }
}

void DataPage::buildHiddenControls() {
    // An EEPROM grid and its controls that the page keeps but never shows; none reaches a chip.
    m_eepromGrid = named(new QTableWidget(this), QStringLiteral("gEeprom"));
    m_eepromGrid->hide();
    connect(m_eepromGrid, &QTableWidget::cellClicked, this,
            [this](int, int) { m_comm.WaitSeconds(Communication::SettleWait); });
    m_eepromEdit = MakeEditBox(QStringLiteral("txtEepromWrite"), this);
    m_eepromEdit->installEventFilter(this);
    m_writeEepromButton =
        named(new QPushButton(QStringLiteral("Write EEPROM"), this), QStringLiteral("cmdEepromWrite"));
    m_writeEepromButton->hide();
    m_readEepromButton = named(new QPushButton(QStringLiteral("Read EEPROM"), this), QStringLiteral("cmdReadEeprom"));
    m_readEepromButton->hide();

    auto* rebuildEpromGrid = named(new QPushButton(QStringLiteral("Command1"), this), QStringLiteral("Command1"));
    rebuildEpromGrid->hide();
    connect(rebuildEpromGrid, &QPushButton::clicked, this, &DataPage::BuildEpromGrid);
    auto* rebuildStatusGrid = named(new QPushButton(QStringLiteral("Command5"), this), QStringLiteral("Command5"));
    rebuildStatusGrid->hide();
    connect(rebuildStatusGrid, &QPushButton::clicked, this, &DataPage::BuildStatusGrid);

    m_msnLsnPicture = named(new QLabel(this), QStringLiteral("imgMsnLsn"));
    m_msnLsnPicture->hide();
}

void DataPage::BuildEpromGrid() {
    QTableWidget* g = m_epromGrid;
    g->setRowCount(EpromRows);
    g->setColumnCount(EpromColumns);
    g->setColumnWidth(0, Twips(950));
    g->setColumnWidth(1, Twips(990));
    for (int c = FirstDataColumn; c < EpromColumns; ++c)
        g->setColumnWidth(c, Twips(460));
    g->setRowHeight(0, Twips(370));
    for (int r = 1; r < EpromRows; ++r)
        g->setRowHeight(r, Twips(300));

    StyleCells(g, FirstDataColumn);

    g->item(0, 0)->setText(QStringLiteral("Page"));
    for (int c = FirstDataColumn; c < EpromColumns; ++c)
        g->item(0, c)->setText(QString::number(c - FirstDataColumn, 16).toUpper());
    for (int r = 1; r < EpromRows; ++r) {
        g->item(r, 0)->setText(QString::number((r - 1) / 2));
        g->item(r, 1)->setText(QString::number(r - 1));
    }
    // Each page number shows once across its two rows.
    g->clearSpans();
    for (int page = 0; page < PageCount; ++page)
        g->setSpan(2 * page + 1, 0, 2, 1);

    const QSize pictureSize(Twips(990) - 2, Twips(370) - 2);
    const QPixmap picture =
        MsnLsnPicture(pictureSize, g->font(), g->palette().color(QPalette::ButtonText), devicePixelRatioF());
    m_msnLsnPicture->setPixmap(picture);
    SetCellPicture(g, 0, 1, picture);
}

void DataPage::BuildStatusGrid() {
    QTableWidget* g = m_statusGrid;
    g->setRowCount(StatusRows);
    g->setColumnCount(StatusColumns);
    g->setColumnWidth(0, Twips(950));
    g->setColumnWidth(1, Twips(990));
    g->setColumnWidth(2, Twips(2500));
    g->setRowHeight(0, Twips(440));
    for (int r = 1; r < StatusRows; ++r)
        g->setRowHeight(r, Twips(300));

    StyleCells(g, 1);
    g->item(0, 0)->setText(QStringLiteral("Address (Hex)"));
    g->item(0, 1)->setText(QStringLiteral("Data"));
    g->item(0, 2)->setText(QStringLiteral("Description"));
    for (int r = 1; r < StatusRows; ++r) {
        g->item(r, 0)->setText(Hex2(r - 1));
        g->item(r, 1)->setTextAlignment(Qt::AlignCenter);
        g->item(r, 2)->setText(QLatin1StringView(StatusDescriptions[r - 1]));
        g->item(r, 2)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
}

QTableWidgetItem* DataPage::epromItem(int row, int column) const {
    return m_epromGrid->item(row, column);
}

QTableWidgetItem* DataPage::statusItem(int row, int column) const {
    return m_statusGrid->item(row, column);
}

QString DataPage::cellText(int address) const {
    return epromItem(address / BytesPerRow + 1, address % BytesPerRow + FirstDataColumn)->text();
}

void DataPage::setCellText(int address, const QString& text) {
    QTableWidgetItem* item = epromItem(address / BytesPerRow + 1, address % BytesPerRow + FirstDataColumn);
    item->setTextAlignment(Qt::AlignCenter);
    item->setText(text);
}

void DataPage::closeEpromEditBox() {
    m_epromEdit->hide();
    enableWrite();
}

void DataPage::releaseMemoryButtons() {
    for (QPushButton* b : {m_writeMemoryButton, m_readMemoryButton, m_writeEepromButton, m_readEepromButton})
        b->setEnabled(true);
}

int DataPage::lastDataRow() const {
    return m_fourPageMemory ? EpromRows - 1 : FirstHalfOnlyRow - 1;
}

void DataPage::enableWrite() {
    // "Read" and "Write" keep the button disabled for their whole run, whatever closes the edit
    // box (Escape, a click elsewhere, a file opened) during their waits.
    m_writeMemoryButton->setEnabled(m_epromEdit->isHidden() && !m_holdWriteButton);
}

void DataPage::setReadButtonsEnabled(bool enabled) {
    m_readMemoryButton->setEnabled(enabled);
    m_writeEepromButton->setEnabled(enabled);
    m_readEepromButton->setEnabled(enabled);
    m_holdWriteButton = !enabled;
    if (enabled)
        enableWrite();
    else
        m_writeMemoryButton->setEnabled(false);
}

void DataPage::setProtectionBoxesEnabled(bool enabled) {
    for (int page = 0; page < PageCount; ++page)
        m_protectionBoxes[page]->setEnabled(enabled);
}

// ---- Reading ---------------------------------------------------------------------------------

void DataPage::onReadMemoryClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    ReadMemory();
    if (m_comm.PresenceStatus != 1)
        m_prompt.message(QStringLiteral("No device detected."));
}

void DataPage::ReadMemory() {
    // Hidden before "Write" is disabled, so closing the box cannot bring it back.
    m_epromEdit->hide();
    WaitCursor hourglass;
    setReadButtonsEnabled(false);

    m_comm.BusReset();
    if (m_comm.PresenceStatus == 1) {
        for (int r = 0; r < EpromRows; ++r)
            for (int c = 0; c < EpromColumns; ++c)
                epromItem(r, c)->setTextAlignment(Qt::AlignCenter);

        for (int page = 0; page < PageCount; ++page) {
            QTableWidgetItem* pageCell = epromItem(2 * page + 1, 0);
            const QVariant normalColour = pageCell->data(Qt::ForegroundRole);
            QFont reading = pageCell->font();
            reading.setBold(true);
            pageCell->setFont(reading);
            pageCell->setForeground(ReadingColour);

            const bool inDevice = m_fourPageMemory || page < 2;
            auto outcome = ReadPageOutcome::Read;
            if (inDevice) {
                outcome = ReadPage(m_comm, addressing(), page * PageSize, m_pageBuffer);
                if (outcome == ReadPageOutcome::CommandCrcMismatch)
                    m_prompt.message(QStringLiteral("CRC did not match for Read Memory/Page CRC Command and Address."));
                else if (outcome == ReadPageOutcome::DataCrcMismatch)
                    m_prompt.message(QStringLiteral("CRC did not match for read Page data CRC."));
            }
            // After a failed command CRC nothing of this page arrived: its cells keep what they
            // showed rather than another page's bytes left in the buffer.
            if (outcome != ReadPageOutcome::CommandCrcMismatch) {
                for (int j = 0; j < PageSize; ++j) {
                    const int row = 2 * page + 1 + j / BytesPerRow;
                    const int column = j % BytesPerRow + FirstDataColumn;
                    QTableWidgetItem* item = epromItem(row, column);
                    if (!inDevice) {
                        item->setText(QStringLiteral("XX"));
                        continue;
                    }
                    const QVariant background = item->data(Qt::BackgroundRole);
                    item->setText(Hex2(m_pageBuffer[j]));
                    item->setBackground(FlashColour);
                    m_comm.WaitSeconds(FlashWait);
                    item->setData(Qt::BackgroundRole, background);
                }
            }

            reading.setBold(false);
            pageCell->setFont(reading);
            pageCell->setData(Qt::ForegroundRole, normalColour);
        }
    }

    hourglass.restore();
    setReadButtonsEnabled(true);
}

void DataPage::onReadStatusClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    UpdatingProtectionBoxes = true;
    ReadStatusBytes();
    UpdatingProtectionBoxes = false;
}

StatusReadResult DataPage::ReadStatusBytes() {
    WaitCursor hourglass;
    m_statusEdit->hide();

    // Bytes whose CRC fails were never seen for sure: the cells and boxes go back to what they
    // showed before, so the grid never says the chip holds them.
    std::array<QString, StatusSize> texts;
    std::array<QVariant, StatusSize> alignments;
    std::array<bool, PageCount> boxes{};
    const auto keepShown = [&] {
        for (int i = 0; i < StatusSize; ++i) {
            texts[i] = statusItem(i + 1, 1)->text();
            alignments[i] = statusItem(i + 1, 1)->data(Qt::TextAlignmentRole);
        }
        for (int page = 0; page < PageCount; ++page)
            boxes[page] = m_protectionBoxes[page]->isChecked();
    };
    const auto showByte = [&](int i, std::uint8_t byte) {
        if (i == 0 && UpdatingProtectionBoxes) {
            // A bit at 0 is a protected page.
            for (int page = 0; page < PageCount; ++page)
                m_protectionBoxes[page]->setChecked(((byte >> page) & 1u) == 0);
        }
        QTableWidgetItem* item = statusItem(i + 1, 1);
        const QVariant background = item->data(Qt::BackgroundRole);
        item->setBackground(FlashColour);
        m_comm.WaitSeconds(FlashWait);
        item->setTextAlignment(i == 0 ? Qt::AlignHCenter | Qt::AlignBottom : Qt::AlignCenter);
        item->setText(Hex2(byte));
        item->setData(Qt::BackgroundRole, background);
    };

    const StatusReadResult read = ReadStatusMemory(m_comm, addressing(), keepShown, showByte);
    if (read.outcome == StatusReadResult::Outcome::DataCrcMismatch) {
        for (int i = 0; i < StatusSize; ++i) {
            statusItem(i + 1, 1)->setData(Qt::TextAlignmentRole, alignments[i]);
            statusItem(i + 1, 1)->setText(texts[i]);
        }
        if (UpdatingProtectionBoxes)
            for (int page = 0; page < PageCount; ++page)
                m_protectionBoxes[page]->setChecked(boxes[page]);
    }
    if (read.outcome != StatusReadResult::Outcome::Read)
        m_prompt.message(QStringLiteral("Read STATUS ERROR. CRC did not match."));
    return read;
}

// ---- Programming data memory -----------------------------------------------------------------

void DataPage::onWriteMemoryClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    // Every byte is taken before anything is sent: a cell without a byte value stops the write
    // here, and a cell changed while the write runs cannot change what it programs.
    const int addresses = lastDataRow() * BytesPerRow;
    std::array<std::uint8_t, protocol::MemorySize> image{};
    for (int a = 0; a < addresses; ++a) {
        const int value = ValidateHexByte(cellText(a));
        if (value == InvalidHexByte) {
            m_prompt.message(
                QStringLiteral("Address %1 holds no hexadecimal byte. Nothing was programmed.").arg(Hex2(a)));
            return;
        }
        image[a] = static_cast<std::uint8_t>(value);
    }

    m_writingNotice->show();
    if (!m_comm.TestOrigin(addressing()).icPresent) {
        m_prompt.message(NoPresence);
        m_writingNotice->hide();
        return;
    }

    WaitCursor hourglass;
    m_holdWriteButton = true;
    m_writeMemoryButton->setEnabled(false);
    m_readMemoryButton->setEnabled(false);
    m_readStatusButton->setEnabled(false);
    setProtectionBoxesEnabled(false);

    for (int group = 0; group < addresses; group += GroupSize) {
        GroupBytes bytes{};
        std::copy_n(image.begin() + group, GroupSize, bytes.begin());
        const GroupWriteResult result = WriteMemoryGroup(m_comm, addressing(), group, bytes);
        using Outcome = GroupWriteResult::Outcome;
        if (result.outcome == Outcome::CommandCrcMismatch) {
            m_prompt.message(WriteCommandCrc);
            break;
        }
        if (result.outcome == Outcome::DataCrcMismatch) {
            m_prompt.message(QStringLiteral(
                "CRC mismatch of 8 bytes of data. Programming canceled up to last successful write, try again."));
            break;
        }
        if (result.outcome == Outcome::ReadBackDiffers) {
            m_prompt.message(QStringLiteral("Data not programmed correctly at address %1. Programming canceled up to "
                                            "last successful write, try again.")
                                 .arg(Hex2(result.address)));
            break;
        }
    }

    hourglass.restore();
    m_holdWriteButton = false;
    enableWrite();
    m_readMemoryButton->setEnabled(true);
    m_readStatusButton->setEnabled(true);
    setProtectionBoxesEnabled(true);
    m_writingNotice->hide();
}

void DataPage::onEpromEditReturnPressed() {
    const DeviceOperation op;
    if (!op)
        return;
    const QString typed = m_epromEdit->text();
    const int address = dataAddress(m_epromRow, m_epromColumn);

    std::optional<WaitCursor> hourglass;
    if (!m_comm.TestOrigin(addressing()).icPresent) {
        m_prompt.message(NoPresence);
    } else {
        hourglass.emplace();
        m_comm.WaitSeconds(Communication::SettleWait);
        const int value = ValidateHexByte(typed);
        if (value == InvalidHexByte) {
            m_prompt.message(typed + QStringLiteral(" is not a valid hex byte"));
        } else {
            const auto outcome = WriteMemoryByte(m_comm, addressing(), address, static_cast<std::uint8_t>(value));
            if (outcome == ByteWriteOutcome::Programmed || outcome == ByteWriteOutcome::ReadBackDiffers) {
                if (outcome == ByteWriteOutcome::Programmed)
                    setCellText(address, typed.toUpper());
                else
                    m_prompt.message(QStringLiteral("Data not programmed correctly."));
                m_epromEdit->hide();
                enableWrite();
                return;
            }
            m_prompt.message(outcome == ByteWriteOutcome::CommandCrcMismatch
                                 ? WriteCommandCrc
                                 : QStringLiteral("CRC mismatch of 8 bytes of data. Programming canceled, try again."));
        }
    }
    m_epromEdit->clear();
    m_epromEdit->hide();
    enableWrite();
}

// ---- Programming status memory ---------------------------------------------------------------

void DataPage::onProtectionBoxToggled(int index, bool checked) {
    const DeviceOperation op;
    if (!op) {
        // A click during another operation changes nothing, the box included.
        const QSignalBlocker quiet(m_protectionBoxes[index]);
        m_protectionBoxes[index]->setChecked(!checked);
        return;
    }
    if (UpdatingProtectionBoxes)
        return;

    std::optional<WaitCursor> hourglass;
    bool pulsed = false;
    if (!checked) {
        m_prompt.message(QStringLiteral("This bit cannot be cleared once programmed."));
    } else {
        hourglass.emplace();
        if (!m_comm.TestOrigin(addressing()).icPresent) {
            m_prompt.message(NoPresence);
        } else {
            m_comm.WaitSeconds(Communication::SettleWait);
            m_comm.CommInit(addressing());
            pulsed = WriteStatusByte(m_comm, 0x00, ProtectionByte(index));
            if (!pulsed)
                m_prompt.message(QStringLiteral("Write STATUS Error. CRC did not match."));
        }
    }

    UpdatingProtectionBoxes = true;
    // The boxes show only what the chip says. When the read cannot tell, the box goes back to
    // what it showed before the click, rather than claim a protection nobody has seen.
    const StatusReadResult read = ReadStatusBytes();
    const bool statusRead = read.outcome == StatusReadResult::Outcome::Read;
    if (!statusRead)
        m_protectionBoxes[index]->setChecked(!checked);
    UpdatingProtectionBoxes = false;
    // A pulse is no proof: only the page's bit read back as 0 is a protection.
    if (pulsed && statusRead && ((read.bytes[0] >> index) & 1u) != 0)
        m_prompt.message(StatusNotProgrammed);
}

void DataPage::onStatusEditReturnPressed() {
    const DeviceOperation op;
    if (!op)
        return;
    const QString typed = m_statusEdit->text();
    const int row = m_statusRow;

    if (!m_comm.TestOrigin(addressing()).icPresent) {
        m_prompt.message(NoPresence);
        return;
    }

    WaitCursor hourglass;
    m_comm.WaitSeconds(Communication::SettleWait);
    const int value = ValidateHexByte(typed);
    if (value == InvalidHexByte) {
        m_prompt.message(typed + QStringLiteral(" is not a valid hex byte."));
        m_statusEdit->hide();
        return;
    }

    m_comm.CommInit(addressing());
    QTableWidgetItem* cell = statusItem(row, 1);
    // The cell shows what is being programmed; the status read afterwards shows the chip's byte.
    // After a failed CRC it keeps the typed text until the next status read, beside the message.
    if (!WriteStatusByte(m_comm, row - 1, static_cast<std::uint8_t>(value), [&] { cell->setText(typed); })) {
        m_prompt.message(QStringLiteral("Write STATUS Error. CRC did not match."));
        return;
    }
    m_comm.WaitSeconds(Communication::SettleWait);
    m_comm.BusReadByte();
    m_comm.WaitSeconds(Communication::SettleWait);

    m_statusEdit->hide();
    const StatusReadResult read = ReadStatusBytes();
    if (read.outcome == StatusReadResult::Outcome::Read && read.bytes[row - 1] != value)
        m_prompt.message(StatusNotProgrammed);
}

// ---- Grid clicks and edit boxes --------------------------------------------------------------

void DataPage::onEpromGridClicked(int row, int column) {
    m_epromRow = row;
    m_epromColumn = column;
    m_comm.WaitSeconds(Communication::SettleWait);
    // A click that came during the wait has chosen the cell since.
    row = m_epromRow;
    column = m_epromColumn;
    if (row < 1 || column < FirstDataColumn)
        return;
    if (row >= FirstHalfOnlyRow && !m_fourPageMemory)
        return;

    const QRect cell = m_epromGrid->visualRect(m_epromGrid->model()->index(row, column));
    const int inset = Twips(EditBoxInset);
    m_epromEdit->setGeometry(cell.left() + inset, cell.top() + inset, cell.width() - inset + 1,
                             cell.height() - inset + 1);
    m_epromEdit->clear();
    m_epromEdit->show();
    m_epromEdit->raise();
    m_epromEdit->setFocus();
    m_writeMemoryButton->setEnabled(false);
}

void DataPage::onStatusGridClicked(int row, int column) {
    m_statusRow = row;
    m_statusColumn = column;
    m_comm.WaitSeconds(Communication::SettleWait);
    row = m_statusRow;
    column = m_statusColumn;
    if (column != 1 || row < 1)
        return;
    if (row >= FirstReadOnlyStatusRow) {
        m_statusEdit->hide();
        return;
    }

    const QRect cell = m_statusGrid->visualRect(m_statusGrid->model()->index(row, column));
    const int inset = Twips(EditBoxInset);
    m_statusEdit->setGeometry(cell.left() + inset, cell.top(), cell.width() - inset + 1, cell.height() + 1);
    m_statusEdit->clear();
    m_statusEdit->show();
    m_statusEdit->raise();
    m_statusEdit->setFocus();
}

void DataPage::onEpromEditEscapePressed() {
    m_epromEdit->clear();
    m_epromEdit->hide();
    enableWrite();
}

void DataPage::onEpromEditFocusLost() {
    // The typed text stays until the next click empties the box.
    m_epromEdit->hide();
    enableWrite();
}

void DataPage::onStatusEditFocusLost() {
    m_statusEdit->hide();
}

bool DataPage::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box || (box != m_epromEdit && box != m_statusEdit && box != m_eepromEdit))
        return QWidget::eventFilter(watched, event);

    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (box == m_eepromEdit)
            return true;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (box == m_epromEdit)
                onEpromEditReturnPressed();
            else
                onStatusEditReturnPressed();
            return true;
        }
        if (key == Qt::Key_Escape) {
            if (box == m_epromEdit)
                onEpromEditEscapePressed();
            else
                m_statusEdit->hide(); // the text stays until the next click
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Only focus taken by another control closes a box: not one hidden by the program, and
        // not a message box or another window taking the whole window's focus for a while.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (!box->isHidden() && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (box == m_epromEdit)
                onEpromEditFocusLost();
            else if (box == m_statusEdit)
                onStatusEditFocusLost();
            else
                box->hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
