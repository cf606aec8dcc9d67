/*
 * Shows the kv5520's fourteen registers as a grid with controls laid over it and turns those
 * controls into single pending register writes. It also performs the scan that Timer1 drives. The
 * grid and its overlay are placed only on first show or first scan, because their positions come
 * from the laid-out cells. Each scan holds the bus through OperationGuard and writes any pending
 * request first. It then reads all registers, fills the grid and m_state.registers, sets the bit
 * labels, switches and WOE selector, and advances the gauge and meters. While code sets a control
 * itself, UpdatingRegisterControls is raised, so the control's handler records nothing.
 */
#include "RegisterViewPage.h"

#include "ControlNames.h"

#include "Communication.h"
#include "HexText.h"
#include "MeterUnits.h"
#include "OperationGuard.h"
#include "RegisterBus.h"
#include "RegisterMeters.h"
#include "Twips.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>

namespace kv {

namespace reg = protocol::kv5520;

namespace {

using namespace registergrid;

constexpr std::array<const char*, 16> BitLabels = {"DCR",  "CCR",  "SCR",  "DTC",  "CTC", "STAT", "POR",  "RSVD",
                                                   "RSVD", "WOE0", "WOE1", "WOE2", "STD", "STC",  "SLEN", "RSVD"};
// Item index k stands for the WOE field value 7 − k, as DisplayWoeMicroVolts and onWoeChosen map
// it.
constexpr std::array<const char*, 7> WoeChoices = {"woe=3.05",  "woe=6.10",  "woe=9.15", "woe=12.20",
                                                   "woe=15.25", "woe=18.30", "woe=21.35"};

constexpr int BitLabelWidth = 615;
// Neighbouring labels overlap by 40 twips: bit 0 sits 4075 twips into its cell and bit 7 at 4075 −
// 7 × 575 = 50.
constexpr int BitLabelStep = BitLabelWidth - 40;
constexpr int ButtonHeight = RowHeight - 45; // the switches and the clear buttons

void setBold(QWidget* widget, bool bold) {
    QFont font = widget->font();
    // The font is reset only when the weight changes, so a scan that reads the same bits leaves
    // the widgets alone.
    if (font.bold() != bold) {
        font.setBold(bold);
        widget->setFont(font);
    }
}

} // namespace

RegisterViewPage::RegisterViewPage(Communication& comm, QWidget* parent, QWidget* meterParent)
    : QWidget(parent), m_comm(comm) {
    setObjectName(QStringLiteral("picRegisters"));
    setFocusPolicy(Qt::StrongFocus);
    // 9000 − 2475 = 6525 twips high, the part of the window below the meter area.
    resize(TwipsSize(RegisterMeters::AreaWidth, 9000 - 2475));
    m_registerGrid = MakeRegisterGrid(this);
    m_registerGrid->installEventFilter(this);
    buildBitLabels();
    buildWoeSelector();
    buildSwitches();
    buildClearButtons();
    // Under the grid, at its left edge; the grid never grows, so the button has its place.
    m_plotButton = named(new QPushButton(QStringLiteral("&Plot"), this), QStringLiteral("cmdPlot"));
    m_plotButton->setAccessibleName(QStringLiteral("Plot the data log"));
    m_plotButton->setToolTip(QStringLiteral("Charge, current and temperature of the data log against time"));
    m_plotButton->setGeometry(TwipsRect(120, 5330, 1000, 360));
    connect(m_plotButton, &QPushButton::clicked, this, &RegisterViewPage::plotRequested);
    m_deadCellPicture = named(new QLabel(this), QStringLiteral("imgDeadCell"));
    m_deadCellPicture->hide();
    // Without meterParent the meters go on the page itself, at its top left corner.
    m_meters = std::make_unique<RegisterMeters>(meterParent ? meterParent : this, !meterParent);
}

RegisterViewPage::~RegisterViewPage() = default;

void RegisterViewPage::buildBitLabels() {
    for (int i = 0; i < 16; ++i) {
        auto* label =
            named(new QLineEdit(QString::fromLatin1(BitLabels[i]), this), QStringLiteral("txtBitBold(%1)").arg(i));
        label->setAlignment(Qt::AlignCenter);
        label->setFrame(false);
        label->setReadOnly(i >= 2);
        label->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(mid); padding: 0px; }"));
        QFont labelFont = label->font();
        labelFont.setPointSizeF(7);
        label->setFont(labelFont);
        label->hide();
        m_bitLabels[i] = label;
    }
}

