#include "DataPage.h"

#include "CellEditBox.h"
#include "Communication.h"
#include "DeviceOperation.h"
#include "HexText.h"
#include "ImageDifferences.h"
#include "Prompt.h"
#include "SingleChipCheck.h"
#include "Twips.h"
#include "WaitCursor.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>

namespace kv {

namespace {

using namespace datagrid;
using protocol::GroupSize;
using protocol::PageCount;
using protocol::PageSize;
using protocol::StatusSize;

constexpr double FlashWait = 0.02;
const QColor FlashColour(255, 255, 0);

// Panel size, twips. The panel shows about 10200 x 7700 of the window.
constexpr int PageWidth = 10200;
constexpr int PageHeight = 7700;

const QString NoPresence = QStringLiteral("No presence pulse detected. Check IC.");
const QString StatusNotProgrammed = QStringLiteral("Status byte not programmed correctly.");
const QString WriteCommandCrc = QStringLiteral(
    "CRC mismatch of Write Memory Command, low byte and high byte address. Programming canceled, try again.");
const QString PageCommandCrc = QStringLiteral("CRC did not match for Read Memory/Page CRC Command and Address.");
const QString PageDataCrc = QStringLiteral("CRC did not match for read Page data CRC.");
const QString StatusReadCrc = QStringLiteral("Read STATUS ERROR. CRC did not match.");
const QString NothingProgrammed = QStringLiteral(" Nothing was programmed.");

// The first byte the chip cannot take, as the refusal names it.
QString Refusal(const ByteDifference& conflict) {
    return QStringLiteral("%1 %2 holds %3; %4 cannot be programmed over it. Nothing was programmed.")
        .arg(conflict.area == ByteDifference::Area::Data ? QStringLiteral("Address") : QStringLiteral("Status address"),
             Hex2(conflict.address), Hex2(conflict.chip), Hex2(conflict.image));
}

} // namespace

DataPage::DataPage(Communication& comm, Prompt& prompt, QWidget* parent)
    : QWidget(parent), m_comm(comm), m_prompt(prompt) {
    setObjectName(QStringLiteral("pic2022"));
    m_status = new OperationStatus(this);
    resize(TwipsSize(PageWidth, PageHeight));
    m_ui = BuildDataPageControls(*this);
    connectControls();
    makeEditBoxes();
    BuildEpromGrid();
    BuildStatusGrid();
}

DataPage::~DataPage() = default;

void DataPage::connectControls() {
    connect(m_ui.readMemoryButton, &QPushButton::clicked, this, &DataPage::onReadMemoryClicked);
    connect(m_ui.writeMemoryButton, &QPushButton::clicked, this, &DataPage::onWriteMemoryClicked);
    connect(m_ui.readStatusButton, &QPushButton::clicked, this, &DataPage::onReadStatusClicked);
    for (int page = 0; page < PageCount; ++page) {
        // Setting a box from code raises this too, as the status read relies on.
        connect(m_ui.protectionBoxes[page], &QAbstractButton::toggled, this,
                [this, page](bool checked) { onProtectionBoxToggled(page, checked); });
    }
    connect(m_ui.eepromGrid, &QTableWidget::cellClicked, this,
            [this](int, int) { m_comm.WaitSeconds(Communication::SettleWait); });
    m_ui.eepromEdit->installEventFilter(this);
    connect(m_ui.rebuildEpromGrid, &QPushButton::clicked, this, &DataPage::BuildEpromGrid);
    connect(m_ui.rebuildStatusGrid, &QPushButton::clicked, this, &DataPage::BuildStatusGrid);
}

void DataPage::makeEditBoxes() {
    using CellUse = CellEditBox::CellUse;
    CellEditBox::Handlers eprom;
    eprom.useOfCell = [this](int row, int column) {
        const bool outsideChip = row >= FirstHalfOnlyRow && !m_fourPageMemory;
        return row < 1 || column < FirstDataColumn || outsideChip ? CellUse::Ignore : CellUse::Edit;
    };
    eprom.opened = [this] { m_ui.writeMemoryButton->setEnabled(false); };
    eprom.returnPressed = [this] { onEpromEditReturnPressed(); };
    eprom.escapePressed = [this] {
        m_ui.epromEdit->clear();
        closeEpromEditBox();
    };
    // The typed text stays until the next click empties the box.
    eprom.focusLost = [this] { closeEpromEditBox(); };
    m_epromEditor = std::make_unique<CellEditBox>(*m_ui.epromGrid, *m_ui.epromEdit, m_comm,
                                                  CellEditBox::Fit::InsetLeftAndTop, std::move(eprom));

    CellEditBox::Handlers status;
    status.useOfCell = [](int row, int column) {
        if (column != StatusDataColumn || row < 1)
            return CellUse::Ignore;
        return row >= FirstReadOnlyStatusRow ? CellUse::CloseBox : CellUse::Edit;
    };
    status.returnPressed = [this] { onStatusEditReturnPressed(); };
    // The typed text stays until the next click empties the box.
    status.escapePressed = [this] { m_ui.statusEdit->hide(); };
    status.focusLost = [this] { m_ui.statusEdit->hide(); };
    m_statusEditor = std::make_unique<CellEditBox>(*m_ui.statusGrid, *m_ui.statusEdit, m_comm,
                                                   CellEditBox::Fit::InsetLeft, std::move(status));
}

void DataPage::BuildEpromGrid() {
    LayOutEpromGrid(*m_ui.epromGrid, *m_ui.msnLsnPicture);
}

void DataPage::BuildStatusGrid() {
    LayOutStatusGrid(*m_ui.statusGrid);
}

QTableWidgetItem* DataPage::epromItem(int row, int column) const {
    return m_ui.epromGrid->item(row, column);
}

QTableWidgetItem* DataPage::statusByteItem(int address) const {
    return m_ui.statusGrid->item(StatusRow(address), StatusDataColumn);
}

QString DataPage::cellText(int address) const {
    return epromItem(DataRow(address), DataColumn(address))->text();
}

void DataPage::setCellText(int address, const QString& text) {
    QTableWidgetItem* item = epromItem(DataRow(address), DataColumn(address));
    item->setTextAlignment(Qt::AlignCenter);
    item->setText(text);
}

void DataPage::closeEpromEditBox() {
    m_ui.epromEdit->hide();
    enableWrite();
}

void DataPage::releaseMemoryButtons() {
    for (QPushButton* button :
         {m_ui.writeMemoryButton, m_ui.readMemoryButton, m_ui.writeEepromButton, m_ui.readEepromButton})
        button->setEnabled(true);
}

int DataPage::lastDataRow() const {
    return m_fourPageMemory ? EpromRows - 1 : FirstHalfOnlyRow - 1;
}

void DataPage::enableWrite() {
    // "Read" and "Write" keep the button disabled for their whole run, whatever closes the edit
    // box (Escape, a click elsewhere, a file opened) during their waits.
    m_ui.writeMemoryButton->setEnabled(m_ui.epromEdit->isHidden() && !m_holdWriteButton);
}

void DataPage::setReadButtonsEnabled(bool enabled) {
    m_ui.readMemoryButton->setEnabled(enabled);
    m_ui.writeEepromButton->setEnabled(enabled);
    m_ui.readEepromButton->setEnabled(enabled);
    m_holdWriteButton = !enabled;
    if (enabled)
        enableWrite();
    else
        m_ui.writeMemoryButton->setEnabled(false);
}

void DataPage::holdButtonsForWrite(bool held) {
    m_holdWriteButton = held;
    if (held)
        m_ui.writeMemoryButton->setEnabled(false);
    else
        enableWrite();
    m_ui.readMemoryButton->setEnabled(!held);
    m_ui.readStatusButton->setEnabled(!held);
    setProtectionBoxesEnabled(!held);
}

void DataPage::setProtectionBoxesEnabled(bool enabled) {
    for (int page = 0; page < PageCount; ++page)
        m_ui.protectionBoxes[page]->setEnabled(enabled);
}

// ---- Reading ---------------------------------------------------------------------------------

void DataPage::onReadMemoryClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    const bool read = ReadMemory();
    if (m_comm.PresenceStatus != 1) {
        m_status->clear();
        tell(QStringLiteral("No device detected."));
    } else if (read) {
        m_status->succeeded(QStringLiteral("Chip read: %1 pages, CRC good.").arg(m_fourPageMemory ? PageCount : 2));
    } else {
        m_status->clear();
    }
}

