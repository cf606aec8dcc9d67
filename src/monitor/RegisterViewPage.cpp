#include "RegisterViewPage.h"

#include "Communication.h"
#include "Fonts.h"
#include "GridCells.h"
#include "HexText.h"
#include "OperationGuard.h"
#include "RegisterBus.h"
#include "Twips.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>

#include <cmath>

namespace kv {

namespace reg = protocol::kv5520;

namespace {

struct RegisterRow {
    const char* address;
    const char* name;
    const char* description;
};

// Grid rows 1 to 14, high address first.
constexpr std::array<RegisterRow, 14> RegisterMap = {{
    {"0x010F", "DCRH", "DISCHARGE COUNT REGISTER  -  HIGH BYTE"},
    {"0x010E", "DCRL", "DISCHARGE COUNT REGISTER  -  LOW BYTE"},
    {"0x010D", "CCRH", "CHARGE COUNT REGISTER  -  HIGH BYTE"},
    {"0x010C", "CCRL", "CHARGE COUNT REGISTER  -  LOW BYTE"},
    {"0x010B", "SCRH", "SELF-DISCHARGE COUNT REGISTER  -  HIGH BYTE"},
    {"0x010A", "SCRL", "SELF-DISCHARGE COUNT REGISTER  -  LOW BYTE"},
    {"0x0109", "DTCH", "DISCHARGE TIMER COUNTER REGISTER  -  HIGH BYTE"},
    {"0x0108", "DTCL", "DISCHARGE TIMER COUNTER REGISTER  -  LOW BYTE"},
    {"0x0107", "CTCH", "CHARGE TIMER COUNTER REGISTER  -  HIGH BYTE"},
    {"0x0106", "CTCL", "CHARGE TIMER COUNTER REGISTER  -  LOW BYTE"},
    {"0x0105", "MODE/WOE", ""},
    {"0x0104", "CLR", ""},
    {"0x0103", "TEMPH", "TEMPERATURE  -  HIGH BYTE"},
    {"0x0102", "TEMPL", "TEMPERATURE  -  LOW BYTE"},
}};

struct ColumnDef {
    const char* header;
    int width;
};
constexpr std::array<ColumnDef, RegisterViewPage::Columns> ColumnDefs = {{
    {"Addr", 700},
    {"Name", 1000},
    {"Description", 4700},
    {"Binary", 800},
    {"Hex", 550},
    {"Dec", 550},
    {"Total Decimal", 1100},
    {"Clr", 460},
}};

constexpr std::array<const char*, 16> BitLabels = {"DCR",  "CCR",  "SCR",  "DTC",  "CTC", "STAT", "POR",  "RSVD",
                                                   "RSVD", "WOE0", "WOE1", "WOE2", "STD", "STC",  "SLEN", "RSVD"};
constexpr std::array<const char*, 7> WoeChoices = {"woe=3.05",  "woe=6.10",  "woe=9.15", "woe=12.20",
                                                   "woe=15.25", "woe=18.30", "woe=21.35"};
constexpr std::array<const char*, RegisterViewPage::Meters> MeterCaptions = {
    "Rem Cap ", "RSOC", "Operate", "Standby", "Temp", "Batt. Vltg", "Current", "Avg Curr"};

constexpr int HeaderRowHeight = 600;
constexpr int RowHeight = 325;
constexpr int BitLabelWidth = 615;
constexpr int BitLabelStep = BitLabelWidth - 40;
// The meter area: the main window's client from the panel column's right edge down to the panel.
constexpr int MeterAreaLeft = 1670;
constexpr int MeterAreaTop = 510;
constexpr int MeterAreaWidth = 12000 - 1670;
constexpr int MeterAreaHeight = 2475 - 510;

template <typename T> T* named(T* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

// A filled rectangle without a border: the gauge's background (hatched) and its bar (solid).
class GaugeShape final : public QWidget {
public:
    GaugeShape(const QBrush& brush, const QColor& background, QWidget* parent)
        : QWidget(parent), m_brush(brush), m_background(background) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (m_background.isValid())
            p.fillRect(rect(), m_background);
        p.fillRect(rect(), m_brush);
    }

private:
    QBrush m_brush;
    QColor m_background;
};

// The picture of a "Total Decimal" cell that has no value of its own: a light hatch.
QPixmap deadCellPicture(QSize size) {
    QPixmap picture(size);
    picture.fill(QColor(0xD8, 0xD8, 0xD8));
    QPainter p(&picture);
    p.fillRect(picture.rect(), QBrush(QColor(0xA8, 0xA8, 0xA8), Qt::BDiagPattern));
    return picture;
}

void setBold(QWidget* w, bool bold) {
    QFont f = w->font();
    if (f.bold() != bold) {
        f.setBold(bold);
        w->setFont(f);
    }
}

} // namespace

RegisterViewPage::RegisterViewPage(Communication& comm, QWidget* parent, QWidget* meterParent)
    : QWidget(parent), m_comm(comm) {
    setObjectName(QStringLiteral("picRegisters"));
    setFocusPolicy(Qt::StrongFocus);
    resize(TwipsSize(MeterAreaWidth, 9000 - 2475));
    buildControls();
    buildMeters(meterParent ? meterParent : this);
}

RegisterViewPage::~RegisterViewPage() = default;

void RegisterViewPage::buildControls() {
    m_registerGrid = MakeGrid(QStringLiteral("g"), Rows, Columns, this);
    m_registerGrid->setSelectionMode(QAbstractItemView::NoSelection);
    // Narrow columns: a small body font, and texts clipped rather than shortened to "...".
    QFont small = m_registerGrid->font();
    small.setPointSizeF(7);
    m_registerGrid->setFont(small);
    m_registerGrid->setTextElideMode(Qt::ElideNone);
    m_registerGrid->setFocusPolicy(Qt::StrongFocus);
    m_registerGrid->installEventFilter(this);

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

    m_woeSelector = named(new QComboBox(this), QStringLiteral("cboWOE"));
    m_woeSelector->setEditable(true);
    m_woeSelector->setInsertPolicy(QComboBox::NoInsert);
    m_woeSelector->lineEdit()->setReadOnly(true);
    m_woeSelector->setEditText(QStringLiteral("WOE="));
    QFont arialSmall(QStringLiteral("Arial"));
    arialSmall.setPointSizeF(6.75);
    m_woeSelector->setFont(arialSmall);
    m_woeSelector->hide();
    connect(m_woeSelector, &QComboBox::currentIndexChanged, this, &RegisterViewPage::onWoeChosen);

    QFont arial(QStringLiteral("Arial"));
    arial.setPointSizeF(8.25);
    auto makeSwitch = [&](const QString& name, const QString& caption) {
        auto* b = named(new QPushButton(caption, this), name);
        b->setCheckable(true);
        b->setFont(arial);
        b->hide();
        return b;
    };
    m_slenSwitch = makeSwitch(QStringLiteral("chkSlen"), QStringLiteral("SLEN"));
    m_statSwitch = makeSwitch(QStringLiteral("chkStat"), QStringLiteral("STAT"));
    connect(m_slenSwitch, &QPushButton::toggled, this, &RegisterViewPage::onSlenToggled);
    connect(m_statSwitch, &QPushButton::toggled, this, &RegisterViewPage::onStatToggled);

    for (int i = 0; i < 5; ++i) {
        auto* b = named(new QPushButton(QStringLiteral("Clr"), this), QStringLiteral("cmdClr(%1)").arg(i));
        b->setFocusPolicy(Qt::NoFocus);
        b->hide();
        connect(b, &QPushButton::clicked, this, [this, i] { onClearCounterClicked(i); });
        m_clearButtons[i] = b;
    }
    m_clearAllButton = named(new QPushButton(QStringLiteral("All"), this), QStringLiteral("cmdClrAll"));
    m_clearAllButton->setFocusPolicy(Qt::NoFocus);
    m_clearAllButton->hide();
    connect(m_clearAllButton, &QPushButton::clicked, this, &RegisterViewPage::onClearAllClicked);

    m_deadCellPicture = named(new QLabel(this), QStringLiteral("imgDeadCell"));
    m_deadCellPicture->hide();
}

void RegisterViewPage::buildMeters(QWidget* meterParent) {
    m_meterArea = named(new QWidget(meterParent), QStringLiteral("picMeters"));
    if (meterParent == this)
        m_meterArea->setGeometry(0, 0, Twips(MeterAreaWidth), Twips(MeterAreaHeight));
    else
        m_meterArea->setGeometry(TwipsRect(MeterAreaLeft, MeterAreaTop, MeterAreaWidth, MeterAreaHeight));
    // Opaque, like the panels: what the window draws beneath stays hidden.
    m_meterArea->setAutoFillBackground(true);
    QPalette areaPalette = m_meterArea->palette();
    areaPalette.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEA));
    m_meterArea->setPalette(areaPalette);
    m_meterArea->hide();

    // Form twips to the meter area.
    auto area = [](int left, int top, int width, int height) {
        return TwipsRect(left - MeterAreaLeft, top - MeterAreaTop, width, height);
    };
    const QFont comic = LetteringFont(9.75);
    for (int i = 0; i < Meters; ++i) {
        // Two columns of four, either side of the gauge.
        const int left = i < 4 ? 1900 : 6400;
        const int top = 620 + (i % 4) * 400;
        auto* caption = named(new QLabel(QString::fromLatin1(MeterCaptions[i]), m_meterArea),
                              QStringLiteral("lblMeterLabel(%1)").arg(i));
        caption->setFont(comic);
        caption->setAttribute(Qt::WA_TranslucentBackground);
        caption->setGeometry(area(left, top, 1300, 340));
        caption->hide();
        m_meterCaptions[i] = caption;
        auto* value = named(new QLabel(m_meterArea), QStringLiteral("lblMeter(%1)").arg(i));
        value->setFont(comic);
        value->setStyleSheet(QStringLiteral("QLabel { background: #C0C0C0; border: 1px solid #707070; }"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setContentsMargins(4, 0, 4, 0);
        value->setGeometry(area(left + 1350, top, 1850, 340));
        value->hide();
        m_meterValues[i] = value;
    }
    m_gaugeBackground = named(new GaugeShape(QBrush(Qt::black, Qt::DiagCrossPattern), QColor(64, 64, 64), m_meterArea),
                              QStringLiteral("shpBattBkgnd"));
    m_gaugeBackground->setGeometry(area(GaugeLeft, GaugeTop, 375, 510));
    m_gaugeBackground->hide();
    m_gaugeFill = named(new GaugeShape(QBrush(Qt::red), QColor(), m_meterArea), QStringLiteral("shpRSOC"));
    m_gaugeFill->setGeometry(area(GaugeLeft, GaugeTop, 375, 0));
    m_gaugeFill->hide();
    m_gaugeBar = QRect(GaugeLeft, GaugeTop, 375, 0);

    m_scanStatusLine = named(new QLabel(m_meterArea), QStringLiteral("lblScanStatus"));
    m_scanStatusLine->setGeometry(area(1900, 2180, 8000, 260));
    m_scanStatusLine->setStyleSheet(QStringLiteral("color: #B00000;"));
}

void RegisterViewPage::setMetersVisible(bool visible) {
    m_meterArea->setVisible(visible);
    if (visible)
        m_meterArea->raise();
    for (int i = 0; i < Meters; ++i) {
        m_meterCaptions[i]->setVisible(visible);
        m_meterValues[i]->setVisible(visible);
    }
    m_gaugeBackground->setVisible(visible);
    // The bar appears once the meters have been computed.
    if (!visible)
        m_gaugeFill->hide();
    else if (m_gaugeSeeded)
        m_gaugeFill->show();
}

void RegisterViewPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_gridBuilt)
        BuildRegisterGrid();
}

void RegisterViewPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The meters belong to the view; they go when it goes.
    if (m_meterArea->parentWidget() != this && !isVisible())
        m_meterArea->hide();
}

void RegisterViewPage::BuildRegisterGrid() {
    QTableWidget* g = m_registerGrid;
    g->setRowCount(Rows);
    g->setColumnCount(Columns);
    g->setRowHeight(0, Twips(HeaderRowHeight));
    for (int r = 1; r < Rows; ++r)
        g->setRowHeight(r, Twips(RowHeight));
    int width = 0;
    for (int c = 0; c < Columns; ++c) {
        g->setColumnWidth(c, Twips(ColumnDefs[c].width));
        width += Twips(ColumnDefs[c].width);
    }
    int height = Twips(HeaderRowHeight) + (Rows - 1) * Twips(RowHeight);
    g->setGeometry(Twips(120), Twips(60), width + 2 * g->frameWidth(), height + 2 * g->frameWidth());

    StyleCells(g, 2);
    QFont headerFont = g->font();
    headerFont.setPointSize(12);
    for (int c = 0; c < Columns; ++c) {
        QTableWidgetItem* item = g->item(0, c);
        item->setText(QString::fromLatin1(ColumnDefs[c].header));
        item->setFont(headerFont);
        item->setTextAlignment(Qt::AlignCenter);
    }
    for (int r = 1; r < Rows; ++r) {
        const RegisterRow& row = RegisterMap[r - 1];
        g->item(r, 0)->setText(QString::fromLatin1(row.address));
        g->item(r, 0)->setTextAlignment(Qt::AlignCenter);
        g->item(r, 1)->setText(QString::fromLatin1(row.name));
        g->item(r, 1)->setTextAlignment(Qt::AlignCenter);
        g->item(r, 2)->setText(QString::fromLatin1(row.description));
        if (r != ModeWoeRow && r != ClrRow)
            g->item(r, 2)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->item(r, 3)->setTextAlignment(Qt::AlignCenter);
        g->item(r, 4)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->item(r, 5)->setTextAlignment(Qt::AlignCenter);
        g->item(r, 6)->setTextAlignment(Qt::AlignCenter);
    }
    // Low bytes and CLR have no total of their own.
    const QPixmap dead = deadCellPicture(QSize(Twips(1100) - 1, Twips(RowHeight) - 1));
    m_deadCellPicture->setPixmap(dead);
    for (int r = 2; r < Rows; r += 2)
        SetCellPicture(g, r, 6, dead);
    m_gridBuilt = true;
    InitNonGridObjects();
}