void RegisterViewPage::buildWoeSelector() {
    m_woeSelector = named(new QComboBox(this), QStringLiteral("cboWOE"));
    // Editable, with a read-only edit field, so it can show "WOE=", which is not one of the items,
    // while nothing can be typed or inserted.
    m_woeSelector->setEditable(true);
    m_woeSelector->setInsertPolicy(QComboBox::NoInsert);
    m_woeSelector->lineEdit()->setReadOnly(true);
    m_woeSelector->setEditText(QStringLiteral("WOE="));
    QFont arialSmall(QStringLiteral("Arial"));
    arialSmall.setPointSizeF(6.75);
    m_woeSelector->setFont(arialSmall);
    m_woeSelector->hide();
    connect(m_woeSelector, &QComboBox::currentIndexChanged, this, &RegisterViewPage::onWoeChosen);
}

void RegisterViewPage::buildSwitches() {
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSizeF(8.25);
    // Checkable push buttons emit toggled for setChecked from code as well as for clicks, which is
    // why BoldRegisterBits raises the guard flag around it.
    auto makeSwitch = [&](const QString& name, const QString& caption) {
        auto* button = named(new QPushButton(caption, this), name);
        button->setCheckable(true);
        button->setFont(arial);
        button->hide();
        return button;
    };
    m_slenSwitch = makeSwitch(QStringLiteral("chkSlen"), QStringLiteral("SLEN"));
    m_statSwitch = makeSwitch(QStringLiteral("chkStat"), QStringLiteral("STAT"));
    connect(m_slenSwitch, &QPushButton::toggled, this, &RegisterViewPage::onSlenToggled);
    connect(m_statSwitch, &QPushButton::toggled, this, &RegisterViewPage::onStatToggled);
}

void RegisterViewPage::buildClearButtons() {
    for (int i = 0; i < 5; ++i) {
        auto* button = named(new QPushButton(QStringLiteral("Clr"), this), QStringLiteral("cmdClr(%1)").arg(i));
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
        // i is captured by value, so each button reports its own counter.
        connect(button, &QPushButton::clicked, this, [this, i] { onClearCounterClicked(i); });
        m_clearButtons[i] = button;
    }
    m_clearAllButton = named(new QPushButton(QStringLiteral("All"), this), QStringLiteral("cmdClrAll"));
    m_clearAllButton->setFocusPolicy(Qt::NoFocus);
    m_clearAllButton->hide();
    connect(m_clearAllButton, &QPushButton::clicked, this, &RegisterViewPage::onClearAllClicked);
}

QWidget* RegisterViewPage::meters() const {
    return m_meters->area();
}

QRect RegisterViewPage::gaugeBarTwips() const {
    return m_meters->gaugeBarTwips();
}

void RegisterViewPage::setMetersVisible(bool visible) {
    // The bar appears once the meters have been computed.
    m_meters->setVisible(visible, m_gaugeSeeded);
}

void RegisterViewPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Whichever comes first lays the grid out: showing the page or a scan.
    if (!m_gridBuilt)
        BuildRegisterGrid();
}

void RegisterViewPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The meters belong to the view; they go when it goes.
    if (m_meters->area()->parentWidget() != this && !isVisible())
        m_meters->area()->hide();
}

void RegisterViewPage::BuildRegisterGrid() {
    LayOutRegisterGrid(*m_registerGrid, *m_deadCellPicture);
    m_gridBuilt = true;
    // The overlay needs the cell rectangles, so it is placed only after LayOutRegisterGrid has
    // sized the grid.
    InitNonGridObjects();
}

void RegisterViewPage::InitNonGridObjects() {
    placeBitLabels();
    placeClearButtons();
    placeWoeSelector();
    const QRect slenCell = RegisterCellRect(*m_registerGrid, ModeWoeRow, DescriptionColumn);
    // Placed after the bit labels, so raise puts the SLEN switch over label 14 (4075 − 6 × 575 =
    // 625 twips into the cell); the STAT switch at 1230 likewise covers label 5 at 1200.
    placeOverGrid(m_slenSwitch,
                  QRect(slenCell.left() + Twips(650), slenCell.top() + Twips(30), Twips(560), Twips(ButtonHeight)));
    const QRect statCell = RegisterCellRect(*m_registerGrid, ClrRow, DescriptionColumn);
    placeOverGrid(m_statSwitch,
                  QRect(statCell.left() + Twips(1230), statCell.top() + Twips(30), Twips(540), Twips(ButtonHeight)));
}

void RegisterViewPage::placeOverGrid(QWidget* control, const QRect& rect) {
    control->setGeometry(rect);
    control->show();
    // raise keeps the control above the grid, which was created before it.
    control->raise();
}

