#include "Communication.h"
#include "DataPage.h"
#include "Harness.h"
#include "HexText.h"
#include "Kv5510Device.h"
#include "Kv5520Device.h"
#include "MainMenus.h"
#include "MainWindow.h"
#include "OperationGuard.h"
#include "PageLabel.h"
#include "PageSelector.h"
#include "PageSet.h"
#include "RegisterViewPage.h"
#include "Shape.h"
#include "SimBench.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

// Texts in failure messages as text.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace kv;
using namespace kv::testkit;

namespace {

// One tick of the timer, as its timeout delivers it.
void tick(QTimer* timer) {
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

const QByteArray HiddenPages = "[System]\nShow Hidden Pages=True\n";

// A ROM ID as the bench file shows it: CRC byte first, family code last.
QString Shown(const RomId& id) {
    QString shown;
    for (int k = 7; k >= 0; --k)
        shown += QStringLiteral("%1%2").arg(id[k], 2, 16, QLatin1Char('0')).toUpper().arg(k ? " " : "");
    return shown;
}

// A bench with one battery-monitor chip discharging at 400 mA from 1650 mAh, ten seconds per read.
QByteArray MonitorBench(const QString& current = QStringLiteral("-400")) {
    return QStringLiteral("[Bench]\nDevices=1\n\n[Device 1]\nType=kv5520\nROM ID=%1\nPack Capacity=1650\n"
                          "Pack Charge=1650\nPack Current=%2\nPack Temperature=25\nSeconds Per Read=10\n")
        .arg(Shown(MakeRomId(0x3C, 0x42)), current)
        .toUtf8();
}

// The monitor chip and an EPROM chip on one bus. Each falls silent at the other's commands, so
// with single-device addressing the register scan reads the one and DATA's "Read" the other.
QByteArray MonitorAndEpromBench() {
    return MonitorBench().replace("Devices=1", "Devices=2") +
           "\n[Device 2]\nType=kv5510\nROM ID=" + Shown(MakeRomId(0x09, 0x77)).toUtf8() + "\n";
}

int Count(const QStringList& commands, const char* command) {
    return int(commands.count(QString::fromLatin1(command)));
}
const char* const RegisterRead = "write 5A";
const char* const RegisterWrite = "write 6A";

class RegisterView : public ::testing::Test {
protected:
    RegisterView() : h({HiddenPages, MonitorBench(), true}) {
        view = h.window().pages().registers();
        view->BuildRegisterGrid();
    }
    MonitorState& state() { return view->state(); }
    QComboBox* woe() { return h.find<QComboBox>(QStringLiteral("cboWOE")); }
    QPushButton* button(const QString& name) { return h.find<QPushButton>(name); }
    QString meter(int i) { return h.find<QLabel>(QStringLiteral("lblMeter(%1)").arg(i))->text(); }
    bool bold(const QString& name) { return h.find(name)->font().bold(); }

    Harness h;
    RegisterViewPage* view = nullptr;
};

TEST_F(RegisterView, GridShowsTheRegisterMapWithItsHeadersAndDeadCells) {
    auto* g = h.find<QTableWidget>(QStringLiteral("g"));
    ASSERT_EQ(g->rowCount(), 15);
    ASSERT_EQ(g->columnCount(), 8);
    EXPECT_EQ(g->item(0, 6)->text(), QStringLiteral("Total Decimal"));
    EXPECT_EQ(g->item(1, 0)->text(), QStringLiteral("0x010F"));
    EXPECT_EQ(g->item(5, 2)->text(), QStringLiteral("SELF-DISCHARGE COUNT REGISTER  -  HIGH BYTE"));
    EXPECT_EQ(g->item(11, 1)->text(), QStringLiteral("MODE/WOE"));
    EXPECT_EQ(g->item(14, 1)->text(), QStringLiteral("TEMPL"));
    for (int r = 1; r < 15; ++r)
        EXPECT_EQ(g->cellWidget(r, 6) != nullptr, r % 2 == 0) << "row " << r;
    EXPECT_EQ(woe()->count(), 7);
    EXPECT_EQ(woe()->itemText(3), QStringLiteral("woe=12.20"));
    // Bit 0 of each row rightmost, higher bits one step to the left.
    EXPECT_GT(h.find(QStringLiteral("txtBitBold(0)"))->x(), h.find(QStringLiteral("txtBitBold(7)"))->x());
    EXPECT_EQ(h.find(QStringLiteral("txtBitBold(8)"))->x(), h.find(QStringLiteral("txtBitBold(0)"))->x());
    EXPECT_FALSE(state().pending.Pending);
}

TEST_F(RegisterView, WoeSelectorFollowsTheFieldWithoutRecordingAWrite) {
    view->DisplayWoeMicroVolts(0x0E);
    EXPECT_EQ(woe()->currentText(), QStringLiteral("woe=3.05"));
    view->DisplayWoeMicroVolts(0x02);
    EXPECT_EQ(woe()->currentText(), QStringLiteral("woe=21.35"));
    view->DisplayWoeMicroVolts(0xF1); // field 0: the choice stays
    EXPECT_EQ(woe()->currentText(), QStringLiteral("woe=21.35"));
    EXPECT_FALSE(state().pending.Pending);
}

TEST_F(RegisterView, ChoosingAWoeEntryKeepsTheOtherModeBits) {
    struct Case {
        std::int16_t modeWoe;
        std::int16_t value;
    };
    for (const Case c : {Case{0xFF, 0xF9}, Case{0x00, 0x08}}) {
        state().registers.ModeWoe = c.modeWoe;
        woe()->setCurrentIndex(-1);
        woe()->setCurrentIndex(3); // "woe=12.20"
        const PendingRegisterWrite& p = state().pending;
        EXPECT_TRUE(p.Pending);
        EXPECT_EQ(p.Value, c.value) << "ModeWoe " << c.modeWoe;
        EXPECT_EQ(p.AddressLow, 0x05);
        EXPECT_EQ(p.AddressHigh, 0x01);
        EXPECT_EQ(p.RegisterNumber, 4);
        EXPECT_EQ(p.Count, 1);
    }
}

TEST_F(RegisterView, BitsShownFromCodeBoldTheLabelsAndRecordNothing) {
    view->BoldRegisterBits(RegisterViewPage::ModeWoeRow, 0x43); // SLEN, WOE0, RSVD
    EXPECT_TRUE(bold(QStringLiteral("txtBitBold(8)")));
    EXPECT_TRUE(bold(QStringLiteral("txtBitBold(9)")));
    EXPECT_FALSE(bold(QStringLiteral("txtBitBold(10)")));
    EXPECT_TRUE(button(QStringLiteral("chkSlen"))->isChecked());
    EXPECT_TRUE(bold(QStringLiteral("chkSlen")));
    view->BoldRegisterBits(RegisterViewPage::ClrRow, 0x21); // STAT, DCR
    EXPECT_TRUE(button(QStringLiteral("chkStat"))->isChecked());
    EXPECT_TRUE(bold(QStringLiteral("txtBitBold(0)")));
    EXPECT_FALSE(bold(QStringLiteral("txtBitBold(1)")));
    view->BoldRegisterBits(5, 0xFF); // any other row: nothing
    EXPECT_FALSE(bold(QStringLiteral("txtBitBold(1)")));
    EXPECT_FALSE(state().pending.Pending);
}

TEST_F(RegisterView, SwitchOnABitAlreadySetLeavesThePendingRequestWhole) {
    state().registers.CLR = 0x00;
    button(QStringLiteral("cmdClr(1)"))->click();
    const PendingRegisterWrite before = state().pending;
    ASSERT_TRUE(before.Pending);
    EXPECT_EQ(before.Value, 0x02);
    EXPECT_EQ(before.RegisterNumber, 11);
    EXPECT_FALSE(button(QStringLiteral("cmdClr(1)"))->isEnabled());

    state().registers.ModeWoe = 0x40; // SLEN already set
    button(QStringLiteral("chkSlen"))->click();
    EXPECT_TRUE(state().pending.Pending);
    EXPECT_EQ(state().pending.AddressLow, 0x04); // still the CLR write
    EXPECT_EQ(state().pending.Value, 0x02);

    state().registers.CLR = 0x00;
    button(QStringLiteral("chkStat"))->click(); // STAT on
    EXPECT_EQ(state().pending.Value, 0x20);
    EXPECT_EQ(state().pending.RegisterNumber, 3);
}

TEST_F(RegisterView, ClearAllSetsTheFiveClearBitsAndKeepsTheOthers) {
    state().registers.CLR = 0xA0;
    button(QStringLiteral("cmdClrAll"))->click();
    EXPECT_EQ(state().pending.Value, 0xBF);
    EXPECT_EQ(state().pending.AddressLow, 0x04);
    EXPECT_EQ(state().pending.RegisterNumber, 3);
    EXPECT_FALSE(button(QStringLiteral("cmdClrAll"))->isEnabled());
}

TEST_F(RegisterView, GaugeBarGrowsFromItsBottomAndIsClippedWhenOverFull) {
    GaugeState& g = state().gauge;
    g.ChargeMah = 100;
    g.DischargeMah = 300; // below zero counts as empty
    view->UpdateMeters(false);
    EXPECT_EQ(view->gaugeBarTwips().height(), 0);
    EXPECT_EQ(view->gaugeBarTwips().top(), 1500);
    EXPECT_EQ(meter(0), QStringLiteral("00.0 mAh"));
    EXPECT_EQ(meter(1), QStringLiteral("00.00     %"));

    g.ChargeMah = 2000;
    g.DischargeMah = 0;
    g.TemperatureC = 25.5f;
    view->UpdateMeters(false);
    EXPECT_EQ(view->gaugeBarTwips().height(), 515);
    EXPECT_EQ(view->gaugeBarTwips().top(), 985);
    EXPECT_EQ(meter(0), QStringLiteral("2000.0 mAh"));
    EXPECT_EQ(meter(1), QStringLiteral("121.21     %"));
    EXPECT_EQ(meter(2), QStringLiteral("05.00   hrs"));
    EXPECT_EQ(meter(4), QStringLiteral("25.50   \u00B0C"));
}

TEST_F(RegisterView, CurrentMetersChangeOnlyWhenTimePassed) {
    GaugeState& g = state().gauge;
    g.ChargeMah = 20;
    g.ChargeHours = 0.1f; // 200 mA since the previous update
    view->UpdateMeters(true);
    EXPECT_EQ(meter(6), QStringLiteral("0200    mA"));
    EXPECT_EQ(meter(7), QStringLiteral("0020    mA")); // one sample over ten slots

    g.PrevChargeMah = g.ChargeMah;
    g.PrevChargeHours = g.ChargeHours;
    g.ChargeMah = 99; // charge time unchanged
    view->UpdateMeters(true);
    EXPECT_EQ(meter(6), QStringLiteral("0200    mA"));
    EXPECT_EQ(meter(7), QStringLiteral("0020    mA"));

    g.DischargeMah = 40;
    g.DischargeHours = 0.1f; // discharging: shown negated with two spaces
    view->UpdateMeters(false);
    EXPECT_EQ(meter(6), QStringLiteral("-0400  mA"));
}

TEST_F(RegisterView, AverageCountsTenSlotsAndSkipsTheEleventh) {
    GaugeState& g = state().gauge;
    g.DischargeHours = 1;
    g.DischargeMah = 100; // 100 mA at every update
    for (int i = 1; i <= 9; ++i)
        view->UpdateMeters(false);
    EXPECT_EQ(meter(7), QStringLiteral("-0090  mA")); // nine samples over ten slots
    view->UpdateMeters(false);
    EXPECT_EQ(meter(7), QStringLiteral("-0100  mA"));
    g.DischargeMah = 1100; // 1100 mA lands in slot 11, outside the window
    view->UpdateMeters(false);
    EXPECT_EQ(meter(7), QStringLiteral("-0100  mA"));
    view->UpdateMeters(false); // back at slot 1
    EXPECT_EQ(meter(7), QStringLiteral("-0200  mA"));
}

TEST(HexDigitToBinary, UpperCaseDigitsOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0000"}, {"5", "0101"}, {"A", "1010"}, {"F", "1111"},
        {"a", "0000"}, {"G", "0000"}, {"", "0000"},  {"10", "0000"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(RegisterViewPage::HexDigitToBinary(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

// The whole path: the Register View, the Scan switch, Timer1's ticks on the simulated chip.
TEST(RegisterScan, FillsTheGridAndMetersAndCarriesOutAWrite) {
    Harness h({HiddenPages, MonitorBench(), true});
    h.trigger(QStringLiteral("mnuRegisterView"));
    auto* view = h.window().pages().registers();
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(h.find(QStringLiteral("lblMeter(0)"))->isVisible());
    EXPECT_TRUE(h.find(QStringLiteral("shpBattBkgnd"))->isVisible());
    ASSERT_TRUE(h.find(QStringLiteral("chkScan"))->isVisible());
    h.click(QStringLiteral("lblScan")); // toggles the switch
    ASSERT_TRUE(h.find<QAbstractButton>(QStringLiteral("chkScan"))->isChecked());

    QTimer* timer1 = h.window().timer1();
    for (int i = 0; i < 3; ++i)
        tick(timer1);
    EXPECT_EQ(view->scanStatus(), QString());

    // Three reads, ten seconds each, at 400 mA: 30 s of discharge, 1650 mAh put in.
    const MonitorRegisters& m = view->state().registers;
    EXPECT_EQ(m.DTC, 30);
    EXPECT_EQ(m.CCR, 33000);
    EXPECT_EQ(m.DCR, 66); // 3.33 mAh in 0.05 mAh counts
    EXPECT_EQ(m.ModeWoe, 0x08);
    EXPECT_EQ(m.CLR, 0x40);
    EXPECT_EQ(m.TEMP, 400);
    auto* g = h.find<QTableWidget>(QStringLiteral("g"));
    EXPECT_EQ(g->item(1, 6)->text(), QStringLiteral("66"));
    EXPECT_EQ(g->item(2, 4)->text(), QStringLiteral("42"));
    EXPECT_EQ(g->item(2, 3)->text(), QStringLiteral("01000010"));
    EXPECT_EQ(g->item(13, 6)->text(), QStringLiteral("400"));
    EXPECT_TRUE(h.find(QStringLiteral("txtBitBold(6)"))->font().bold()); // POR
    EXPECT_EQ(h.find<QComboBox>(QStringLiteral("cboWOE"))->currentText(), QStringLiteral("woe=12.20"));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("lblMeter(0)"))->text(), QStringLiteral("1646.7 mAh"));
    EXPECT_EQ(h.find<QLabel>(QStringLiteral("lblMeter(4)"))->text(), QStringLiteral("25.00   \u00B0C"));
    EXPECT_TRUE(h.find<QLabel>(QStringLiteral("lblMeter(6)"))->text().endsWith(QStringLiteral("  mA")));
    EXPECT_TRUE(h.find(QStringLiteral("shpRSOC"))->isVisible());

    // A write asked for is carried out at the next tick and cleared.
    h.click(QStringLiteral("cmdClr(0)"));
    ASSERT_TRUE(view->state().pending.Pending);
    tick(timer1);
    EXPECT_FALSE(view->state().pending.Pending);
    EXPECT_EQ(view->scanStatus(), QString());
    EXPECT_LT(view->state().registers.DCR, 66); // cleared, then one read's worth again
    EXPECT_EQ(view->state().registers.CLR, 0x40);

    // A tick that arrives in another bus operation's wait does nothing on the bus.
    {
        OperationGuard running;
        EventNesting::Scope waiting;
        h.trace().clear();
        tick(timer1);
        EXPECT_TRUE(h.trace().commands().isEmpty());
    }

    // A page change hides the view, its meters and the switch.
    h.selectPage(0);
    EXPECT_FALSE(h.find(QStringLiteral("lblMeter(0)"))->isVisible());
    EXPECT_FALSE(h.find(QStringLiteral("chkScan"))->isVisible());
}

TEST(RegisterScan, ReadsTheBusOnlyWhileTheRegisterViewIsThePageShown) {
    Harness h({HiddenPages, MonitorBench(), true});
    QTimer* timer1 = h.window().timer1();
    h.trigger(QStringLiteral("mnuRegisterView"));
    h.click(QStringLiteral("lblScan"));
    // AUTH and KEY PGM leave the register panel standing beneath their own: hidden or not, it is
    // not the page shown.
    const std::pair<const char*, std::function<void()>> leaves[] = {
        {"ROM CMD", [&] { h.selectPage(0); }},
        {"DATA", [&] { h.selectPage(1); }},
        {"STATUS", [&] { h.selectPage(2); }},
        {"AUTH", [&] { h.selectPage(3); }},
        {"KEY PGM", [&] { h.selectPage(4); }},
        {"Program", [&] { h.selectPage(5); }},
        {"RAM Image", [&] { h.trigger(QStringLiteral("mnuRamImage")); }},
    };
    for (const auto& [page, leave] : leaves) {
        SCOPED_TRACE(page);
        h.click(QStringLiteral("chkSlen")); // a write waiting too: it waits for the view as well
        ASSERT_TRUE(h.window().pages().registers()->state().pending.Pending);
        leave();
        EXPECT_FALSE(timer1->isActive());
        h.trigger(QStringLiteral("mnuHelpTopics")); // starts Timer1 again, the Scan switch being on
        EXPECT_TRUE(timer1->isActive());
        h.trace().clear();
        tick(timer1);
        EXPECT_TRUE(h.trace().lines().isEmpty()) << h.trace().text().toStdString();

        h.trigger(QStringLiteral("mnuRegisterView"));
        EXPECT_TRUE(timer1->isActive());
        tick(timer1);
        EXPECT_EQ(Count(h.trace().commands(), RegisterWrite), 1);
        EXPECT_EQ(Count(h.trace().commands(), RegisterRead), 1);
    }
    // Shown again with the switch off: the view stays quiet.
    h.click(QStringLiteral("lblScan"));
    h.selectPage(1);
    h.trigger(QStringLiteral("mnuRegisterView"));
    EXPECT_FALSE(timer1->isActive());
}

TEST(RegisterScan, PageChangeDuringATickWaitsForItAndLeavesTheBusToTheNewPage) {
    Harness h({HiddenPages, MonitorAndEpromBench(), true});
    sim::Kv5510Device::Memory memory{};
    for (int a = 0; a < int(memory.size()); ++a)
        memory[a] = static_cast<std::uint8_t>(a * 7 + 3);
    h.bench()->deviceAs<sim::Kv5510Device>(1)->setMemory(memory);
    QTimer* timer1 = h.window().timer1();
    auto* view = h.window().pages().registers();
    DataPage* data = h.window().pages().data();
    h.trigger(QStringLiteral("mnuRegisterView"));
    h.click(QStringLiteral("lblScan"));
    h.click(QStringLiteral("cmdClr(0)")); // a write first: the tick has two register commands

    // DATA is clicked in the tick's first settle wait (that of the write). From then on the user
    // clicks "Read" the moment DATA shows: at each later event pass of the tick, or after it.
    bool pageClicked = false, readClicked = false;
    auto clickReadOnceShown = [&] {
        if (!readClicked && data->isVisible()) {
            readClicked = true;
            h.click(QStringLiteral("cmdReadMemory"));
        }
    };
    std::function<void()> watch = [&] {
        clickReadOnceShown();
        if (!readClicked && view->scanning())
            QTimer::singleShot(0, &h.window(), watch);
    };
    QTimer::singleShot(0, &h.window(), [&] {
        pageClicked = true;
        h.selectPage(1);
        tick(timer1); // Timer1's next tick, arriving inside this one's wait
        watch();
    });
    h.trace().clear();
    tick(timer1);
    ASSERT_TRUE(pageClicked);
    EXPECT_FALSE(view->scanning());
    ASSERT_TRUE(data->isVisible());
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(timer1->isActive());
    clickReadOnceShown();

    // The Read ran whole and read the chip.
    EXPECT_EQ(Count(h.trace().commands(), "write C3"), 4); // one read command per page
    auto* grid = h.find<QTableWidget>(QStringLiteral("gEprom"));
    EXPECT_EQ(grid->item(1, 2)->text(), Hex2(memory[0]));
    EXPECT_EQ(grid->item(8, 17)->text(), Hex2(memory[127]));
    EXPECT_TRUE(h.prompt().texts().isEmpty()) << h.prompt().texts().join(QLatin1Char('|')).toStdString();
    // The tick's write went out whole; the register read that would have followed did not.
    EXPECT_EQ(Count(h.trace().commands(), RegisterWrite), 1);
    EXPECT_EQ(Count(h.trace().commands(), RegisterRead), 0);
    EXPECT_FALSE(view->state().pending.Pending);
    EXPECT_EQ(view->scanStatus(), QString());

    h.trigger(QStringLiteral("mnuHelpTopics")); // Timer1 on again
    h.trace().clear();
    tick(timer1);
    EXPECT_TRUE(h.trace().lines().isEmpty()) << h.trace().text().toStdString();
}

// Every CRC byte the chip sends is spoiled while crcError is 1: a write then fails on its answer.
class RegisterWriteRetry : public ::testing::Test {
protected:
    RegisterWriteRetry() : h({HiddenPages, MonitorBench(), true}) {
        view = h.window().pages().registers();
        timer1 = h.window().timer1();
        h.trigger(QStringLiteral("mnuRegisterView"));
        h.click(QStringLiteral("lblScan"));
        tick(timer1); // the registers as they are
    }
    void spoilCrcs(bool on) { h.bench()->setFaultRates(sim::FaultRates{1, on ? 1.0 : 0.0, 0, 0}); }
    // One tick; the register writes it sent.
    int tickWrites() {
        h.trace().clear();
        tick(timer1);
        return Count(h.trace().commands(), RegisterWrite);
    }
    static QString failed(const char* address, const char* what) {
        return QStringLiteral("Register 0x%1 was not written: CRC did not match for the register command and "
                              "address. %2")
            .arg(QLatin1StringView(address), QLatin1StringView(what));
    }

    Harness h;
    RegisterViewPage* view = nullptr;
    QTimer* timer1 = nullptr;
};

TEST_F(RegisterWriteRetry, IsRetriedThreeTimesThenDroppedAndTheStatusLineSaysSo) {
    spoilCrcs(true);
    h.click(QStringLiteral("cmdClrAll")); // CLR, 0x0104
    for (int retry = 1; retry <= 3; ++retry) {
        EXPECT_EQ(tickWrites(), 1);
        EXPECT_EQ(view->scanStatus(),
                  failed("0104", qPrintable(QStringLiteral("Retrying (retry %1 of 3).").arg(retry))));
        EXPECT_TRUE(view->state().pending.Pending);
    }
    EXPECT_EQ(tickWrites(), 1);
    const QString gaveUp = failed("0104", "Gave up after 3 retries.");
    EXPECT_EQ(view->scanStatus(), gaveUp);
    EXPECT_FALSE(view->state().pending.Pending);

    // The bus well again: no fifth try, and the note stays over the reads that follow.
    spoilCrcs(false);
    EXPECT_EQ(tickWrites(), 0);
    EXPECT_EQ(Count(h.trace().commands(), RegisterRead), 1);
    EXPECT_EQ(view->scanStatus(), gaveUp);
    // A new request takes its place and, written, clears it.
    h.click(QStringLiteral("chkSlen")); // MODE/WOE, 0x0105
    EXPECT_EQ(tickWrites(), 1);
    EXPECT_EQ(view->scanStatus(), QString());
    EXPECT_EQ(view->state().registers.ModeWoe, 0x48);
}

TEST_F(RegisterWriteRetry, ThatSucceedsOnRetryClearsTheMessage) {
    spoilCrcs(true);
    h.click(QStringLiteral("cmdClrAll"));
    tickWrites();
    ASSERT_EQ(view->scanStatus(), failed("0104", "Retrying (retry 1 of 3)."));
    spoilCrcs(false);
    EXPECT_EQ(tickWrites(), 1);
    EXPECT_EQ(view->scanStatus(), QString());
    EXPECT_FALSE(view->state().pending.Pending);
    EXPECT_EQ(tickWrites(), 0);
}

TEST_F(RegisterWriteRetry, NewRequestReplacesTheFailingOneAndStartsItsOwnCount) {
    spoilCrcs(true);
    h.click(QStringLiteral("cmdClrAll"));
    tickWrites();
    tickWrites(); // CLR failed twice
    ASSERT_EQ(view->scanStatus(), failed("0104", "Retrying (retry 2 of 3)."));

    // Between ticks.
    h.find<QComboBox>(QStringLiteral("cboWOE"))->setCurrentIndex(0); // MODE/WOE, 0x0105
    EXPECT_EQ(tickWrites(), 1);
    EXPECT_EQ(view->scanStatus(), failed("0105", "Retrying (retry 1 of 3)."));
    EXPECT_EQ(view->state().pending.AddressLow, 0x05);

    // During the failing write's settle wait: the new request is kept untried, not overwritten
    // by the retry of the old one.
    QTimer::singleShot(0, &h.window(), [&] { h.click(QStringLiteral("chkStat")); }); // CLR, 0x0104
    EXPECT_EQ(tickWrites(), 1);
    EXPECT_EQ(view->scanStatus(), failed("0105", "The newer change is written next."));
    const PendingRegisterWrite& p = view->state().pending;
    EXPECT_TRUE(p.Pending);
    EXPECT_EQ(p.AddressLow, 0x04);
    EXPECT_EQ(p.Attempts, 0);
    EXPECT_EQ(tickWrites(), 1);
    EXPECT_EQ(view->scanStatus(), failed("0104", "Retrying (retry 1 of 3)."));
}

// The register view's label in the page column is lit while the view shows, however it was
// reached, as every page's label is; another page unlights it and takes the Scan switch away.
TEST(RegisterViewLabel, IsLitWhileTheViewShowsHoweverItIsReached) {
    Harness h({HiddenPages, MonitorBench(), true});
    h.window().activateWindow(); // the window's shortcuts reach only an active window
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window()));
    PageSelector& selector = h.window().pages().selector();
    auto* label = h.find<PageLabel>(QStringLiteral("txtPage(6)"));
    auto* shape = h.find<Shape>(QStringLiteral("shpPage(6)"));
    ASSERT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("REGISTERS"));
    // Clear of the label above it, its caption whole in it.
    EXPECT_GE(shape->y(), h.find(QStringLiteral("shpPage(5)"))->geometry().bottom());
    EXPECT_LT(label->fontMetrics().horizontalAdvance(label->text()), label->width());

    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Engineering, Register View", [&] { h.trigger(QStringLiteral("mnuRegisterView")); }},
        {"a click on the label", [&] { h.selectPage(6); }},
        {"Return on the label", [&] { QTest::keyClick(label, Qt::Key_Return); }},
        {"Ctrl+PgUp from ROM CMD",
         [&] { QTest::keyClick(h.find(QStringLiteral("Command11")), Qt::Key_PageUp, Qt::ControlModifier); }},
    };
    for (const auto& [way, reach] : ways) {
        SCOPED_TRACE(way);
        h.selectPage(0);
        reach();
        EXPECT_TRUE(h.find(QStringLiteral("picRegisters"))->isVisible());
        EXPECT_TRUE(h.find(QStringLiteral("lblMeter(0)"))->isVisible());
        // The Scan switch under the labels, inside the column.
        QWidget* scan = h.find(QStringLiteral("chkScan"));
        ASSERT_TRUE(scan->isVisible());
        EXPECT_GE(scan->y(), shape->geometry().bottom());
        EXPECT_LE(scan->geometry().bottom(), scan->parentWidget()->height());
        EXPECT_EQ(selector.selectedPage(), 6);
        EXPECT_TRUE(label->isPageSelected());
        EXPECT_EQ(shape->borderWidth(), 4);
        EXPECT_EQ(shape->borderColor(), QColor(255, 0, 0));
        EXPECT_EQ(h.find<Shape>(QStringLiteral("shpPage(0)"))->borderWidth(), 1);
        // Its page hides the EPROM file items, as a page that uses no EPROM file does.
        EXPECT_FALSE(h.action(QStringLiteral("mnuOpenOtpFile"))->isVisible());
    }