bool DataPage::ReadMemory() {
    // Hidden before "Write" is disabled, so closing the box cannot bring it back.
    m_ui.epromEdit->hide();
    WaitCursor hourglass;
    setReadButtonsEnabled(false);

    bool allRead = false;
    m_comm.BusReset();
    if (m_comm.PresenceStatus == 1) {
        for (int r = 0; r < EpromRows; ++r)
            for (int c = 0; c < EpromColumns; ++c)
                epromItem(r, c)->setTextAlignment(Qt::AlignCenter);
        allRead = true;
        for (int page = 0; page < PageCount; ++page)
            allRead = readPageIntoGrid(page) && allRead;
    }

    hourglass.restore();
    setReadButtonsEnabled(true);
    return allRead;
}

bool DataPage::readPageIntoGrid(int page) {
    QTableWidgetItem* pageCell = epromItem(2 * page + 1, 0);
    const QVariant normalColour = pageCell->data(Qt::ForegroundRole);
    QFont reading = pageCell->font();
    reading.setBold(true);
    pageCell->setFont(reading);
    pageCell->setForeground(ReadingColour);

    const bool inDevice = m_fourPageMemory || page < 2;
    auto outcome = ReadPageOutcome::Read;
    if (inDevice) {
        m_status->progress(QStringLiteral("Reading page %1 of %2").arg(page + 1).arg(m_fourPageMemory ? PageCount : 2));
        outcome = ReadPage(m_comm, addressing(), page * PageSize, m_pageBuffer);
        if (outcome == ReadPageOutcome::CommandCrcMismatch)
            tell(PageCommandCrc);
        else if (outcome == ReadPageOutcome::DataCrcMismatch)
            tell(PageDataCrc);
    }
    // After a failed command CRC nothing of this page arrived: its cells keep what they showed
    // rather than another page's bytes left in the buffer.
    if (outcome != ReadPageOutcome::CommandCrcMismatch) {
        for (int j = 0; j < PageSize; ++j) {
            const int address = page * PageSize + j;
            QTableWidgetItem* item = epromItem(DataRow(address), DataColumn(address));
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
    return outcome == ReadPageOutcome::Read;
}

void DataPage::onReadStatusClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    UpdatingProtectionBoxes = true;
    const bool read = ReadStatusBytes().outcome == StatusReadResult::Outcome::Read;
    UpdatingProtectionBoxes = false;
    if (read)
        m_status->succeeded(QStringLiteral("Status memory read, CRC good."));
}

StatusReadResult DataPage::ReadStatusBytes() {
    WaitCursor hourglass;
    m_ui.statusEdit->hide();

    // Bytes whose CRC fails were never seen for sure: the cells and boxes go back to what they
    // showed before, so the grid never says the chip holds them.
    std::array<QString, StatusSize> texts;
    std::array<QVariant, StatusSize> alignments;
    std::array<bool, PageCount> boxes{};
    const auto keepShown = [&] {
        for (int i = 0; i < StatusSize; ++i) {
            texts[i] = statusByteItem(i)->text();
            alignments[i] = statusByteItem(i)->data(Qt::TextAlignmentRole);
        }
        for (int page = 0; page < PageCount; ++page)
            boxes[page] = m_ui.protectionBoxes[page]->isChecked();
    };
    const auto showByte = [&](int address, std::uint8_t byte) {
        if (address == 0 && UpdatingProtectionBoxes) {
            // A bit at 0 is a protected page.
            for (int page = 0; page < PageCount; ++page)
                m_ui.protectionBoxes[page]->setChecked(((byte >> page) & 1u) == 0);
        }
        QTableWidgetItem* item = statusByteItem(address);
        const QVariant background = item->data(Qt::BackgroundRole);
        item->setBackground(FlashColour);
        m_comm.WaitSeconds(FlashWait);
        item->setTextAlignment(address == 0 ? Qt::AlignHCenter | Qt::AlignBottom : Qt::AlignCenter);
        item->setText(Hex2(byte));
        item->setData(Qt::BackgroundRole, background);
    };

    m_status->progress(QStringLiteral("Reading status memory"));
    const StatusReadResult read = ReadStatusMemory(m_comm, addressing(), keepShown, showByte);
    if (read.outcome == StatusReadResult::Outcome::DataCrcMismatch) {
        for (int i = 0; i < StatusSize; ++i) {
            statusByteItem(i)->setData(Qt::TextAlignmentRole, alignments[i]);
            statusByteItem(i)->setText(texts[i]);
        }
        if (UpdatingProtectionBoxes)
            for (int page = 0; page < PageCount; ++page)
                m_ui.protectionBoxes[page]->setChecked(boxes[page]);
    }
    if (read.outcome != StatusReadResult::Outcome::Read)
        tell(StatusReadCrc);
    return read;
}

// ---- Programming data memory -----------------------------------------------------------------

void DataPage::onWriteMemoryClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    const int addresses = lastDataRow() * BytesPerRow;
    const std::optional<MemoryImage> image = gridImage(addresses);
    if (!image)
        return;

    m_ui.writingNotice->show();
    if (!m_comm.TestOrigin(addressing()).icPresent) {
        tell(NoPresence);
        m_ui.writingNotice->hide();
        return;
    }

    WaitCursor hourglass;
    holdButtonsForWrite(true);
    const bool programmed = chipTakesData(0, std::span(image->data(), addresses)) && programGroups(*image, addresses);
    hourglass.restore();
    holdButtonsForWrite(false);
    m_ui.writingNotice->hide();
    if (programmed)
        m_status->succeeded(QStringLiteral("%1 bytes programmed and verified.").arg(addresses));
    else
        m_status->clear();
}

