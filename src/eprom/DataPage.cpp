#include "DataPage.h"

#include "AdapterWatch.h"
#include "CellEditBox.h"
#include "Communication.h"
#include "DeviceOperation.h"
#include "FocusKeeper.h"
#include "GridCells.h"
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
#include <utility>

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
const QString NothingProgrammedYet = QStringLiteral("Nothing was programmed.");
const QString NothingRead = QStringLiteral("Nothing was read.");

// "00 to 3F": the addresses of the first bytes of the memory.
QString FirstAddresses(int bytes) {
    return QStringLiteral("00 to %1").arg(Hex2(bytes - 1));
}

// The first byte the chip cannot take, as the refusal names it.
QString Refusal(const ByteDifference& conflict) {
    return QStringLiteral("%1 %2 holds %3; %4 cannot be programmed over it. Nothing was programmed.")
        .arg(conflict.area == ByteDifference::Area::Data ? QStringLiteral("Address") : QStringLiteral("Status address"),
             Hex2(conflict.address), Hex2(conflict.chip), Hex2(conflict.image));
}

} // namespace

// One operation's watch on the adapter: while it lasts, the page's messages tell a lost adapter
// as such, once, in place of whatever the steps made of the empty bus it leaves.
class DataPage::AdapterScope {
public:
    // nothingDone: how the message ends when no adapter answers at all ("Nothing was read.").
    AdapterScope(DataPage& page, const QString& nothingDone) : m_page(page) {
        page.m_adapter.emplace(page.m_comm);
        page.m_noAdapterEnd = nothingDone;
        page.m_adapterTold = false;
    }
    ~AdapterScope() { m_page.m_adapter.reset(); }
    AdapterScope(const AdapterScope&) = delete;
    AdapterScope& operator=(const AdapterScope&) = delete;

private:
    DataPage& m_page;
};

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
    showTarget(addressing());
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
    // A keyboard user sees one lit selection: the grid being worked in.
    KeepOneSelection({m_ui.epromGrid, m_ui.statusGrid});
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
    eprom.keyRefused = [this](int row, int column) {
        m_status->note(EpromCellTakesNoEdit(row, column, m_fourPageMemory));
    };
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
    status.keyRefused = [this](int row, int column) { m_status->note(StatusCellTakesNoEdit(row, column)); };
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