void RegisterViewPage::placeBitLabels() {
    // Labels 0 to 7 are CLR's bits, 8 to 15 MODE/WOE's; bit 7 leftmost.
    for (int i = 0; i < 16; ++i) {
        const QRect cell = RegisterCellRect(*m_registerGrid, i < 8 ? ClrRow : ModeWoeRow, DescriptionColumn);
        const int bit = i % 8;
        placeOverGrid(m_bitLabels[i], QRect(cell.left() + Twips(4075 - BitLabelStep * bit), cell.top() + Twips(20),
                                            Twips(BitLabelWidth), Twips(RowHeight - 40)));
    }
}

void RegisterViewPage::placeClearButtons() {
    const auto clearButtonRect = [this](int row) {
        const QRect cell = RegisterCellRect(*m_registerGrid, row, ClearColumn);
        return QRect(cell.left() + Twips(20), cell.top() + Twips(30), cell.width(), Twips(ButtonHeight));
    };
    // One on each counter's high-byte row.
    for (int i = 0; i < 5; ++i)
        placeOverGrid(m_clearButtons[i], clearButtonRect(2 * i + 1));
    placeOverGrid(m_clearAllButton, clearButtonRect(ClrRow));
}

void RegisterViewPage::placeWoeSelector() {
    const QRect cell = RegisterCellRect(*m_registerGrid, ModeWoeRow, TotalColumn);
    placeOverGrid(m_woeSelector,
                  QRect(cell.left() + Twips(20), cell.top() + Twips(15), cell.width(), Twips(RowHeight - 25)));
    // The list is filled only on the first placement; later calls just move the box.
    if (m_woeSelector->count() != 0)
        return;
    // The previous flag value is put back rather than cleared, so a caller that had raised it
    // keeps it raised.
    const bool was = m_state.UpdatingRegisterControls;
    m_state.UpdatingRegisterControls = true; // filling the list selects nothing to write
    for (const char* text : WoeChoices)
        m_woeSelector->addItem(QString::fromLatin1(text));
    // No item is selected, so the box shows "WOE=" until a read sets it.
    m_woeSelector->setCurrentIndex(-1);
    m_woeSelector->setEditText(QStringLiteral("WOE="));
    m_state.UpdatingRegisterControls = was;
}

void RegisterViewPage::BoldRegisterBits(int row, std::uint8_t value) {
    auto bit = [value](int position) { return (value >> position) & 1; };
    auto setSwitch = [this](QPushButton* switchButton, bool on) {
        setBold(switchButton, on);
        m_state.UpdatingRegisterControls = true;
        switchButton->setChecked(on);
        m_state.UpdatingRegisterControls = false;
    };
    // MODE/WOE bits 0 to 5 go to labels 8 to 13, bit 6 to the SLEN switch, bit 7 to label 15.
    if (row == ModeWoeRow) {
        for (int position = 0; position <= 5; ++position)
            setBold(m_bitLabels[8 + position], bit(position));
        setSwitch(m_slenSwitch, bit(6));
        setBold(m_bitLabels[15], bit(7));
    } else if (row == ClrRow) {
        for (int position = 0; position <= 4; ++position)
            setBold(m_bitLabels[position], bit(position));
        setSwitch(m_statSwitch, bit(5));
        setBold(m_bitLabels[6], bit(6));
        setBold(m_bitLabels[7], bit(7));
    } else if (row == FedRow) {
        if (m_fedBolder)
            m_fedBolder();
    }
}

void RegisterViewPage::DisplayWoeMicroVolts(std::uint8_t registerByte) {
    // The WOE field is bits 1 to 3: 0x0E gives 7 and selects item 0 ("woe=3.05"), 0x02 gives 1 and
    // selects item 6; a zero field leaves the selector as it is.
    const int step = (registerByte & 0x0E) / 2;
    if (step == 0)
        return;
    m_state.UpdatingRegisterControls = true;
    m_woeSelector->setCurrentIndex(7 - step);
    m_state.UpdatingRegisterControls = false;
}

QString RegisterViewPage::HexDigitToBinary(const QString& digit) {
    static const QString Digits = QStringLiteral("0123456789ABCDEF");
    // Only a single upper-case hex digit converts: "A" gives 1010, while anything else, lower case
    // included, gives 0000.
    const qsizetype value = digit.size() == 1 ? Digits.indexOf(digit[0]) : -1;
    if (value < 0)
        return QStringLiteral("0000");
    return QStringLiteral("%1").arg(value, 4, 2, QLatin1Char('0'));
}