std::optional<DataPage::MemoryImage> DataPage::gridImage(int addresses) {
    // Every byte is taken before anything is sent: a cell without a byte value stops the write
    // here, and a cell changed while the write runs cannot change what it programs.
    MemoryImage image{};
    for (int address = 0; address < addresses; ++address) {
        const int value = ValidateHexByte(cellText(address));
        if (value == InvalidHexByte) {
            tell(QStringLiteral("Address %1 holds no hexadecimal byte. Nothing was programmed.").arg(Hex2(address)));
            return std::nullopt;
        }
        image[address] = static_cast<std::uint8_t>(value);
    }
    return image;
}

void DataPage::tell(const QString& text) {
    // The box says how the operation went; the status line no longer says it is still running.
    m_status->clear();
    m_prompt.message(text);
}

bool DataPage::readPagesForCheck(int firstPage, int lastPage, ChipImage& chip) {
    for (int page = firstPage; page <= lastPage; ++page) {
        PageBuffer buffer{};
        const ReadPageOutcome outcome = ReadPage(m_comm, addressing(), page * PageSize, buffer);
        if (outcome != ReadPageOutcome::Read) {
            tell((outcome == ReadPageOutcome::CommandCrcMismatch ? PageCommandCrc : PageDataCrc) + NothingProgrammed);
            return false;
        }
        std::copy(buffer.begin(), buffer.end(), chip.data.begin() + std::ptrdiff_t(page) * PageSize);
    }
    return true;
}