void RegisterViewPage::InitNonGridObjects() {
    const int frame = m_registerGrid->frameWidth();
    auto cell = [&](int row, int column) {
        return QRect(m_registerGrid->x() + frame + m_registerGrid->columnViewportPosition(column),
                     m_registerGrid->y() + frame + m_registerGrid->rowViewportPosition(row),
                     m_registerGrid->columnWidth(column), m_registerGrid->rowHeight(row));
    };
    const int labelHeight = Twips(RowHeight - 40);
    for (int i = 0; i < 16; ++i) {
        const QRect c = cell(i < 8 ? ClrRow : ModeWoeRow, 2);
        const int step = i < 8 ? i : i - 8;
        m_bitLabels[i]->setGeometry(c.left() + Twips(4075 - BitLabelStep * step), c.top() + Twips(20),
                                    Twips(BitLabelWidth), labelHeight);
        m_bitLabels[i]->show();
        m_bitLabels[i]->raise();
    }
    const int buttonHeight = Twips(RowHeight - 45);
    for (int i = 0; i < 5; ++i) {
        const QRect c = cell(2 * i + 1, 7);
        m_clearButtons[i]->setGeometry(c.left() + Twips(20), c.top() + Twips(30), c.width(), buttonHeight);
        m_clearButtons[i]->show();
        m_clearButtons[i]->raise();
    }
    {
        const QRect c = cell(ClrRow, 7);
        m_clearAllButton->setGeometry(c.left() + Twips(20), c.top() + Twips(30), c.width(), buttonHeight);
        m_clearAllButton->show();
        m_clearAllButton->raise();
    }
    {
        const QRect c = cell(ModeWoeRow, 6);
        m_woeSelector->setGeometry(c.left() + Twips(20), c.top() + Twips(15), c.width(), Twips(RowHeight - 25));
        m_woeSelector->show();
        m_woeSelector->raise();
        if (m_woeSelector->count() == 0) {
            const bool was = m_state.UpdatingRegisterControls;
            m_state.UpdatingRegisterControls = true; // filling the list selects nothing to write
            for (const char* text : WoeChoices)
                m_woeSelector->addItem(QString::fromLatin1(text));
            m_woeSelector->setCurrentIndex(-1);
            m_woeSelector->setEditText(QStringLiteral("WOE="));
            m_state.UpdatingRegisterControls = was;
        }
    }
    {
        const QRect c = cell(ModeWoeRow, 2);
        m_slenSwitch->setGeometry(c.left() + Twips(650), c.top() + Twips(30), Twips(560), buttonHeight);
        m_slenSwitch->show();
        m_slenSwitch->raise();
    }
    {
        const QRect c = cell(ClrRow, 2);
        m_statSwitch->setGeometry(c.left() + Twips(1230), c.top() + Twips(30), Twips(540), buttonHeight);
        m_statSwitch->show();
        m_statSwitch->raise();
    }
}