void DataPage::showTarget(const Addressing& addressing) {
    m_ui.target->setText(AddressingText(addressing));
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
    const FocusKeeper keepFocus;
    const AdapterScope adapter(*this, NothingRead);
    whenAdapterLost(QStringLiteral("Read stopped before the first page: %1. Nothing was read; the grid is as it was.")
                        .arg(m_adapter->stoppedAnswering()));
    const bool read = ReadMemory();
    if (adapterFailed()) {
        // Told.
    } else if (m_comm.PresenceStatus != 1) {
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
        for (int page = 0; page < PageCount; ++page) {
            allRead = readPageIntoGrid(page) && allRead;
            if (adapterLost()) {
                // Nothing from this page on came from the chip: its cells are emptied rather than
                // show the empty bus's FF or an earlier read's bytes as the chip's.
                for (int unread = page; unread < PageCount; ++unread)
                    markPageNotRead(unread);
                allRead = false;
                break;
            }
        }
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
        whenAdapterLost(readStoppedAt(page));
        outcome = ReadPage(m_comm, addressing(), page * PageSize, m_pageBuffer);
        if (outcome == ReadPageOutcome::CommandCrcMismatch)
            tell(PageCommandCrc);
        else if (outcome == ReadPageOutcome::DataCrcMismatch)
            tell(PageDataCrc);
    }
    // After a failed command CRC nothing of this page arrived: its cells keep what they showed
    // rather than another page's bytes left in the buffer. After a lost adapter the caller empties
    // them.
    if (outcome != ReadPageOutcome::CommandCrcMismatch && !adapterLost()) {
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

void DataPage::markPageNotRead(int page) {
    // Pages beyond a 512-bit part read XX, as every read leaves them.
    const QString text = m_fourPageMemory || page < 2 ? QString() : QStringLiteral("XX");
    for (int j = 0; j < PageSize; ++j)
        setCellText(page * PageSize + j, text);
}

QString DataPage::readStoppedAt(int page) const {
    const int pages = m_fourPageMemory ? PageCount : 2;
    QString read;
    if (page == 0)
        read = QStringLiteral("No page was read");
    else if (page == 1)
        read = QStringLiteral("Page 1 of %1 was read (addresses %2)").arg(pages).arg(FirstAddresses(PageSize));
    else
        read = QStringLiteral("Pages 1 %1 %2 of %3 were read (addresses %4)")
                   .arg(page == 2 ? QStringLiteral("and") : QStringLiteral("to"))
                   .arg(page)
                   .arg(pages)
                   .arg(FirstAddresses(page * PageSize));
    return QStringLiteral("Read stopped at page %1 of %2: %3. %4; the cells of the pages not read are empty.")
        .arg(page + 1)
        .arg(pages)
        .arg(m_adapter->stoppedAnswering(), read);
}

void DataPage::onReadStatusClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    const FocusKeeper keepFocus;
    const AdapterScope adapter(*this, NothingRead);
    whenAdapterLost(statusReadStopped());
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
    StatusReadResult read = ReadStatusMemory(m_comm, addressing(), keepShown, showByte);
    // After a loss the bytes are the empty bus's, whatever their CRC says.
    if (read.outcome == StatusReadResult::Outcome::Read && m_adapter && m_adapter->failed())
        read.outcome = StatusReadResult::Outcome::DataCrcMismatch;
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
    const FocusKeeper keepFocus;
    const int addresses = lastDataRow() * BytesPerRow;
    const std::optional<MemoryImage> image = gridImage(addresses);
    if (!image)
        return;

    const AdapterScope adapter(*this, NothingProgrammedYet);
    whenAdapterLost(
        QStringLiteral("Write stopped: %1 before anything was programmed.").arg(m_adapter->stoppedAnswering()));
    m_ui.writingNotice->show();
    if (!m_comm.TestOrigin(addressing()).icPresent || adapterFailed()) {
        tell(NoPresence);
        m_ui.writingNotice->hide();
        return;
    }

    WaitCursor hourglass;
    holdButtonsForWrite(true);
    const std::optional<QString> written = writeImage(*image, addresses);
    hourglass.restore();
    holdButtonsForWrite(false);
    m_ui.writingNotice->hide();
    if (written)
        m_status->succeeded(*written);
    else
        m_status->clear();
}

std::optional<QString> DataPage::writeImage(const MemoryImage& image, int addresses) {
    ChipImage chip;
    if (!chipTakesData(0, std::span(image.data(), addresses), &chip))
        return std::nullopt;
    int changed = 0;
    for (int address = 0; address < addresses; ++address)
        changed += chip.data[address] != image[address] ? 1 : 0;
    // The check read every byte, each page under its CRC, and compared it exactly: a chip that
    // already holds the grid needs no pulse, and that comparison is its verification.
    if (changed == 0)
        return QStringLiteral("Nothing to change; all %1 verified.").arg(addresses);
    if (!programGroups(image, addresses))
        return std::nullopt;
    return QStringLiteral("%1 %2 changed; all %3 verified.")
        .arg(changed)
        .arg(changed == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"))
        .arg(addresses);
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
    if (m_adapter && m_adapter->failed()) {
        if (!std::exchange(m_adapterTold, true))
            m_prompt.message(m_adapter->lost() ? m_ifAdapterLost : m_adapter->noAdapter(m_noAdapterEnd));
        return;
    }
    m_prompt.message(text);
}

void DataPage::whenAdapterLost(const QString& text) {
    m_ifAdapterLost = text;
}

bool DataPage::adapterLost() const {
    return m_adapter && m_adapter->lost();
}

bool DataPage::adapterFailed() {
    if (!m_adapter || !m_adapter->failed())
        return false;
    tell(QString());
    return true;
}

QString DataPage::statusReadStopped() const {
    return QStringLiteral("Read Status stopped: %1. Nothing was read; the status grid is as it was.")
        .arg(m_adapter->stoppedAnswering());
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

bool DataPage::chipTakes(int firstPage, int lastPage, const std::function<void(ChipImage&)>& program, ChipImage* held) {
    if (!ProgrammingReachesOneChip(m_comm, m_prompt, addressing()))
        return false;
    // Into a buffer: the grid shows what is to be programmed, not what the chip holds.
    m_status->progress(QStringLiteral("Reading the chip before programming"));
    ChipImage chip;
    if (!readPagesForCheck(firstPage, lastPage, chip) || !readStatusForCheck(chip) || adapterFailed())
        return false;
    ChipImage wanted = chip;
    program(wanted);
    const std::vector<ByteDifference> conflicts = Conflicts(chip, wanted);
    if (conflicts.empty()) {
        if (held)
            *held = chip;
        return true;
    }
    tell(Refusal(conflicts.front()));
    return false;
}

bool DataPage::chipTakesData(int firstAddress, std::span<const std::uint8_t> bytes, ChipImage* held) {
    const int lastAddress = firstAddress + int(bytes.size()) - 1;
    return chipTakes(
        firstAddress / PageSize, lastAddress / PageSize,
        [&](ChipImage& wanted) {
            wanted.status.reset(); // status bytes are not programmed here; the chip's tell the protection
            std::copy(bytes.begin(), bytes.end(), wanted.data.begin() + firstAddress);
        },
        held);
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
        whenAdapterLost(writeStoppedAt(group / GroupSize, addresses / GroupSize));
        const GroupWriteResult result = WriteMemoryGroup(m_comm, addressing(), group, bytes);
        // A read-back of FF from a lost adapter can even match a group of FF.
        if (adapterFailed())
            return false;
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

QString DataPage::writeStoppedAt(int group, int groups) const {
    const QString stopped = QStringLiteral("Write stopped at group %1 of %2: %3; ")
                                .arg(group + 1)
                                .arg(groups)
                                .arg(m_adapter->stoppedAnswering());
    // The group in hand may have had its pulse, or part of its steps.
    if (group == 0)
        return stopped + QStringLiteral("group 1 (addresses %1) may hold part of its bytes, no other group is "
                                        "programmed. Write again to finish.")
                             .arg(FirstAddresses(GroupSize));
    const QString done = group == 1 ? QStringLiteral("group 1 of %1").arg(groups)
                                    : QStringLiteral("groups 1 to %1 of %2").arg(group).arg(groups);
    return stopped + QStringLiteral("the chip is partly programmed: %1 (addresses %2), and group %3 may hold part of "
                                    "its bytes. Write again to finish.")
                         .arg(done, FirstAddresses(group * GroupSize))
                         .arg(group + 1);
}

void DataPage::onEpromEditReturnPressed() {
    const DeviceOperation op;
    if (!op)
        return;
    const QString typed = m_ui.epromEdit->text();
    const int address = DataAddress(m_epromEditor->row(), m_epromEditor->column());

    const AdapterScope adapter(*this, NothingProgrammedYet);
    whenAdapterLost(QStringLiteral("Programming address %1 stopped: %2 before anything was programmed.")
                        .arg(Hex2(address), m_adapter->stoppedAnswering()));
    std::optional<WaitCursor> hourglass;
    if (!m_comm.TestOrigin(addressing()).icPresent || adapterFailed()) {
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
            whenAdapterLost(byteStopped(QStringLiteral("Programming address %1").arg(Hex2(address))));
            const auto outcome = WriteMemoryByte(m_comm, addressing(), address, byte);
            // A lost adapter's read-back of FF can even match the byte: it is told first.
            if (!adapterFailed() &&
                (outcome == ByteWriteOutcome::Programmed || outcome == ByteWriteOutcome::ReadBackDiffers)) {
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

QString DataPage::byteStopped(const QString& programming) const {
    return QStringLiteral("%1 stopped: %2; the chip may hold part of the byte. Type it again to finish.")
        .arg(programming, m_adapter->stoppedAnswering());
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
    // Watched from the first bus step on.
    std::optional<AdapterScope> adapter;
    bool pulsed = false;
    if (!checked) {
        tell(QStringLiteral("This bit cannot be cleared once programmed."));
        adapter.emplace(*this, NothingRead);
        whenAdapterLost(statusReadStopped());
    } else {
        hourglass.emplace();
        adapter.emplace(*this, NothingProgrammedYet);
        whenAdapterLost(QStringLiteral("Protecting page %1 stopped: %2 before anything was programmed.")
                            .arg(index)
                            .arg(m_adapter->stoppedAnswering()));
        // A protection byte has every other bit at 1, so any chip can take it: only the chips
        // it would reach are checked.
        // When nothing was sent that a status read could tell about, or no read could tell it, the
        // box just goes back.
        const auto uncheck = [this, index] {
            const QSignalBlocker quiet(m_ui.protectionBoxes[index]);
            m_ui.protectionBoxes[index]->setChecked(false);
        };
        const bool present = m_comm.TestOrigin(addressing()).icPresent;
        if (adapterFailed()) {
            uncheck();
            return;
        }
        if (!present) {
            tell(NoPresence);
        } else if (!ProgrammingReachesOneChip(m_comm, m_prompt, addressing())) {
            // With several chips a status read would fail its CRC.
            uncheck();
            m_status->clear();
            return;
        } else {
            m_status->progress(QStringLiteral("Protecting page %1").arg(index));
            whenAdapterLost(QStringLiteral("Protecting page %1 stopped: %2; the page may be protected already. Check "
                                           "its box again to finish.")
                                .arg(index)
                                .arg(m_adapter->stoppedAnswering()));
            m_comm.WaitSeconds(Communication::SettleWait);
            m_comm.CommInit(addressing());
            pulsed = WriteStatusByte(m_comm, 0x00, ProtectionByte(index));
            if (adapterFailed()) {
                uncheck();
                return;
            }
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

    const AdapterScope adapter(*this, NothingProgrammedYet);
    const QString programming = QStringLiteral("Programming status address %1").arg(Hex2(address));
    whenAdapterLost(QStringLiteral("%1 stopped: %2 before anything was programmed.")
                        .arg(programming, m_adapter->stoppedAnswering()));
    if (!m_comm.TestOrigin(addressing()).icPresent || adapterFailed()) {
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
    m_status->progress(programming);
    whenAdapterLost(byteStopped(programming));
    m_comm.CommInit(addressing());
    QTableWidgetItem* cell = statusByteItem(address);
    const QString shown = cell->text();
    // The cell shows what is being programmed; the status read afterwards shows the chip's byte.
    // After a failed CRC it keeps the typed text until the next status read, beside the message.
    const bool written = WriteStatusByte(m_comm, address, byte, [&] { cell->setText(typed); });
    if (adapterFailed()) {
        // Nothing more can be read: the cell shows what it showed before.
        cell->setText(shown);
        m_ui.statusEdit->hide();
        return;
    }
    if (!written) {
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