bool DataPage::readStatusForCheck(ChipImage& chip) {
    const StatusReadResult status = ReadStatusMemory(m_comm, addressing());
    if (status.outcome != StatusReadResult::Outcome::Read) {
        tell(StatusReadCrc + NothingProgrammed);
        return false;
    }
    chip.status = status.bytes;
    return true;
}

bool DataPage::chipTakes(int firstPage, int lastPage, const std::function<void(ChipImage&)>& program) {
    if (!ProgrammingReachesOneChip(m_comm, m_prompt, addressing()))
        return false;
    // Into a buffer: the grid shows what is to be programmed, not what the chip holds.
    m_status->progress(QStringLiteral("Reading the chip before programming"));
    ChipImage chip;
    if (!readPagesForCheck(firstPage, lastPage, chip) || !readStatusForCheck(chip))
        return false;
    ChipImage wanted = chip;
    program(wanted);
    const std::vector<ByteDifference> conflicts = Conflicts(chip, wanted);
    if (conflicts.empty())
        return true;
    tell(Refusal(conflicts.front()));
    return false;
}

bool DataPage::chipTakesData(int firstAddress, std::span<const std::uint8_t> bytes) {
    const int lastAddress = firstAddress + int(bytes.size()) - 1;
    return chipTakes(firstAddress / PageSize, lastAddress / PageSize, [&](ChipImage& wanted) {
        wanted.status.reset(); // status bytes are not programmed here; the chip's tell the protection
        std::copy(bytes.begin(), bytes.end(), wanted.data.begin() + firstAddress);
    });
}

