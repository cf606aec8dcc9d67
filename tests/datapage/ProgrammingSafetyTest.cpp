// Through the whole window on a bench of several chips: programming never reaches more chips than
// the user chose, never pulses a byte the chip cannot take, and the status bar says what runs and
// how it ended.
#include "Application.h"
#include "BusStepRecorder.h"
#include "DataPage.h"
#include "Harness.h"
#include "HexText.h"
#include "Kv5510Device.h"
#include "MainWindow.h"
#include "PageSet.h"
#include "ProgramPage.h"
#include "SimBench.h"
#include "TestFiles.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace kv;
using namespace kv::testkit;

namespace {

// The refusal text expected, word for word, whenever a programming action starts in single-device
// mode and more than one chip answers; each case compares the whole list of prompts against just
// this one text.
const QString SeveralChips = QStringLiteral(
    "More than one chip is on the bus. Choose \"Multiple Devices\" and select a chip before programming.");

// Two blank EPROM chips and a battery monitor, as on a bench where a board carries all three.
QByteArray ThreeChipBench() {
    // Three chips are listed, the first two built with the same first argument to MakeRomId and
    // the third with a different one.
    QByteArray text = BenchFile({MakeRomId(0x09, 0x11), MakeRomId(0x09, 0x22), MakeRomId(0x3C, 0x33)});
    // The search for the type line starts at the third device's section, so the first two keep
    // their type and only the third becomes kv5520; 11 is the length of "Type=kv5510".
    const qsizetype third = text.indexOf("[Device 3]");
    text.replace(text.indexOf("Type=kv5510", third), 11, "Type=kv5520");
    return text;
}

// Wraps a Harness whose window already shows the data page, with helpers that act on the grids the
// way a user would.
struct Window {
    Harness h;

    // The settings text is empty unless a test passes one; the hidden-pages test uses it to turn
    // that option on.
    explicit Window(const QByteArray& bench, const QByteArray& settings = QByteArray()) : h({settings, bench, true}) {
        h.selectPage(1); // DATA
    }

    // Casts bench device i to the simulated chip so a test can read or preset its memory and
    // status bytes directly.
    sim::Kv5510Device& chip(int i) { return *h.bench()->deviceAs<sim::Kv5510Device>(i); }
    DataPage& page() { return *h.window().pages().data(); }
    QString statusLine() { return h.find<QLabel>(QStringLiteral("stbMessage"))->text(); }