void RegisterViewPage::UpdateMeters(bool charging) {
    m_meters->update(m_state, charging);
}

void RegisterViewPage::record(int addressLow, int registerNumber, int value) {
    PendingRegisterWrite& request = m_state.pending;
    // There is one request slot: each call overwrites any unsent request, restarts its attempts
    // and clears the message about a dropped write.
    request.Count = 1;
    request.AddressLow = static_cast<std::int16_t>(addressLow);
    // With AddressHigh 1, AddressLow 0x05 makes 0x0105 (the MODE/WOE row) and 0x04 makes 0x0104
    // (CLR).
    request.AddressHigh = 0x01;
    request.RegisterNumber = static_cast<std::int16_t>(registerNumber);
    request.Value = static_cast<std::int16_t>(value & 0xFF);
    request.Attempts = 0;
    request.Pending = true;
    m_droppedWrite.clear();
}

void RegisterViewPage::onWoeChosen() {
    if (m_state.UpdatingRegisterControls)
        return;
    const int index = m_woeSelector->currentIndex();
    if (index < 0)
        return;
    if (isVisible())
        setFocus();
    // Writes the field into bits 1 to 3 and keeps the other bits: index 0 gives 14 (0x0E), so
    // ModeWoe 0x40 becomes 0x4E.
    record(0x05, 4, (14 - 2 * index) | (m_state.registers.ModeWoe & 0xF1));
}

void RegisterViewPage::onSlenToggled(bool checked) {
    setBold(m_slenSwitch, checked);
    const int mode = m_state.registers.ModeWoe;
    // A request is recorded whole or not at all: touching the address of a pending request
    // would send its value to the other register.
    if (m_state.UpdatingRegisterControls || bool(mode & 0x40) == checked)
        return;
    // Adding or subtracting 64 only when bit 6 differs from checked sets or clears that bit alone.
    record(0x05, 4, checked ? mode + 64 : mode - 64);
}

void RegisterViewPage::onStatToggled(bool checked) {
    setBold(m_statSwitch, checked);
    const int clr = m_state.registers.CLR;
    if (m_state.UpdatingRegisterControls || bool(clr & 0x20) == checked)
        return;
    record(0x04, 3, checked ? clr + 32 : clr - 32);
}

void RegisterViewPage::onClearCounterClicked(int index) {
    m_clearButtons[index]->setEnabled(false);
    static constexpr std::array<int, 5> LowByteRegister = {13, 11, 9, 7, 5};
    // A bit already set stays set, so the counter is cleared all the same.
    record(0x04, LowByteRegister[index], m_state.registers.CLR | (1 << index));
}

void RegisterViewPage::onClearAllClicked() {
    m_clearAllButton->setEnabled(false);
    // Keeps bits 5 to 7 and sets all five clear bits, 0 to 4, at once.
    record(0x04, 3, (m_state.registers.CLR & 0xE0) | 0x1F);
}