bool DataPage::chipTakesStatusByte(int address, std::uint8_t value) {
    // No data page: only the status bytes are read.
    return chipTakes(0, -1, [&](ChipImage& wanted) { (*wanted.status)[address] = value; });
}

bool DataPage::programGroups(const MemoryImage& image, int addresses) {
    using Outcome = GroupWriteResult::Outcome;
    for (int group = 0; group < addresses; group += GroupSize) {
        m_status->progress(
            QStringLiteral("Programming group %1 of %2").arg(group / GroupSize + 1).arg(addresses / GroupSize));
        GroupBytes bytes{};
        std::copy_n(image.begin() + group, GroupSize, bytes.begin());
        const GroupWriteResult result = WriteMemoryGroup(m_comm, addressing(), group, bytes);
        if (result.outcome == Outcome::CommandCrcMismatch) {
            tell(WriteCommandCrc);
            return false;
        }
        if (result.outcome == Outcome::DataCrcMismatch) {
            tell(QStringLiteral(
                "CRC mismatch of 8 bytes of data. Programming canceled up to last successful write, try again."));
            return false;
        }
        if (result.outcome == Outcome::ReadBackDiffers) {
            tell(QStringLiteral("Data not programmed correctly at address %1. Programming canceled up to "
                                "last successful write, try again.")
                     .arg(Hex2(result.address)));
            return false;
        }
    }
    return true;
}

void DataPage::onEpromEditReturnPressed() {
    const DeviceOperation op;
    if (!op)
        return;
    const QString typed = m_ui.epromEdit->text();
    const int address = DataAddress(m_epromEditor->row(), m_epromEditor->column());

    std::optional<WaitCursor> hourglass;
    if (!m_comm.TestOrigin(addressing()).icPresent) {
        tell(NoPresence);
    } else {
        hourglass.emplace();
        m_comm.WaitSeconds(Communication::SettleWait);
        const int value = ValidateHexByte(typed);
        const auto byte = static_cast<std::uint8_t>(value);
        if (value == InvalidHexByte) {
            tell(typed + QStringLiteral(" is not a valid hex byte"));
        } else if (!chipTakesData(address, std::span(&byte, 1))) {
            m_status->clear();
        } else {
            m_status->progress(QStringLiteral("Programming address %1").arg(Hex2(address)));
            const auto outcome = WriteMemoryByte(m_comm, addressing(), address, byte);
            if (outcome == ByteWriteOutcome::Programmed || outcome == ByteWriteOutcome::ReadBackDiffers) {
                if (outcome == ByteWriteOutcome::Programmed) {
                    setCellText(address, typed.toUpper());
                    m_status->succeeded(
                        QStringLiteral("Address %1 programmed and verified: %2.").arg(Hex2(address), Hex2(byte)));
                } else {
                    m_status->clear();
                    tell(QStringLiteral("Data not programmed correctly."));
                }
                closeEpromEditBox();
                return;
            }
            m_status->clear();
            tell(outcome == ByteWriteOutcome::CommandCrcMismatch
                     ? WriteCommandCrc
                     : QStringLiteral("CRC mismatch of 8 bytes of data. Programming canceled, try again."));
        }
    }
    m_ui.epromEdit->clear();
    closeEpromEditBox();
}

// ---- Programming status memory ---------------------------------------------------------------