    h.selectPage(1);
    EXPECT_FALSE(label->isPageSelected());
    EXPECT_EQ(shape->borderWidth(), 1);
    EXPECT_FALSE(h.find(QStringLiteral("chkScan"))->isVisible());
    EXPECT_FALSE(h.find(QStringLiteral("picRegisters"))->isVisible());
}

TEST(RegisterScan, NoChipIsReportedAndNothingChanges) {
    Harness h({HiddenPages, QByteArray("[Bench]\nDevices=0\n"), true});
    h.trigger(QStringLiteral("mnuRegisterView"));
    h.click(QStringLiteral("chkScan"));
    tick(h.window().timer1());
    auto* view = h.window().pages().registers();
    EXPECT_EQ(view->scanStatus(), QStringLiteral("No device detected."));
    EXPECT_EQ(view->state().registers.CCR, 0);
    EXPECT_TRUE(h.prompt().texts().isEmpty());
}

TEST(RegisterScan, ShippedConfigurationHasNoWayIn) {
    Harness h;
    EXPECT_FALSE(h.action(QStringLiteral("mnuLog"))->isVisible());
    EXPECT_FALSE(h.action(QStringLiteral("mnuOpenLogPlot"))->isVisible());
    EXPECT_FALSE(h.window().menus().engineering()->menuAction()->isVisible());
    EXPECT_EQ(h.findOptionalAction(QStringLiteral("mnuRegisterView")), nullptr);
    EXPECT_FALSE(h.find(QStringLiteral("txtPage(6)"))->isVisibleTo(&h.window()));
}

} // namespace