bool RegisterViewPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_registerGrid && event->type() == QEvent::FocusIn) {
        // The grid never keeps the focus, so its cells are never selected or edited.
        setFocus();
        // Returning false lets the grid still handle the event; the focus has already moved back
        // to the page.
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void RegisterViewPage::setScanStatus(const QString& text) {
    m_meters->setScanStatus(text);
}

QString RegisterViewPage::scanStatus() const {
    return m_meters->scanStatus();
}

void RegisterViewPage::scan() {
    if (!m_pageShown)
        return;
    OperationGuard guard(QStringLiteral("Register scan"));
    // A refused guard means another operation holds the bus, and this tick does nothing.
    if (!guard)
        return;
    m_scanning = true;
    // m_scanning is reset on every return below, the early ones included.
    const auto scanned = qScopeGuard([this] { m_scanning = false; });
    if (!m_gridBuilt)
        BuildRegisterGrid();
    // A failed write skips the read for this tick; a retry, if one is kept, goes out on the next
    // tick.
    if (m_state.pending.Pending && !writePending())
        return;
    // The page was left during the write's settle waits: the main window is holding the page
    // change until this tick lets go of the bus, so end here rather than read.
    if (!m_pageShown)
        return;
    RegisterBytes bytes{};
    const RegisterOutcome read = ReadRegisters(m_comm, addressing(), &bytes);
    if (read != RegisterOutcome::Done) {
        setScanStatus(RegisterOutcomeText(read));
        return;
    }
    // A good read replaces any error on the status line with the dropped-write message, or clears
    // the line when there is none.
    setScanStatus(m_droppedWrite);
    showRegisters(bytes);
}

bool RegisterViewPage::writePending() {
    PendingRegisterWrite& pending = m_state.pending;
    const int address = (pending.AddressHigh << 8) | pending.AddressLow;
    // Taken before the bus steps: a control may record a new request during their waits, and
    // that one replaces this one whatever becomes of it.
    PendingRegisterWrite request = pending;
    // Cleared before the write, so a request recorded during its waits shows up below as Pending
    // again.
    pending.Pending = false;
    const RegisterOutcome written =
        WriteRegister(m_comm, addressing(), address, static_cast<std::uint8_t>(request.Value));
    if (written == RegisterOutcome::Done) {
        m_droppedWrite.clear();
        return true;
    }
    const QString failed = QStringLiteral("Register 0x%1 was not written: %2")
                               .arg(QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0')),
                                    RegisterOutcomeText(written));
    ++request.Attempts;
    // A newer request replaces this one; otherwise the copy is put back until it has failed
    // WriteRetries + 1 times, then dropped. If WriteRetries were 3, the first failure would report
    // "retry 1 of 3" and the fourth would give up.
    if (pending.Pending) {
        setScanStatus(failed + QStringLiteral(" The newer change is written next."));
    } else if (request.Attempts <= WriteRetries) {
        pending = request;
        setScanStatus(failed + QStringLiteral(" Retrying (retry %1 of %2).").arg(request.Attempts).arg(WriteRetries));
    } else {
        // Kept on the status line: the reads that follow would otherwise wipe it out at once.
        m_droppedWrite = failed + QStringLiteral(" Gave up after %1 retries.").arg(WriteRetries);
        setScanStatus(m_droppedWrite);
    }
    return false;
}

void RegisterViewPage::showRegisters(const std::array<std::uint8_t, 14>& bytes) {
    // bytes[i] is the register at 0x0102 + i; grid row r shows address 0x0110 - r.
    auto at = [&bytes](int address) { return bytes[address - reg::FirstRegister]; };
    // The low byte comes first: DCR is at(0x010F) << 8 | at(0x010E).
    auto word = [&](int lowAddress) { return (at(lowAddress + 1) << 8) | at(lowAddress); };
    MonitorRegisters& registers = m_state.registers;
    registers.DCR = word(0x010E);
    registers.CCR = word(0x010C);
    registers.SCR = word(0x010A);
    registers.DTC = word(0x0108);
    registers.CTC = word(0x0106);
    registers.CLR = at(reg::ClrRegister);
    registers.ModeWoe = at(reg::ModeWoeRegister);
    // The cast makes TEMP signed: bytes 0xFF and 0xF6 give 0xFFF6, shown as −10.
    registers.TEMP = static_cast<std::int16_t>(word(0x0102));

    for (int r = 1; r < Rows; ++r) {
        const int address = 0x0110 - r;
        const std::uint8_t value = at(address);
        const QString hex = Hex2(value);
        // Each hex digit becomes four bits: 0xA5 shows as 10100101.
        m_registerGrid->item(r, BinaryColumn)->setText(HexDigitToBinary(hex.left(1)) + HexDigitToBinary(hex.mid(1)));
        m_registerGrid->item(r, HexColumn)->setText(hex);
        m_registerGrid->item(r, DecimalColumn)->setText(QString::number(value));
    }
    // Totals on the high-byte rows of the 16-bit registers; TEMP is signed.
    const std::array<std::pair<int, std::int32_t>, 6> totals = {{{1, registers.DCR},
                                                                 {3, registers.CCR},
                                                                 {5, registers.SCR},
                                                                 {7, registers.DTC},
                                                                 {9, registers.CTC},
                                                                 {13, registers.TEMP}}};
    // Row 13 is TEMP's high byte, at 0x0103.
    for (const auto& [row, total] : totals)
        m_registerGrid->item(row, TotalColumn)->setText(QString::number(total));

    BoldRegisterBits(ModeWoeRow, static_cast<std::uint8_t>(registers.ModeWoe));
    BoldRegisterBits(ClrRow, static_cast<std::uint8_t>(registers.CLR));
    DisplayWoeMicroVolts(static_cast<std::uint8_t>(registers.ModeWoe));
    updateGaugeState();
}

void RegisterViewPage::updateGaugeState() {
    // The first call after construction seeds the gauge and later calls advance it;
    // setMetersVisible shows the bar only from then on.
    const bool charging = AdvanceGauge(m_state.gauge, ReadMeters(m_state.registers), !m_gaugeSeeded);
    m_gaugeSeeded = true;
    UpdateMeters(charging);
}

} // namespace kv