    // Edits one data byte as a user does: a click selects the cell, then the typed text and Return
    // commit it. For 0x1D (29) the cell is row 29/16+1 = 2, column 29%16+2 = 15.
    void editDataByte(int address, const QString& typed) {
        auto* grid = h.find<QTableWidget>(QStringLiteral("gEprom"));
        const QRect cell = grid->visualRect(grid->model()->index(address / 16 + 1, address % 16 + 2));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        auto* box = h.find<QLineEdit>(QStringLiteral("txtEpromWrite"));
        box->setText(typed);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // The status grid has one row per status address, offset by one, and the value is in column 1,
    // so address 2 is row 3.
    void editStatusByte(int address, const QString& typed) {
        auto* grid = h.find<QTableWidget>(QStringLiteral("gStatus"));
        const QRect cell = grid->visualRect(grid->model()->index(address + 1, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        auto* box = h.find<QLineEdit>(QStringLiteral("txtStatusWrite"));
        box->setText(typed);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // Sets every cell text through the page, with no clicks; the image only reaches the chip when
    // cmdWriteMemory is clicked.
    void fillGrid(const sim::Kv5510Device::Memory& memory) {
        for (int a = 0; a < int(memory.size()); ++a)
            page().setCellText(a, Hex2(memory[a]));
    }
    // Counts the "pulse on" commands in the bus trace; a count of zero means no byte received a
    // programming pulse.
    int pulses() { return int(h.trace().commands().count(QStringLiteral("pulse on"))); }
};

// (a*37+11)&0xFF gives a varied, non-blank image: address 0 holds 0x0B, address 1 holds 0x30,
// address 7 holds 270&0xFF = 0x0E.
sim::Kv5510Device::Memory Pattern() {
    sim::Kv5510Device::Memory memory{};
    for (int a = 0; a < int(memory.size()); ++a)
        memory[a] = static_cast<std::uint8_t>((a * 37 + 11) & 0xFF);
    return memory;
}

TEST(ProgrammingSafety, SingleDeviceModeProgramsNothingWhileSeveralChipsAnswer) {
    struct Case {
        const char* what;
        std::function<void(Window&)> act;
    };
    const Case cases[] = {
        {"Write",
         [](Window& w) {
             w.fillGrid(Pattern());
             w.h.click(QStringLiteral("cmdWriteMemory"));
         }},
        {"data byte edit", [](Window& w) { w.editDataByte(0x1D, QStringLiteral("3C")); }},
        {"status byte edit", [](Window& w) { w.editStatusByte(2, QStringLiteral("0F")); }},
        {"protection box", [](Window& w) { w.h.click(QStringLiteral("chkWriteProtectionBits(1)")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new window, so prompts, trace lines and chip contents from one case
        // cannot reach the next.
        Window w(ThreeChipBench());
        // Both EPROM chips start blank, so chip 0's contents serve as the reference for chips 0
        // and 1; the third chip is of another type and is not checked.
        const auto blank = w.chip(0).memory();
        const auto blankStatus = w.chip(0).status();
        w.h.trace().clear();
        c.act(w);

        EXPECT_EQ(w.h.prompt().texts(), QStringList{SeveralChips});
        EXPECT_EQ(w.pulses(), 0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(w.chip(i).memory(), blank) << i;
            EXPECT_EQ(w.chip(i).status(), blankStatus) << i;
        }
        // The protection box must stay unchecked after a refused click, and the Write button must
        // stay enabled, so the window is left usable.
        EXPECT_FALSE(w.h.find<QAbstractButton>(QStringLiteral("chkWriteProtectionBits(1)"))->isChecked());
        EXPECT_TRUE(w.h.find(QStringLiteral("cmdWriteMemory"))->isEnabled());
        EXPECT_TRUE(w.statusLine().isEmpty());
    }
}

// A chip that gives its presence pulse and then says nothing makes the Search ROM pass read 1 and
// 1 at its first bit: that tells nothing of how many chips Skip ROM would reach, so it counts as
// neither one chip nor none. The chip is silent for the check alone and answers again right
// after it, so a check that let the operation go on would program it.
TEST(ProgrammingSafety, AnUnclearSearchPassProgramsNothing) {
    const QString unclear = QStringLiteral("The chips on the bus did not answer a Search ROM pass, so it is not "
                                           "known how many would be programmed. Nothing was programmed.");
    struct Case {
        const char* what;
        std::function<void(Window&)> act;
    };
    const Case cases[] = {
        {"Write",
         [](Window& w) {
             w.fillGrid(Pattern());
             w.h.click(QStringLiteral("cmdWriteMemory"));
         }},
        {"data byte edit", [](Window& w) { w.editDataByte(0x1D, QStringLiteral("3C")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w(BenchFile({MakeRomId(0x09, 0x11)}));
        const auto blank = w.chip(0).memory();
        w.h.trace().clear();
        // From here on the chip gives its presence pulse and then stays silent; the trace was
        // cleared first, so the lines checked below come only from the action.
        w.h.bench()->setFaultRates({.silentAfterPresence = 1});
        int searches = 0;
        // The observer sees each trace line as it is written. At the first Search ROM command it
        // lifts the fault, so any programming that follows the check would reach the chip.
        w.h.trace().setObserver([&](const QString& line) {
            if (line == QLatin1String("write F0") && ++searches == 1)
                w.h.bench()->setFaultRates({}); // silent until the next reset, which finds it again
        });
        c.act(w);
        w.h.trace().setObserver(nullptr);

        EXPECT_EQ(searches, 1);
        // Both bits of the first search step read 1: no chip went through the pass.
        const QStringList lines = w.h.trace().lines();
        // The two lines right after the Search ROM command are the first bit and its complement;
        // both read as 1 only when no chip drives the bus.
        const qsizetype search = lines.indexOf(QStringLiteral("write F0"));
        ASSERT_GE(search, 0);
        EXPECT_EQ(lines.mid(search + 1, 2),
                  QStringList({QStringLiteral("read bit -> 1"), QStringLiteral("read bit -> 1")}));
        EXPECT_EQ(w.h.prompt().texts(), QStringList{unclear});
        EXPECT_EQ(w.pulses(), 0);
        EXPECT_EQ(w.chip(0).memory(), blank);
        EXPECT_TRUE(w.h.find(QStringLiteral("cmdWriteMemory"))->isEnabled());
        EXPECT_TRUE(w.statusLine().isEmpty());
    }
}

TEST(ProgrammingSafety, HiddenPagesRefuseTooWhileSeveralChipsAnswer) {
    // The ID ROM is always written with Skip ROM, the key with the window's choice.
    const std::pair<int, const char*> buttons[] = {
        {5, "cmdPgmIdRom"}, {5, "cmdInhibit"}, {3, "cmdProgk1"}, {4, "Command16"}};
    for (const auto& [page, button] : buttons) {
        SCOPED_TRACE(button);
        Window w(ThreeChipBench(), "[System]\nShow Hidden Pages=True\n");
        w.h.selectPage(page);
        w.h.window().pages().program()->setHiddenFramesVisible(true);
        w.h.trace().clear();
        w.h.click(QString::fromLatin1(button));
        EXPECT_EQ(w.h.prompt().texts(), QStringList{SeveralChips});
        EXPECT_EQ(w.pulses(), 0);
        EXPECT_EQ(w.h.trace().commands().count(QStringLiteral("write F0")), 1); // one Search ROM pass tells
    }
}

TEST(ProgrammingSafety, MultipleDevicesProgramsTheSelectedChipAlone) {
    Window w(ThreeChipBench());
    w.h.selectPage(0);
    // Option1(1) and the ROM ID typed into Text6 take the window out of Skip ROM mode and pick
    // chip 1. The assertion prints any prompt, so a failed selection shows its reason.
    w.h.click(QStringLiteral("Option1(1)"));
    w.h.find<QLineEdit>(QStringLiteral("Text6"))->setText(RomIdText(w.chip(1).romId(), RomIdLayout::Window));
    w.h.click(QStringLiteral("Command10"));
    ASSERT_TRUE(w.h.prompt().texts().isEmpty()) << w.h.prompt().texts().join(QLatin1Char('\n')).toStdString();
    w.h.selectPage(1);
    w.editDataByte(0x1D, QStringLiteral("3C"));

    EXPECT_TRUE(w.h.prompt().texts().isEmpty());
    // With a chip chosen by its ROM ID, no Search ROM pass is needed. Chip 0 keeps 0xFF at 0x1D,
    // which shows that only the chosen chip was programmed.
    EXPECT_EQ(w.h.trace().commands().count(QStringLiteral("write F0")), 0); // Match ROM needs no check
    EXPECT_EQ(w.chip(1).memory()[0x1D], 0x3C);
    EXPECT_EQ(w.chip(0).memory()[0x1D], 0xFF);
    EXPECT_EQ(w.statusLine(), QStringLiteral("Address 1D programmed and verified: 3C."));
}

TEST(ProgrammingSafety, AByteTheChipCannotTakeIsRefusedBeforeAnyPulse) {
    struct Case {
        const char* what;
        std::uint8_t chipByte;   // at the address, before
        std::uint8_t protection; // status byte 00, before
        std::function<void(Window&)> act;
        QString message;
    };
    // The chip holds 12 at 00 and 00 at 2B; its other bytes are blank.
    const auto write = [](int address, std::uint8_t value) {
        return [address, value](Window& w) {
            auto grid = w.chip(0).memory();
            grid[address] = value;
            w.fillGrid(grid);
            w.h.click(QStringLiteral("cmdWriteMemory"));
        };
    };
    // Programming can only turn a 1 into a 0. 0x34 needs bits 5 and 2, which 0x12 lacks, and FF
    // over 00 needs all eight. With status 0xFD page 1 (0x20 to 0x3F) is protected, so even the
    // one cleared bit of 7F is refused there.
    const Case cases[] = {
        {"Write, 34 over 12", 0x12, 0xFF, write(0x00, 0x34),
         QStringLiteral("Address 00 holds 12; 34 cannot be programmed over it. Nothing was programmed.")},
        {"Write, FF over 00", 0x12, 0xFF, write(0x2B, 0xFF),
         QStringLiteral("Address 2B holds 00; FF cannot be programmed over it. Nothing was programmed.")},
        {"Write, a cleared bit in a protected page", 0x12, 0xFD, write(0x20, 0x7F),
         QStringLiteral("Address 20 holds FF; 7F cannot be programmed over it. Nothing was programmed.")},
        {"data byte edit", 0x12, 0xFF, [](Window& w) { w.editDataByte(0x00, QStringLiteral("34")); },
         QStringLiteral("Address 00 holds 12; 34 cannot be programmed over it. Nothing was programmed.")},
        {"status byte edit", 0x12, 0xFF, [](Window& w) { w.editStatusByte(0, QStringLiteral("FF")); },
         QStringLiteral("Status address 00 holds FF; FF cannot be programmed over it. Nothing was programmed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w(BenchFile({MakeRomId(0x09, 0x11)}));
        auto memory = w.chip(0).memory();
        // Every case starts with the same two programmed bytes, 0x12 at 00 (from the case) and 00
        // at 2B, and the same protection byte, so each message has a known byte to name.
        memory[0x00] = c.chipByte;
        memory[0x2B] = 0x00;
        w.chip(0).setMemory(memory);
        auto status = w.chip(0).status();
        status[0] = c.protection;
        w.chip(0).setStatus(status);
        w.h.trace().clear();
        // While the refusal is shown the status line no longer says the chip is being read.
        QStringList lineAtMessage;
        // Records the status line at the moment each message box appears; the checks after the
        // branch require every recorded line to be empty and at least one message to have come.
        w.h.prompt().onMessage = [&](const auto&) { lineAtMessage << w.statusLine(); };
        c.act(w);

        // The status case writes FF over FF, which changes nothing. So this branch presets 0F at
        // status address 01 and asks for F0, which needs the four high bits raised.
        if (QByteArray(c.what).startsWith("status")) {
            // FF over FF changes nothing and is no refusal; the byte it cannot take is the next.
            EXPECT_TRUE(w.h.prompt().texts().isEmpty());
            w.h.prompt().clear();
            auto protectedStatus = w.chip(0).status();
            protectedStatus[1] = 0x0F;
            w.chip(0).setStatus(protectedStatus);
            w.h.trace().clear();
            w.editStatusByte(1, QStringLiteral("F0"));
            EXPECT_EQ(w.h.prompt().texts(),
                      QStringList{QStringLiteral(
                          "Status address 01 holds 0F; F0 cannot be programmed over it. Nothing was programmed.")});
        } else {
            EXPECT_EQ(w.h.prompt().texts(), QStringList{c.message});
        }
        w.h.prompt().onMessage = nullptr;
        EXPECT_EQ(lineAtMessage, QStringList(lineAtMessage.size(), QString()));
        EXPECT_FALSE(lineAtMessage.isEmpty());
        EXPECT_EQ(w.pulses(), 0);
        EXPECT_EQ(w.chip(0).memory(), memory);
        EXPECT_TRUE(w.statusLine().isEmpty());
        EXPECT_TRUE(w.h.find(QStringLiteral("cmdWriteMemory"))->isEnabled());
    }
}

// With status 0xFE page 0 is protected but blank, and the grid keeps it blank, so that page
// already equals the chip. Only 0x20 to 0x7F change: 0x80-0x20 = 96 bytes, and all 128 are still
// read back.
TEST(ProgrammingSafety, AnImageEqualToAProtectedPageStillProgramsTheRest) {
    Window w(BenchFile({MakeRomId(0x09, 0x11)}));
    auto status = w.chip(0).status();
    status[0] = 0xFE; // page 0 protected, still blank
    w.chip(0).setStatus(status);
    auto grid = w.chip(0).memory();
    for (int a = 0x20; a < 0x80; ++a)
        grid[a] = Pattern()[a];
    w.fillGrid(grid);
    w.h.click(QStringLiteral("cmdWriteMemory"));
    EXPECT_TRUE(w.h.prompt().texts().isEmpty());
    EXPECT_EQ(w.chip(0).memory(), grid);
    EXPECT_EQ(w.statusLine(), QStringLiteral("96 bytes changed; all 128 verified."));
}

TEST(ProgrammingSafety, TheStatusBarFollowsWriteReadAndSave) {
    Window w(BenchFile({MakeRomId(0x09, 0x11)}));
    w.fillGrid(Pattern());
    QStringList seen;
    // Samples the status line at each bus trace line and keeps it only when it differs from the
    // last one kept, so `seen` is the sequence of distinct texts shown during the operation.
    w.h.trace().setObserver([&](const QString&) {
        const QString now = w.statusLine();
        if (seen.isEmpty() || seen.last() != now)
            seen << now;
    });
    w.h.click(QStringLiteral("cmdWriteMemory"));
    EXPECT_TRUE(w.h.prompt().texts().isEmpty());
    QStringList groups;
    // 128 bytes in groups of 8 give 16 groups, counted from 1.
    for (int n = 1; n <= 16; ++n)
        groups << QStringLiteral("Programming group %1 of 16").arg(n);
    EXPECT_EQ(seen.filter(QStringLiteral("Programming group")), groups);
    EXPECT_TRUE(seen.contains(QStringLiteral("Reading the chip before programming")));
    EXPECT_EQ(w.statusLine(), QStringLiteral("128 bytes changed; all 128 verified."));

    seen.clear();
    w.h.click(QStringLiteral("cmdReadMemory"));
    // 128 bytes read as 4 pages of 32, at 00, 20, 40 and 60.
    EXPECT_EQ(seen.filter(QStringLiteral("Reading page")),
              QStringList({QStringLiteral("Reading page 1 of 4"), QStringLiteral("Reading page 2 of 4"),
                           QStringLiteral("Reading page 3 of 4"), QStringLiteral("Reading page 4 of 4")}));
    EXPECT_EQ(w.statusLine(), QStringLiteral("Chip read: 4 pages, CRC good."));

    w.h.click(QStringLiteral("cmdReadStatus"));
    EXPECT_EQ(w.statusLine(), QStringLiteral("Status memory read, CRC good."));
    w.h.trace().setObserver(nullptr);

    const QString path = w.h.config().file(QStringLiteral("board.epr"));
    // The file name is queued before the menu is triggered, so the save dialog takes it without
    // waiting for input.
    w.h.prompt().queueFileName(path);
    w.h.trigger(QStringLiteral("mnuSaveOtpFile"));
    EXPECT_TRUE(w.h.prompt().texts().isEmpty());
    EXPECT_EQ(w.statusLine(), QStringLiteral("Saved board.epr."));

    // A failure says so in its box and leaves no success on the line.
    w.h.bench()->setFaultRates({1, 1.0, 0, 0});
    w.h.click(QStringLiteral("cmdReadMemory"));
    EXPECT_FALSE(w.h.prompt().texts().isEmpty());
    EXPECT_TRUE(w.statusLine().isEmpty());
}

} // namespace

// The bus trace names each operation by the button that started it and says what its steps mean.
TEST(ProgrammingSafety, TheBusTraceGroupsStepsByButtonAndSaysWhatTheyMean) {
    Window w(BenchFile({MakeRomId(0x09, 0x11)}));
    w.fillGrid(Pattern());
    w.h.click(QStringLiteral("cmdWriteMemory"));
    w.h.click(QStringLiteral("cmdReadMemory"));

    // Each recorded step refers to its operation by index. `chips` keeps the chip text of the last
    // step seen for each operation name, and `meanings` collects the non-empty step meanings per
    // operation.
    const BusStepRecorder& steps = w.h.app().steps();
    std::map<QString, QStringList> meanings;
    std::map<QString, QString> chips;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const BusOperation& op = steps.operation(steps.at(i).operation);
        chips[op.name] = op.chip;
        if (!steps.at(i).meaning.isEmpty())
            meanings[op.name] << steps.at(i).meaning;
    }
    const QString write = QStringLiteral("Write");
    const QString read = QStringLiteral("Read");
    // A failed assertion stops the test here, so the map lookups below always find both
    // operations.
    ASSERT_TRUE(meanings.count(write) && meanings.count(read));
    EXPECT_EQ(chips[read], QStringLiteral("the only chip (Skip ROM)"));
    // Groups counted from 1, as the status line counts them.
    for (int group = 1; group <= 16; ++group)
        EXPECT_EQ(meanings[write].filter(QStringLiteral("; group %1 of 16 programmed and read back").arg(group)).size(),
                  1)
            << group;
    for (const char* page : {"00", "20", "40", "60"})
        EXPECT_TRUE(meanings[read].contains(QStringLiteral("page read 0xC3 at ") + QLatin1String(page))) << page;
    // Each page's command and data answers.
    EXPECT_EQ(meanings[read].filter(QRegularExpression(QStringLiteral("CRC byte: good$"))).size(), 8);
    EXPECT_TRUE(meanings[read].filter(QStringLiteral("expected")).isEmpty());
}
