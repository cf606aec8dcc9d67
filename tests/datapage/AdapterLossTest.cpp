// Through the whole window: an adapter that stops answering is told as the adapter's loss, once,
// with what was done, never as a fault of the chip's; and "Write" says what it changed.
#include "AdapterHost.h"
#include "Application.h"
#include "DataPage.h"
#include "Harness.h"
#include "HexText.h"
#include "Kv5510Device.h"
#include "LineDriverEmulator.h"
#include "LosableAdapter.h"
#include "MainWindow.h"
#include "PageSet.h"
#include "SimBench.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kv;
using namespace kv::testkit;

namespace {

// The loss phrase that every expected message embeds; it names the port that the Window's adapter
// entry is labelled with.
const QString Stopped = QStringLiteral("the serial adapter /dev/ttyUSB0 stopped answering");

// Builds the message that an operation gives after a loss, until a reset finds the adapter again;
// nothingDone is its closing sentence, such as "Nothing was read." or "Nothing was programmed."
QString NoAdapter(const char* nothingDone) {
    return QStringLiteral("No adapter answers: the serial adapter /dev/ttyUSB0 stopped answering, and no reset has "
                          "found it again. Check its cable and port, then try again. ") +
           QLatin1StringView(nothingDone);
}

// Neighbouring bytes differ here (address 0 gives 0x0B, address 1 gives 0x30), so a byte in the
// wrong place shows. Because no byte is FF, every byte differs from a blank chip, which the
// 112-byte count in the Write test relies on.
sim::Kv5510Device::Memory Pattern() {
    sim::Kv5510Device::Memory memory{};
    for (int a = 0; a < int(memory.size()); ++a)
        memory[a] = static_cast<std::uint8_t>((a * 37 + 11) & 0xFF); // never FF below 0x80
    return memory;
}

// The window on the DATA page, its adapter one chip behind a LosableAdapter.
struct Window {
    Harness h;
    // Null until the host calls the entry's factory, which stores the adapter it builds here
    // through the captured this; the host keeps ownership of the adapter through the returned
    // unique_ptr.
    LosableAdapter* adapter = nullptr;

    Window() {
        AdapterEntry entry{QStringLiteral("Serial adapter /dev/ttyUSB0"), AdapterKind::Hardware, [this] {
                               auto bench = std::make_unique<sim::SimBench>();
                               bench->addDevice(std::make_unique<sim::Kv5510Device>());
                               auto made = std::make_unique<LosableAdapter>(std::move(bench));
                               adapter = made.get();
                               return made;
                           }};
        // Opening the entry is what runs the factory above, so adapter and chip() are only usable
        // after this line.
        EXPECT_TRUE(h.app().host().open(entry));
        h.selectPage(1); // DATA
        // Cleared so that pulse and command counts in each test cover only the test's own actions,
        // not the opening and the page change.
        h.trace().clear();
    }