void RegisterViewPage::BoldRegisterBits(int row, std::uint8_t value) {
    auto bit = [value](int b) { return (value >> b) & 1; };
    auto setSwitch = [this](QPushButton* sw, bool on) {
        setBold(sw, on);
        m_state.UpdatingRegisterControls = true;
        sw->setChecked(on);
        m_state.UpdatingRegisterControls = false;
    };
    if (row == ModeWoeRow) {
        for (int b = 0; b <= 5; ++b)
            setBold(m_bitLabels[8 + b], bit(b));
        setSwitch(m_slenSwitch, bit(6));
        setBold(m_bitLabels[15], bit(7));
    } else if (row == ClrRow) {
        for (int b = 0; b <= 4; ++b)
            setBold(m_bitLabels[b], bit(b));
        setSwitch(m_statSwitch, bit(5));
        setBold(m_bitLabels[6], bit(6));
        setBold(m_bitLabels[7], bit(7));
    } else if (row == FedRow) {
        if (m_fedBolder)
            m_fedBolder();
    }
}

void RegisterViewPage::DisplayWoeMicroVolts(std::uint8_t registerByte) {
    const int step = (registerByte & 0x0E) / 2;
    if (step == 0)
        return;
    m_state.UpdatingRegisterControls = true;
    m_woeSelector->setCurrentIndex(7 - step);
    m_state.UpdatingRegisterControls = false;
}

