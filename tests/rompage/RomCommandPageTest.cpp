/*
 * Tests of the ROM CMD page, each building a simulated bench with the given chips, pressing its
 * controls by object name and checking widget text, prompt messages, the recorded bus trace and
 * the reset count. Most tests use PageBench; some replace its bus with StoppingBus or
 * LosableAdapter through the wrap argument to make the bus go quiet or the adapter disappear
 * mid-command. One test drives the whole window through Harness instead. The helpers above the
 * tests build expected text: search-order sorting, Search ID entries and trace line lists.
 */
#include "Harness.h"
#include "LosableAdapter.h"
#include "PageBench.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <functional>

using namespace kv;
using namespace rompage;

namespace {

const RomId SampleId = chipId(0x09, 0x0000'0123'4567); // shown as E2 00 00 01 23 45 67 09

// First three bits in bus order: A 0 0 0, B 1 0 0, C 1 0 1.
const RomId ChipA = chipId(0x08, 0x00AB'CDEF);
// Only the family code differs, so the low family bits settle the search order: 0x08 is below 0x09
// at bit 0, and 0x09 is below 0x0D at bit 2, which gives A, B, C.
const RomId ChipB = chipId(0x09, 0x00AB'CDEF);
const RomId ChipC = chipId(0x0D, 0x00AB'CDEF);

// Takes the vector by value and returns it sorted by searchOrderKey, which is the order a 0-first
// search lists the chips; for example {ChipC, ChipA, ChipB} comes back as {ChipA, ChipB, ChipC}.
std::vector<RomId> inSearchOrder(std::vector<RomId> chips) {
    std::sort(chips.begin(), chips.end(),
              [](const RomId& x, const RomId& y) { return searchOrderKey(x) < searchOrderKey(y); });
    return chips;
}

// Expected Search ID entry: the pad after the number narrows as the number widens, with four
// blanks after "=" up to 9, two up to 99 and one above, and the ID is followed by a trailing
// blank; entry(0, SampleId) is "Device (0) =    E2 00 00 01 23 45 67 09 ".
QString entry(int i, const RomId& id) {
    const char* pad = i <= 9 ? " =    " : i <= 99 ? " =  " : " = ";
    return QStringLiteral("Device (%1)%2%3 ").arg(i).arg(QLatin1StringView(pad), RomIdText(id, RomIdLayout::Spaced));
}

// Turns Latin-1 literals into a QStringList so expected traces compare directly with
// trace().commands() and trace().lines().
QStringList lines(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* line : list)
        out << QString::fromLatin1(line);
    return out;
}

// Both cases must give the same bus trace, so the CRC is judged only after all eight bytes are
// read; a bad CRC clears the label and prompts instead of showing the ID.
TEST(RomCommandPage, ReadIdShowsTheRomIdCrcByteFirstOrRejectsABadCrc) {
    RomId badCrc = SampleId;
    // Byte 7 is the CRC byte that is shown first (E2), so flipping its low bit makes it E3 and the
    // CRC no longer holds.
    badCrc[7] ^= 0x01;
    struct Case {
        RomId id;
        const char* label;
        QStringList messages;
    };
    const Case cases[] = {
        {SampleId, "E2 00 00 01 23 45 67 09 ", {}},
        {badCrc, "", {QStringLiteral("CRC did not match for ROM ID.")}},
    };
    for (const Case& c : cases) {
        PageBench b({c.id});
        // The label is primed with "stale" so a page that left it untouched would fail the
        // comparison in either case.
        b.find<QLabel>(QStringLiteral("lblRomId"))->setText(QStringLiteral("stale"));
        b.click(QStringLiteral("Command11"));
        EXPECT_EQ(b.find<QLabel>(QStringLiteral("lblRomId"))->text(), QString::fromLatin1(c.label));
        EXPECT_EQ(b.prompt().texts(), c.messages);
        EXPECT_EQ(b.trace().commands(), lines({"reset", "wait 0.07", "write 33", "read", "read", "read", "read", "read",
                                               "read", "read", "read"}));
    }
}

// The three-chip case is given out of order, ChipC first, so the expected A, B, C listing proves
// that entries follow search order rather than bench order, with a single blank between
// consecutive entries.
TEST(RomCommandPage, SearchIdListsEveryChipInSearchOrder) {
    struct Case {
        std::vector<RomId> chips;
        QString text;
    };
    const Case cases[] = {
        {{SampleId}, QStringLiteral("Device (0) =    E2 00 00 01 23 45 67 09 ")},
        {{ChipC, ChipA, ChipB},
         entry(0, ChipA) + QLatin1Char(' ') + entry(1, ChipB) + QLatin1Char(' ') + entry(2, ChipC)},
    };
    for (const Case& c : cases) {
        PageBench b(c.chips);
        // Stale text proves the list box is replaced, not appended to.
        b.find<QTextEdit>(QStringLiteral("Text5"))->setPlainText(QStringLiteral("stale"));
        b.click(QStringLiteral("cmdSearchIdRom"));
        EXPECT_EQ(b.find<QTextEdit>(QStringLiteral("Text5"))->toPlainText(), c.text);
        EXPECT_EQ(b.resets(), int(c.chips.size())); // one pass per chip, no extra pass
        EXPECT_TRUE(b.prompt().texts().isEmpty());
        // After the search ends, the button must be enabled again and no override cursor may be
        // left on the stack.
        EXPECT_TRUE(b.find(QStringLiteral("cmdSearchIdRom"))->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST(RomCommandPage, SearchIdShowsOneEntryPerLineWithinTheBox) {
    const auto chips = randomChips(12, 3); // one- and two-digit device numbers
    PageBench b(chips);
    b.click(QStringLiteral("cmdSearchIdRom"));
    auto* text5 = b.find<QTextEdit>(QStringLiteral("Text5"));
    const QTextBlock block = text5->document()->firstBlock();
    const QTextLayout* layout = block.layout();
    // The whole list is one text block, so one layout line per chip means each entry wraps onto
    // its own visual line, with neither two entries sharing a line nor one entry split across two.
    ASSERT_EQ(layout->lineCount(), int(chips.size()));
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        EXPECT_TRUE(
            block.text().mid(line.textStart(), line.textLength()).startsWith(QStringLiteral("Device (%1)").arg(i)))
            << i;
    }
    EXPECT_EQ(text5->horizontalScrollBar()->maximum(), 0); // nothing hidden to the right
}

TEST(RomCommandPage, SearchIdOnABusThatStopsAnsweringEndsWithWhatItFound) {
    using Mode = StoppingBus::Mode;
    // With answeredResets 2, the first two passes find ChipA and ChipB; the third reset meets the
    // stopped bus, so ChipC is never listed.
    const std::vector<RomId> chips = {ChipA, ChipB, ChipC};
    const QString twoFound = entry(0, ChipA) + QLatin1Char(' ') + entry(1, ChipB);
    struct Case {
        std::vector<RomId> chips;
        int answeredResets;
        Mode mode;
        QStringList messages;
        QString textStart;
    };
    const Case cases[] = {
        {{}, 0, Mode::NoPresence, {QStringLiteral("No device detected.")}, QString()},
        {chips, 0, Mode::NoPresence, {QStringLiteral("No device detected.")}, QString()},
        {chips, 0, Mode::Silent, {QStringLiteral("No devices found.")}, QString()},
        {chips, 2, Mode::NoPresence, {}, twoFound},
        {chips, 2, Mode::Silent, {}, twoFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chips.size() << " chips, " << c.answeredResets << " resets, mode "
                                        << int(c.mode));
        // The wrap hands the simulated bench to StoppingBus, which forwards to it until its
        // answered resets run out.
        PageBench b(c.chips, [&c](std::unique_ptr<sim::SimBench> bench) {
            return std::make_unique<StoppingBus>(std::move(bench), c.answeredResets, c.mode);
        });
        // A message comes while the search still runs: hourglass on, button off.
        b.prompt().onMessage = [&b](const testkit::ScriptedPrompt::Message&) {
            ASSERT_NE(QApplication::overrideCursor(), nullptr);
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            EXPECT_FALSE(b.find(QStringLiteral("cmdSearchIdRom"))->isEnabled());
        };
        b.click(QStringLiteral("cmdSearchIdRom"));

        EXPECT_EQ(b.prompt().texts(), c.messages);
        const QString text = b.find<QTextEdit>(QStringLiteral("Text5"))->toPlainText();
        // An empty textStart means the case expects an empty list box: the bus stopped before any
        // chip was found.
        if (c.textStart.isEmpty()) {
            EXPECT_EQ(text, QString());
        } else {
            EXPECT_TRUE(text.startsWith(c.textStart)) << text.toStdString();
            // The note that the search stopped early must come after the entries already found,
            // not replace them.
            EXPECT_TRUE(text.mid(c.textStart.size()).contains(QStringLiteral("stopped early"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Device (2)")));
        }
        EXPECT_EQ(b.resets(), c.answeredResets + 1); // the pass that met the silence is the last
        EXPECT_TRUE(b.find(QStringLiteral("cmdSearchIdRom"))->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// An adapter that stops answering is told as such, never as an empty bus or a bad CRC; and an
// adapter lost earlier that no reset finds again is told as no adapter.
TEST(RomCommandPage, ReadIdAndSearchIdTellALostAdapterAsSuch) {
    // Every message about the lost adapter names the port and is checked as whole text, so any
    // change of wording breaks these cases.
    const QString stopped = QStringLiteral("the serial adapter /dev/ttyUSB0 stopped answering");
    const auto noAdapter = [](const char* nothingDone) {
        return QStringLiteral("No adapter answers: the serial adapter /dev/ttyUSB0 stopped answering, and no reset "
                              "has found it again. Check its cable and port, then try again. ") +
               QLatin1StringView(nothingDone);
    };
    // Sorted into search order so that chips[0] is the chip the first pass finds, which is the one
    // listed when the adapter leaves in the second pass.
    const std::vector<RomId> chips = inSearchOrder({ChipA, ChipB, ChipC});
    struct Case {
        const char* what;
        const char* button;
        const char* leaveAt; // the trace line after which the adapter goes (its nth time); null: gone before
        int nth;
        QStringList messages;
        QString list;
    };
    const Case cases[] = {
        {"Search ID, in the first pass",
         "cmdSearchIdRom",
         "write F0",
         1,
         {QStringLiteral("Search ID stopped: ") + stopped + QStringLiteral(". No chip was listed.")},
         QString()},
        {"Search ID, after the first chip",
         "cmdSearchIdRom",
         "write F0",
         2,
         {},
         entry(0, chips[0]) + QStringLiteral(" Search stopped early: ") + stopped + QLatin1Char('.')},
        {"Search ID, lost before", "cmdSearchIdRom", nullptr, 0, {noAdapter("Nothing was searched.")}, QString()},
        {"Read ID",
         "Command11",
         "write 33",
         1,
         {QStringLiteral("Read ID stopped: ") + stopped + QStringLiteral(". No ROM ID was read.")},
         QString()},
        {"Read ID, lost before", "Command11", nullptr, 0, {noAdapter("Nothing was read.")}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageBench b(chips, [](std::unique_ptr<sim::SimBench> bench) {
            return std::make_unique<testkit::LosableAdapter>(std::move(bench));
        });
        // The static_cast holds because the wrap above built the master as a LosableAdapter.
        auto* adapter = static_cast<testkit::LosableAdapter*>(b.master());
        if (c.leaveAt) {
            // The observer counts trace lines equal to leaveAt; on the nth one the adapter leaves,
            // so with "write F0" and nth 2 it goes in the second pass, after the first chip is
            // found.
            b.trace().setObserver([&, seen = 0](const QString& line) mutable {
                if (line == QLatin1StringView(c.leaveAt) && ++seen == c.nth)
                    adapter->leave();
            });
        } else {
            // A null leaveAt means the adapter is gone before the click, which must yield the
            // no-adapter message rather than a stopped command.
            adapter->leave();
        }
        b.find<QLabel>(QStringLiteral("lblRomId"))->setText(QStringLiteral("stale"));
        b.click(QLatin1StringView(c.button));
        // The observer is removed before the checks so it cannot make the adapter leave again
        // after the click.
        b.trace().setObserver(nullptr);

        EXPECT_EQ(b.prompt().texts(), c.messages);
        EXPECT_EQ(b.find<QTextEdit>(QStringLiteral("Text5"))->toPlainText(), c.list);
        // Only Read ID owns lblRomId; its stale text must be emptied even though no ID was read.
        if (QByteArray(c.button) == "Command11") {
            EXPECT_EQ(b.find<QLabel>(QStringLiteral("lblRomId"))->text(), QString());
        }
    }
}

TEST(RomCommandPage, SearchIdListsDevicesUpToNumber999) {
    // 1001 chips are one more than device numbers 0 to 999 can list, so this checks the cut-off.
    const auto chips = randomChips(1001, 5);
    PageBench b(chips);
    b.click(QStringLiteral("cmdSearchIdRom"));
    const QString text = b.find<QTextEdit>(QStringLiteral("Text5"))->toPlainText();
    EXPECT_EQ(text.count(QStringLiteral("Device (")), 1000);
    // The last listed entry is number 999 and holds the 1000th chip in search order.
    EXPECT_TRUE(text.endsWith(QLatin1Char(' ') + entry(999, inSearchOrder(chips)[999])));
    EXPECT_EQ(b.resets(), 1001); // the last chip is still searched, only not listed
}

TEST(RomCommandPage, SelectDeviceDropsTheBlanksAndMatchesTheTypedRomId) {
    PageBench b({SampleId});
    // Multiple-device mode must be chosen first because Text6 and Command10 are enabled only in
    // it.
    b.click(QStringLiteral("Option1(1)"));
    b.find<QLineEdit>(QStringLiteral("Text6"))->setText(QStringLiteral(" E2 00 00 01 23 45 67 09"));
    b.click(QStringLiteral("Command10"));
    EXPECT_EQ(b.find<QLineEdit>(QStringLiteral("Text6"))->text(), QStringLiteral("E200000123456709"));
    EXPECT_EQ(b.page.addressing(), Addressing::Match(SampleId));
    // The typed text reads with the family code last, but Match ROM (55) sends bus order: 09 first
    // and the CRC byte E2 last, then a settle wait.
    EXPECT_EQ(b.trace().lines(), lines({"reset -> 1", "wait 0.07", "write 55", "write 09", "write 67", "write 45",
                                        "write 23", "write 01", "write 00", "write 00", "write E2", "wait 0.07"}));
    EXPECT_TRUE(b.prompt().texts().isEmpty());
}

// Through the whole window: the pages that program name the chip they reach as the Application
// option and Select Device change it, and Select Device confirms its choice in the status bar.
TEST(RomCommandPage, TheProgrammingPagesShowWhichChipTheyReach) {
    // The bench holds only SampleId, so Skip ROM is shown at start and Match ROM has a single chip
    // to select.
    kv::testkit::Harness h(
        {QByteArrayLiteral("[System]\nShow Hidden Pages=True\n"), kv::testkit::BenchFile({SampleId}), true});
    const auto* data = h.find<QLabel>(QStringLiteral("lblTarget"));
    const auto* program = h.find<QLabel>(QStringLiteral("lblIdRomTarget"));
    const QString skip = QStringLiteral("Skip ROM: the only chip on the bus");
    // The ID ROM is written with Skip ROM whatever the option says.
    const QString programInMatchMode =
        skip + QStringLiteral(" (Write ID ROM and Inhibit always use Skip ROM; the chip selected on ROM CMD is not "
                              "addressed here)");
    struct Step {
        const char* what;
        std::function<void()> act;
        QString data;
        QString program;
    };
    // The steps run in order and share state: the selection made in the third step must still be
    // shown when multiple-device mode returns in the last one.
    const Step steps[] = {
        {"at start", [] {}, skip, skip},
        {"multiple devices, none selected", [&] { h.click(QStringLiteral("Option1(1)")); },
         QStringLiteral("Match ROM: no chip selected yet (Select Device on ROM CMD)"), programInMatchMode},
        {"Select Device",
         [&] {
             h.type(QStringLiteral("Text6"), QStringLiteral("E2 00 00 01 23 45 67 09"));
             h.click(QStringLiteral("Command10"));
         },
         QStringLiteral("Match ROM: E2 00 00 01 23 45 67 09"), programInMatchMode},
        {"single device again", [&] { h.click(QStringLiteral("Option1(0)")); }, skip, skip},
        {"multiple devices again", [&] { h.click(QStringLiteral("Option1(1)")); },
         QStringLiteral("Match ROM: E2 00 00 01 23 45 67 09"), programInMatchMode},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(data->text(), s.data);
        EXPECT_EQ(program->text(), s.program);
        // The status bar confirmation is checked only on the step that selects a device.
        if (QByteArray(s.what) == "Select Device") {
            EXPECT_EQ(h.find<QLabel>(QStringLiteral("stbMessage"))->text(),
                      QStringLiteral("Selected E2 00 00 01 23 45 67 09: programming reaches this chip."));
        }
    }
    EXPECT_TRUE(h.prompt().texts().isEmpty());
}

TEST(RomCommandPage, ApplicationOptionEnablesTheFrameOfItsMode) {
    PageBench b({SampleId});
    const QStringList matchControls = {QStringLiteral("fraMisc(1)"), QStringLiteral("Label7"), QStringLiteral("Text6"),
                                       QStringLiteral("Command10")};
    const QStringList readControls = {QStringLiteral("fraMisc(2)"), QStringLiteral("lblRomId"),
                                      QStringLiteral("Command11")};
    struct Step {
        const char* what;
        std::function<void()> act;
        bool single;
    };
    // The option is also set from code and through SelectSingleDevice, so the frames must follow
    // the radio state itself, not only clicks.
    auto* option0 = b.find<QRadioButton>(QStringLiteral("Option1(0)"));
    auto* option1 = b.find<QRadioButton>(QStringLiteral("Option1(1)"));
    const Step steps[] = {
        {"as built", [] {}, true},
        {"click multiple", [&] { b.click(QStringLiteral("Option1(1)")); }, false},
        {"click single", [&] { b.click(QStringLiteral("Option1(0)")); }, true},
        {"multiple from code", [&] { option1->setChecked(true); }, false},
        {"single from code", [&] { option0->setChecked(true); }, true},
        {"start-up", [&] { b.page.SelectSingleDevice(); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The label is refilled before every step so each step that leaves single-device mode must
        // clear it again.
        b.find<QLabel>(QStringLiteral("lblRomId"))->setText(QStringLiteral("E2 00 00 01 23 45 67 09 "));
        s.act();
        EXPECT_EQ(option0->isChecked(), s.single);
        EXPECT_EQ(b.page.addressing().singleDevice(), s.single);
        for (const QString& name : matchControls)
            EXPECT_EQ(b.find(name)->isEnabled(), !s.single) << name.toStdString();
        for (const QString& name : readControls)
            EXPECT_EQ(b.find(name)->isEnabled(), s.single) << name.toStdString();
        // Leaving single-device mode empties the ROM ID read in it.
        EXPECT_EQ(b.find<QLabel>(QStringLiteral("lblRomId"))->text().isEmpty(), !s.single);
    }
    EXPECT_TRUE(b.trace().lines().isEmpty()); // the option touches no device
}

TEST(RomCommandPage, DeviceOperationStartedDuringAnotherIsRefused) {
    struct Case {
        const char* what;
        std::vector<RomId> chips;
        bool single;
        const char* first;
        std::function<void(PageBench&)> second;
        QStringList trace;
    };
    // Each case posts a second device operation to run while the first is still inside its wait or
    // message, and expects the trace to hold only the first operation's commands.
    const Case cases[] = {
        {"Read ROM from another page during Select Device's settle wait",
         {SampleId},
         false,
         "Command10",
         [](PageBench& b) { b.page.ReadRomId(); },
         lines({"reset", "wait 0.07", "write 55", "write 00", "write 00", "write 00", "write 00", "write 00",
                "write 00", "write 00", "write 00", "wait 0.07"})},
        {"Search ID during Read ID's settle wait",
         {SampleId},
         true,
         "Command11",
         [](PageBench& b) { b.click(QStringLiteral("cmdSearchIdRom")); },
         lines({"reset", "wait 0.07", "write 33", "read", "read", "read", "read", "read", "read", "read", "read"})},
        {"Read ID while Search ID's message is open",
         {},
         true,
         "cmdSearchIdRom",
         [](PageBench& b) { b.click(QStringLiteral("Command11")); },
         lines({"reset"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageBench b(c.chips);
        b.click(c.single ? QStringLiteral("Option1(0)") : QStringLiteral("Option1(1)"));
        // Posted now; the first operation's wait or message box delivers it.
        QMetaObject::invokeMethod(
            &b.page, [&b, &c] { c.second(b); }, Qt::QueuedConnection);
        // Processing events while a message is shown lets the queued second operation run while
        // the first is still in progress.
        b.prompt().onMessage = [](const testkit::ScriptedPrompt::Message&) { QCoreApplication::processEvents(); };
        b.click(QString::fromLatin1(c.first));
        // Any command the refused operation sent would appear here after the first operation's
        // lines.
        EXPECT_EQ(b.trace().commands(), c.trace);
    }
}

} // namespace