    // Device 0 is the only chip the factory adds to the bench.
    sim::Kv5510Device& chip() { return *adapter->bench.deviceAs<sim::Kv5510Device>(0); }
    DataPage& page() { return *h.window().pages().data(); }
    QString statusLine() { return h.find<QLabel>(QStringLiteral("stbMessage"))->text(); }
    // Each programmed group shows one "pulse on" line, so a full Write of 128 bytes counts 16.
    int pulses() { return int(h.trace().commands().count(QStringLiteral("pulse on"))); }
    // The adapter goes at the nth time the bus trace shows this line (n counted from 1).
    void leaveAt(const QString& line, int n = 1) {
        // The counter seen is the lambda's own mutable copy, so it starts at zero for each
        // leaveAt; leave() runs only when seen reaches n. For example, leaveAt("write C3", 3)
        // fires at the third page's read command.
        h.trace().setObserver([this, line, n, seen = 0](const QString& shown) mutable {
            if (shown == line && ++seen == n)
                adapter->leave();
        });
    }
    // Sets the cell texts as a read would show them, without touching the chip.
    void fillGrid(const sim::Kv5510Device::Memory& memory) {
        for (int a = 0; a < int(memory.size()); ++a)
            page().setCellText(a, Hex2(memory[a]));
    }
    QStringList cells() {
        // 128 is the whole chip: four pages of 32 bytes, the first two of which span 00 to 3F.
        QStringList texts;
        for (int a = 0; a < 128; ++a)
            texts << page().cellText(a);
        return texts;
    }
    // Clicks the cell to open its edit box, then types into that box and commits the text with
    // Return.
    void editCell(const char* gridName, const char* boxName, int row, int column, const QString& typed) {
        auto* grid = h.find<QTableWidget>(QLatin1StringView(gridName));
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        auto* box = h.find<QLineEdit>(QLatin1StringView(boxName));
        box->setText(typed);
        QTest::keyClick(box, Qt::Key_Return);
    }
    void editDataByte(int address, const QString& typed) {
        // Data cells start at row 1 and column 2: address 0x1D (29) gives row 29/16+1 = 2 and
        // column 29%16+2 = 15.
        editCell("gEprom", "txtEpromWrite", address / 16 + 1, address % 16 + 2, typed);
    }
    void editStatusByte(int address, const QString& typed) {
        // Status address n sits in row n+1, column 1.
        editCell("gStatus", "txtStatusWrite", address + 1, 1, typed);
    }
    QString statusCell(int address) {
        return h.find<QTableWidget>(QStringLiteral("gStatus"))->item(address + 1, 1)->text();
    }
};

TEST(AdapterLoss, ReadStopsAtThePageWhereTheAdapterWentAndEmptiesThePagesNotRead) {
    Window w;
    w.chip().setMemory(Pattern());
    w.fillGrid(sim::Kv5510Device::Memory{});  // an earlier read's 00s, which must not stay as the chip's
    // Pages 1 and 2 (32 bytes each) get read before the loss, so cells 00 to 3F must hold the
    // pattern. Cells from 0x40 up must be emptied instead of keeping these 00s.
    w.leaveAt(QStringLiteral("write C3"), 3); // the third page's read command
    w.h.click(QStringLiteral("cmdReadMemory"));
    // Removed so that the later reads in this test are not watched.
    w.h.trace().setObserver(nullptr);

    EXPECT_EQ(w.h.prompt().texts(),
              QStringList{QStringLiteral("Read stopped at page 3 of 4: ") + Stopped +
                          QStringLiteral(". Pages 1 and 2 of 4 were read (addresses 00 to 3F); the cells of the "
                                         "pages not read are empty.")});
    const QStringList cells = w.cells();
    for (int a = 0; a < 128; ++a)
        EXPECT_EQ(cells[a], a < 0x40 ? Hex2(Pattern()[a]) : QString()) << a;
    // Three read commands mean the read gave up at the page where the loss happened.
    EXPECT_EQ(w.h.trace().commands().count(QStringLiteral("write C3")), 3) << "no page is tried after the loss";
    EXPECT_TRUE(w.statusLine().isEmpty());

    // Later operations say there is no adapter, and touch no cell, until a reset finds it again.
    w.h.prompt().clear();
    w.h.click(QStringLiteral("cmdReadMemory"));
    w.h.click(QStringLiteral("cmdReadStatus"));
    // One NoAdapter message per click. The cells must not change, because neither operation
    // reached the chip.
    EXPECT_EQ(w.h.prompt().texts(), QStringList({NoAdapter("Nothing was read."), NoAdapter("Nothing was read.")}));
    EXPECT_EQ(w.cells(), cells);

    w.h.prompt().clear();
    // Once the adapter answers again, the same Read goes through all four pages and shows the
    // whole pattern.
    w.adapter->comeBack();
    w.h.click(QStringLiteral("cmdReadMemory"));
    EXPECT_TRUE(w.h.prompt().texts().isEmpty());
    EXPECT_EQ(w.statusLine(), QStringLiteral("Chip read: 4 pages, CRC good."));
    EXPECT_EQ(w.cells().last(), Hex2(Pattern()[0x7F]));
}

TEST(AdapterLoss, WriteSaysWhichGroupsItProgrammedAndWritingAgainFinishes) {
    Window w;
    w.fillGrid(Pattern());
    // The adapter goes after the second pulse, so groups 1 and 2 (8 bytes each, addresses 00 to
    // 0F) are programmed and the loss is met at group 3.
    w.adapter->leaveAfterPulses = 2;
    w.h.click(QStringLiteral("cmdWriteMemory"));

    EXPECT_EQ(w.h.prompt().texts(),
              QStringList{QStringLiteral("Write stopped at group 3 of 16: ") + Stopped +
                          QStringLiteral("; the chip is partly programmed: groups 1 to 2 of 16 (addresses 00 to 0F), "
                                         "and group 3 may hold part of its bytes. Write again to finish.")});
    EXPECT_EQ(w.pulses(), 2);
    for (int a = 0; a < 128; ++a)
        EXPECT_EQ(w.chip().memory()[a], a < 0x10 ? Pattern()[a] : 0xFF) << a;
    EXPECT_TRUE(w.statusLine().isEmpty());
    // After the failure, the writing label is hidden again and Write is enabled again.
    EXPECT_FALSE(w.h.find(QStringLiteral("lblWritingEeprom"))->isVisible());
    EXPECT_TRUE(w.h.find(QStringLiteral("cmdWriteMemory"))->isEnabled());

    // The byte edit and Write refuse with no adapter, sending no pulse.
    w.h.prompt().clear();
    w.h.trace().clear();
    w.editDataByte(0x1D, QStringLiteral("3C"));
    w.h.click(QStringLiteral("cmdWriteMemory"));
    // The byte edit and the Write each give their own NoAdapter message.
    EXPECT_EQ(w.h.prompt().texts(),
              QStringList({NoAdapter("Nothing was programmed."), NoAdapter("Nothing was programmed.")}));
    EXPECT_EQ(w.pulses(), 0);

    // Once the adapter answers again, the same Write programs what is left.
    w.h.prompt().clear();
    w.adapter->comeBack();
    w.h.click(QStringLiteral("cmdWriteMemory"));
    EXPECT_TRUE(w.h.prompt().texts().isEmpty());
    EXPECT_EQ(w.chip().memory(), Pattern());
    // The first two groups already hold the pattern, so 128 − 16 = 112 bytes change, spread over
    // the 14 groups that are left.
    EXPECT_EQ(w.statusLine(), QStringLiteral("112 bytes changed; all 128 verified."));
}

// Each operation lost part way: one message, the adapter's, saying what is known of the chip; the
// grids and boxes claim nothing the chip did not say.
TEST(AdapterLoss, EveryOperationTellsTheLossOnceWithWhatItDid) {
    // One operation, the trace line at whose first appearance the adapter goes, and the single
    // message expected.
    struct Case {
        const char* what;
        const char* leaveAt; // the trace line after which the adapter goes
        std::function<void(Window&)> act;
        QString message;
    };
    const Case cases[] = {
        {"Write, while the chip is read first", "write C3",
         [](Window& w) {
             w.fillGrid(Pattern());
             w.h.click(QStringLiteral("cmdWriteMemory"));
         },
         QStringLiteral("Write stopped: ") + Stopped + QStringLiteral(" before anything was programmed.")},
        {"data byte edit", "write 0F", [](Window& w) { w.editDataByte(0x1D, QStringLiteral("3C")); },
         QStringLiteral("Programming address 1D stopped: ") + Stopped +
             QStringLiteral("; the chip may hold part of the byte. Type it again to finish.")},
        {"status byte edit", "write 55", [](Window& w) { w.editStatusByte(2, QStringLiteral("0F")); },
         QStringLiteral("Programming status address 02 stopped: ") + Stopped +
             QStringLiteral("; the chip may hold part of the byte. Type it again to finish.")},
        {"protection box", "write 55", [](Window& w) { w.h.click(QStringLiteral("chkWriteProtectionBits(1)")); },
         QStringLiteral("Protecting page 1 stopped: ") + Stopped +
             QStringLiteral("; the page may be protected already. Check its box again to finish.")},
        {"Read Status", "write AA", [](Window& w) { w.h.click(QStringLiteral("cmdReadStatus")); },
         QStringLiteral("Read Status stopped: ") + Stopped +
             QStringLiteral(". Nothing was read; the status grid is as it was.")},
        {"Write, at its first reset", "reset -> 1",
         [](Window& w) {
             w.fillGrid(Pattern());
             w.h.click(QStringLiteral("cmdWriteMemory"));
         },
         QStringLiteral("Write stopped: ") + Stopped + QStringLiteral(" before anything was programmed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Window for each case, so each starts with a blank chip and an empty trace.
        Window w;
        const QString status2 = w.statusCell(2);
        // Captured before act; the Write cases refill the grid inside act, so this snapshot is
        // compared only in the data byte edit case.
        const QStringList cells = w.cells();
        w.leaveAt(QLatin1StringView(c.leaveAt));
        c.act(w);
        w.h.trace().setObserver(nullptr);

        EXPECT_EQ(w.h.prompt().texts(), QStringList{c.message});
        // Every case loses the adapter before its first pulse, so nothing may be programmed or
        // shown as protected.
        EXPECT_EQ(w.pulses(), 0);
        // A default-constructed device gives the blank memory this chip started with.
        EXPECT_EQ(w.chip().memory(), sim::Kv5510Device().memory());
        EXPECT_EQ(w.statusCell(2), status2);
        EXPECT_FALSE(w.h.find<QAbstractButton>(QStringLiteral("chkWriteProtectionBits(1)"))->isChecked());
        EXPECT_TRUE(w.statusLine().isEmpty());
        if (QByteArray(c.what).startsWith("data")) {
            EXPECT_EQ(w.cells(), cells);
        }
    }
}

// The serial adapter itself, on the line-driver emulator's pseudo-terminal, pulled in the middle of
// a Read: its own count of losses, passed through the bus stack, tells the window.
TEST(AdapterLoss, ASerialAdapterThatStopsAnsweringIsNamedByItsPort) {
    // The loss here comes from the serial stack, through the emulator's pseudo-terminal, rather
    // than from LosableAdapter.
    sim::SimBench bench;
    bench.addDevice(std::make_unique<sim::Kv5510Device>());
    bench.deviceAs<sim::Kv5510Device>(0)->setMemory(Pattern());
    sim::LineDriverEmulator emulator(bench);
    emulator.setPaced(false);
    ASSERT_TRUE(emulator.start());
    // The settings text names the emulator's port as the serial port to use. The assertion below
    // checks that the host opened it.
    Harness h({QStringLiteral("[Adapter]\nSerial Ports=%1\n").arg(emulator.portName()).toUtf8(), std::nullopt, true});
    ASSERT_TRUE(h.app().host().description().startsWith(QStringLiteral("Serial adapter ") + emulator.portName()))
        << h.app().host().description().toStdString();
    h.selectPage(1); // DATA
    int commands = 0;
    // Stopping the emulator at the third read command puts the loss where the first test puts it,
    // so the same message and cells are expected.
    h.trace().setObserver([&](const QString& line) {
        if (line == QLatin1String("write C3") && ++commands == 3)
            emulator.stop();
    });
    h.click(QStringLiteral("cmdReadMemory"));
    h.trace().setObserver(nullptr);

    // Names the emulator's port, which is not the /dev/ttyUSB0 of the other tests.
    const QString stopped = QStringLiteral("the serial adapter %1 stopped answering").arg(emulator.portName());
    EXPECT_EQ(h.prompt().texts(),
              QStringList{QStringLiteral("Read stopped at page 3 of 4: ") + stopped +
                          QStringLiteral(". Pages 1 and 2 of 4 were read (addresses 00 to 3F); the cells of the "
                                         "pages not read are empty.")});
    DataPage& page = *h.window().pages().data();
    for (int a = 0; a < 128; ++a)
        EXPECT_EQ(page.cellText(a), a < 0x40 ? Hex2(Pattern()[a]) : QString()) << a;

    h.prompt().clear();
    h.click(QStringLiteral("cmdReadStatus"));
    EXPECT_EQ(h.prompt().texts(),
              QStringList{QStringLiteral("No adapter answers: ") + stopped +
                          QStringLiteral(", and no reset has found it again. Check its cable and port, then try "
                                         "again. Nothing was read.")});
}

TEST(WriteResult, SaysHowManyBytesChangedAndPulsesNothingWhenNoneDo) {
    struct Case {
        // The chip holds the pattern except for these bytes, which are left at FF; the grid holds
        // the whole pattern.
        int blankBytes; // bytes the chip still has at FF, the grid's pattern elsewhere
        const char* result;
    };
    const Case cases[] = {
        {0, "Nothing to change; all 128 verified."},
        {1, "1 byte changed; all 128 verified."},
        {12, "12 bytes changed; all 128 verified."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blankBytes);
        Window w;
        auto held = Pattern();
        // Spread over two groups of different pages.
        for (int i = 0; i < c.blankBytes; ++i)
            held[i < 6 ? 0x08 + i : 0x60 + i] = 0xFF;
        w.chip().setMemory(held);
        w.fillGrid(Pattern());
        w.h.click(QStringLiteral("cmdWriteMemory"));

        EXPECT_TRUE(w.h.prompt().texts().isEmpty());
        EXPECT_EQ(w.statusLine(), QLatin1StringView(c.result));
        EXPECT_EQ(w.chip().memory(), Pattern());
        const QStringList commands = w.h.trace().commands();
        // With nothing to change, Write stops after its four page reads: no "write 0F" command is
        // sent and no pulse occurs.
        if (c.blankBytes == 0) {
            // The check before programming read and compared every byte: no group is sent.
            EXPECT_EQ(w.pulses(), 0);
            EXPECT_FALSE(commands.contains(QStringLiteral("write 0F")));
            EXPECT_EQ(commands.count(QStringLiteral("write C3")), 4);
        } else {
            // Once any byte differs, all 16 groups are pulsed, even when only one byte changes.
            EXPECT_EQ(w.pulses(), 16);
        }
    }
}

} // namespace