QString RegisterViewPage::HexDigitToBinary(const QString& digit) {
    static const QString Digits = QStringLiteral("0123456789ABCDEF");
    const int value = digit.size() == 1 ? Digits.indexOf(digit[0]) : -1;
    if (value < 0)
        return QStringLiteral("0000");
    return QStringLiteral("%1").arg(value, 4, 2, QLatin1Char('0'));
}

QString RegisterViewPage::FormatNumber(double value, int minDigits, int decimals) {
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(std::abs(value) * scale) / scale;
    const bool negative = value < 0 && rounded != 0;
    QString text = QString::number(rounded, 'f', decimals);
    const int point = decimals > 0 ? text.indexOf(QLatin1Char('.')) : text.size();
    if (point < minDigits)
        text.prepend(QString(minDigits - point, QLatin1Char('0')));
    return negative ? QLatin1Char('-') + text : text;
}

void RegisterViewPage::UpdateMeters(bool charging) {
    GaugeState& g = m_state.gauge;
    auto& position = m_samples.position;
    auto& slot = m_samples.slot;
    ++position;

    double remainingMah = g.ChargeMah - g.DischargeMah;
    if (remainingMah < 0)
        remainingMah = 0;
    m_meterValues[0]->setText(FormatNumber(remainingMah, 2, 1) + QStringLiteral(" mAh"));
    const double percent = remainingMah / m_state.FullCapacityMah * 100;
    m_meterValues[1]->setText(FormatNumber(percent, 2, 2) + QStringLiteral("     %"));

    int height = static_cast<int>(std::lround(remainingMah / m_state.FullCapacityMah * GaugeFullHeight));
    if (height > GaugeFullHeight)
        height = GaugeFullHeight;
    m_gaugeBar = QRect(GaugeLeft, GaugeBottom - height, 375, height);
    m_gaugeFill->setGeometry(TwipsRect(GaugeLeft - MeterAreaLeft, m_gaugeBar.top() - MeterAreaTop, 375, height));
    m_gaugeFill->show();
    m_gaugeFill->raise();

    auto average = [&] {
        double sum = 0;
        for (int i = 1; i <= 10; ++i)
            sum += slot[i];
        return sum / 10;
    };
    if (charging) {
        if (g.ChargeHours - g.PrevChargeHours > 0) {
            g.ChargeCurrentMa = (g.ChargeMah - g.PrevChargeMah) / (g.ChargeHours - g.PrevChargeHours);
            m_meterValues[6]->setText(FormatNumber(g.ChargeCurrentMa, 4, 0) + QStringLiteral("    mA"));
            slot[position] = g.ChargeCurrentMa;
            m_meterValues[7]->setText(FormatNumber(average(), 4, 0) + QStringLiteral("    mA"));
        }
    } else if (g.DischargeHours - g.PrevDischargeHours > 0) {
        g.DischargeCurrentMa = (g.DischargeMah - g.PrevDischargeMah) / (g.DischargeHours - g.PrevDischargeHours);
        m_meterValues[6]->setText(FormatNumber(-g.DischargeCurrentMa, 4, 0) + QStringLiteral("  mA"));
        slot[position] = g.DischargeCurrentMa;
        m_meterValues[7]->setText(FormatNumber(-average(), 4, 0) + QStringLiteral("  mA"));
    }
    if (position == 11)
        position = 0;
    m_meterValues[2]->setText(FormatNumber(remainingMah / m_state.OperateCurrentMa, 2, 2) + QStringLiteral("   hrs"));
    m_meterValues[4]->setText(FormatNumber(g.TemperatureC, 2, 2) + QStringLiteral("   \u00B0C"));
}