void DataPage::onProtectionBoxToggled(int index, bool checked) {
    const DeviceOperation op;
    if (!op) {
        // A click during another operation changes nothing, the box included.
        const QSignalBlocker quiet(m_ui.protectionBoxes[index]);
        m_ui.protectionBoxes[index]->setChecked(!checked);
        return;
    }
    if (UpdatingProtectionBoxes)
        return;

    std::optional<WaitCursor> hourglass;
    bool pulsed = false;
    if (!checked) {
        tell(QStringLiteral("This bit cannot be cleared once programmed."));
    } else {
        hourglass.emplace();
        // A protection byte has every other bit at 1, so any chip can take it: only the chips
        // it would reach are checked.
        if (!m_comm.TestOrigin(addressing()).icPresent) {
            tell(NoPresence);
        } else if (!ProgrammingReachesOneChip(m_comm, m_prompt, addressing())) {
            // Nothing was sent that a status read could tell about (and with several chips it
            // would fail its CRC): the box just goes back.
            const QSignalBlocker quiet(m_ui.protectionBoxes[index]);
            m_ui.protectionBoxes[index]->setChecked(false);
            m_status->clear();
            return;
        } else {
            m_status->progress(QStringLiteral("Protecting page %1").arg(index));
            m_comm.WaitSeconds(Communication::SettleWait);
            m_comm.CommInit(addressing());
            pulsed = WriteStatusByte(m_comm, 0x00, ProtectionByte(index));
            if (!pulsed)
                tell(QStringLiteral("Write STATUS Error. CRC did not match."));
        }
    }

    UpdatingProtectionBoxes = true;
    // The boxes show only what the chip says. When the read cannot tell, the box goes back to
    // what it showed before the click, rather than claim a protection nobody has seen.
    const StatusReadResult read = ReadStatusBytes();
    const bool statusRead = read.outcome == StatusReadResult::Outcome::Read;
    if (!statusRead)
        m_ui.protectionBoxes[index]->setChecked(!checked);
    UpdatingProtectionBoxes = false;
    // A pulse is no proof: only the page's bit read back as 0 is a protection.
    const bool protectedNow = statusRead && ((read.bytes[0] >> index) & 1u) == 0;
    if (pulsed && statusRead && !protectedNow)
        tell(StatusNotProgrammed);
    if (pulsed && protectedNow)
        m_status->succeeded(QStringLiteral("Page %1 write-protected and verified.").arg(index));
    else
        m_status->clear();
}

void DataPage::onStatusEditReturnPressed() {
    const DeviceOperation op;
    if (!op)
        return;
    const QString typed = m_ui.statusEdit->text();
    const int address = StatusAddress(m_statusEditor->row());

    if (!m_comm.TestOrigin(addressing()).icPresent) {
        tell(NoPresence);
        return;
    }

    WaitCursor hourglass;
    m_comm.WaitSeconds(Communication::SettleWait);
    const int value = ValidateHexByte(typed);
    if (value == InvalidHexByte) {
        tell(typed + QStringLiteral(" is not a valid hex byte."));
        m_ui.statusEdit->hide();
        return;
    }

    const auto byte = static_cast<std::uint8_t>(value);
    if (!chipTakesStatusByte(address, byte)) {
        m_status->clear();
        m_ui.statusEdit->hide();
        return;
    }
    m_status->progress(QStringLiteral("Programming status address %1").arg(Hex2(address)));
    m_comm.CommInit(addressing());
    QTableWidgetItem* cell = statusByteItem(address);
    // The cell shows what is being programmed; the status read afterwards shows the chip's byte.
    // After a failed CRC it keeps the typed text until the next status read, beside the message.
    if (!WriteStatusByte(m_comm, address, byte, [&] { cell->setText(typed); })) {
        m_status->clear();
        tell(QStringLiteral("Write STATUS Error. CRC did not match."));
        return;
    }
    m_comm.WaitSeconds(Communication::SettleWait);
    m_comm.BusReadByte();
    m_comm.WaitSeconds(Communication::SettleWait);

    m_ui.statusEdit->hide();
    const StatusReadResult read = ReadStatusBytes();
    const bool statusRead = read.outcome == StatusReadResult::Outcome::Read;
    if (statusRead && read.bytes[address] != value)
        tell(StatusNotProgrammed);
    if (statusRead && read.bytes[address] == value)
        m_status->succeeded(
            QStringLiteral("Status address %1 programmed and verified: %2.").arg(Hex2(address), Hex2(byte)));
    else
        m_status->clear();
}

bool DataPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui.eepromEdit) {
        if (event->type() == QEvent::KeyPress)
            return true;
        if (event->type() == QEvent::FocusOut &&
            FocusTakenByAnotherControl(*m_ui.eepromEdit, *static_cast<QFocusEvent*>(event)))
            m_ui.eepromEdit->hide();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