void RegisterViewPage::record(int addressLow, int registerNumber, int value) {
    PendingRegisterWrite& p = m_state.pending;
    p.Count = 1;
    p.AddressLow = static_cast<std::int16_t>(addressLow);
    p.AddressHigh = 0x01;
    p.RegisterNumber = static_cast<std::int16_t>(registerNumber);
    p.Value = static_cast<std::int16_t>(value & 0xFF);
    p.Attempts = 0;
    p.Pending = true;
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
    record(0x05, 4, (14 - 2 * index) | (m_state.registers.ModeWoe & 0xF1));
}

void RegisterViewPage::onSlenToggled(bool checked) {
    setBold(m_slenSwitch, checked);
    const int mode = m_state.registers.ModeWoe;
    // A request is recorded whole or not at all: touching the address of a pending request
    // would send its value to the other register.
    if (m_state.UpdatingRegisterControls || bool(mode & 0x40) == checked)
        return;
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
    record(0x04, 3, (m_state.registers.CLR & 0xE0) | 0x1F);
}

bool RegisterViewPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_registerGrid && event->type() == QEvent::FocusIn) {
        // The grid never keeps the focus, so its cells are never selected or edited.
        setFocus();
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void RegisterViewPage::setScanStatus(const QString& text) {
    m_scanStatusLine->setText(text);
}

QString RegisterViewPage::scanStatus() const {
    return m_scanStatusLine->text();
}

void RegisterViewPage::scan() {
    if (!m_pageShown)
        return;
    OperationGuard guard;
    if (!guard)
        return;
    m_scanning = true;
    const auto scanned = qScopeGuard([this] { m_scanning = false; });
    if (!m_gridBuilt)
        BuildRegisterGrid();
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
    setScanStatus(m_droppedWrite);
    showRegisters(bytes);
}

bool RegisterViewPage::writePending() {
    PendingRegisterWrite& p = m_state.pending;
    const int address = (p.AddressHigh << 8) | p.AddressLow;
    // Taken before the bus steps: a control may record a new request during their waits, and
    // that one replaces this one whatever becomes of it.
    PendingRegisterWrite request = p;
    p.Pending = false;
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
    if (p.Pending) {
        setScanStatus(failed + QStringLiteral(" The newer change is written next."));
    } else if (request.Attempts <= WriteRetries) {
        p = request;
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
    auto word = [&](int lowAddress) { return (at(lowAddress + 1) << 8) | at(lowAddress); };
    MonitorRegisters& m = m_state.registers;
    m.DCR = word(0x010E);
    m.CCR = word(0x010C);
    m.SCR = word(0x010A);
    m.DTC = word(0x0108);
    m.CTC = word(0x0106);
    m.CLR = at(reg::ClrRegister);
    m.ModeWoe = at(reg::ModeWoeRegister);
    m.TEMP = static_cast<std::int16_t>(word(0x0102));

    for (int r = 1; r < Rows; ++r) {
        const int address = 0x0110 - r;
        const std::uint8_t value = at(address);
        const QString hex = Hex2(value);
        m_registerGrid->item(r, 3)->setText(HexDigitToBinary(hex.left(1)) + HexDigitToBinary(hex.mid(1)));
        m_registerGrid->item(r, 4)->setText(hex);
        m_registerGrid->item(r, 5)->setText(QString::number(value));
    }
    // Totals on the high-byte rows of the 16-bit registers; TEMP is signed.
    const std::array<std::pair<int, std::int32_t>, 6> totals = {
        {{1, m.DCR}, {3, m.CCR}, {5, m.SCR}, {7, m.DTC}, {9, m.CTC}, {13, m.TEMP}}};
    for (const auto& [row, total] : totals)
        m_registerGrid->item(row, 6)->setText(QString::number(total));

    BoldRegisterBits(ModeWoeRow, static_cast<std::uint8_t>(m.ModeWoe));
    BoldRegisterBits(ClrRow, static_cast<std::uint8_t>(m.CLR));
    DisplayWoeMicroVolts(static_cast<std::uint8_t>(m.ModeWoe));
    updateGaugeState();
}

void RegisterViewPage::updateGaugeState() {
    const MonitorRegisters& m = m_state.registers;
    GaugeState& g = m_state.gauge;
    const float chargeMah = static_cast<float>(m.CCR * reg::ChargeCountMah);
    const float dischargeMah = static_cast<float>(m.DCR * reg::ChargeCountMah);
    const float chargeHours = static_cast<float>(m.CTC * reg::TimerCountSeconds / 3600.0);
    const float dischargeHours = static_cast<float>(m.DTC * reg::TimerCountSeconds / 3600.0);
    // The first reading, and one after a counter was cleared or wrapped, has no step to measure a
    // current over: it only becomes the previous reading.
    const bool restart = !m_gaugeSeeded || chargeMah < g.ChargeMah || dischargeMah < g.DischargeMah ||
                         chargeHours < g.ChargeHours || dischargeHours < g.DischargeHours;
    g.PrevChargeMah = restart ? chargeMah : g.ChargeMah;
    g.PrevDischargeMah = restart ? dischargeMah : g.DischargeMah;
    g.PrevChargeHours = restart ? chargeHours : g.ChargeHours;
    g.PrevDischargeHours = restart ? dischargeHours : g.DischargeHours;
    g.ChargeMah = chargeMah;
    g.DischargeMah = dischargeMah;
    g.ChargeHours = chargeHours;
    g.DischargeHours = dischargeHours;
    g.TemperatureC = static_cast<float>(m.TEMP * reg::TemperatureCountC);
    m_gaugeSeeded = true;
    UpdateMeters(g.ChargeHours - g.PrevChargeHours > 0);
}

} // namespace kv
