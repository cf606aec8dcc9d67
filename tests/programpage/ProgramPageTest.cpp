// Whole operations are compared with transcripts in golden/, one bus step a line. After a change
// to a sequence that is meant, rewrite them with
//   KV_UPDATE_GOLDEN=1 build/tests/programpage/programpage_tests
// and review the difference before keeping it.
#include "ProgramBench.h"

#include "Golden.h"
#include "HexText.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include <utility>

using namespace kv;
using namespace programpage;

namespace {

// Builds a QStringList from Latin-1 literals, the form that trace().lines() is compared with.
QStringList lines(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* line : list)
        out << QString::fromLatin1(line);
    return out;
}

// KV_TEST_DATA_DIR is pasted in front of the golden/ folder, so name is a file name inside that
// folder.
void expectGolden(const QStringList& trace, const QString& name) {
    testkit::ExpectMatchesGolden(trace, QStringLiteral(KV_TEST_DATA_DIR "/golden/") + name);
}

// The controls of one copy of Write ID ROM.
struct Copy {
    // These are the object names of one copy's controls; serial and nonSerial are the two radio
    // buttons, one of which is picked before program is clicked.
    const char* program;
    const char* familyCode;
    const char* serialNumber;
    const char* crc;
    const char* serial;
    const char* nonSerial;
};
const Copy OnProgramPage = {"cmdPgmIdRom", "txtFamilyCode", "txtPgmIdRom", "txtCrcRom", "optSerial(0)", "optSerial(1)"};
// On the ROM CMD page the radio indices run the other way: optSerial(3) is Serial and optSerial(2)
// is Non-serial.
const Copy OnRomCommandPage = {"Command25", "Text7", "Text9", "Text8", "optSerial(3)", "optSerial(2)"};

// Fills both boxes and picks the radio button before clicking, so the click reads the boxes as
// typed; the CRC box is never filled here.
void writeIdRom(ProgramBench& b, const Copy& copy, const char* family, const char* serial, bool withSerial) {
    b.type(QLatin1StringView(copy.familyCode), QLatin1StringView(family));
    b.type(QLatin1StringView(copy.serialNumber), QLatin1StringView(serial));
    b.click(QLatin1StringView(withSerial ? copy.serial : copy.nonSerial));
    b.click(QLatin1StringView(copy.program));
}

TEST(ProgramPage, ControlsCarryTheirNamesCaptionsAndStartingState) {
    ProgramBench b;
    const std::pair<const char*, const char*> captions[] = {
        {"Frame4", "Write ID ROM"},
        {"Label14", "Family Code"},
        {"Label12", "(48-Bit Serial Number)"},
        {"Label13", "CRC"},
        {"optSerial(0)", "Serial"},
        {"optSerial(1)", "Non-serial"},
        {"cmdPgmIdRom", "Program"},
        {"Frame3", "Inhibit Write ID ROM"},
        {"Label9",
         "By inhibitting, the writes to ID ROM are disabled and the PROFILE byte is programmed to value 0x55."},
        {"cmdInhibit", "Inhibit"},
        {"Command23", "Program Pulse"},
        {"Frame1", "Write Byte"},
        {"Command3", "Write"},
        {"frmReadRegister", "Read Byte"},
        {"Command4", "Read"},
        {"cmdReset", "Reset"},
        {"cmdSkipRom", "Skip ROM"},
    };
    // Buttons give text(), group boxes title() and labels text(); any other widget type leaves
    // text empty and fails the comparison.
    for (const auto& [name, caption] : captions) {
        QWidget* w = b.page.findChild<QWidget*>(QLatin1StringView(name));
        ASSERT_NE(w, nullptr) << name;
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else if (auto* frame = qobject_cast<QGroupBox*>(w))
            text = frame->title();
        else if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        EXPECT_EQ(text.toStdString(), caption) << name;
    }
    // The family, CRC and Text1 boxes each take at most two characters, one hex byte.
    for (const char* name : {"txtFamilyCode", "txtCrcRom", "Text1"})
        EXPECT_EQ(b.page.findChild<QLineEdit*>(QLatin1StringView(name))->maxLength(), 2) << name;
    // Non-serial starts out checked on both pages: optSerial(1) here and optSerial(2) on the ROM
    // CMD page.
    EXPECT_TRUE(b.find<QRadioButton>(QStringLiteral("optSerial(1)"))->isChecked());
    EXPECT_TRUE(b.find<QRadioButton>(QStringLiteral("optSerial(2)"))->isChecked());

    // A page as the program builds it: the ID ROM frames hidden, the bare bus frames shown.
    ProgramPage fresh(b.comm(), b.prompt(), b.romCommand);
    fresh.show();
    for (const char* name : {"Frame4", "Frame3"})
        EXPECT_FALSE(fresh.findChild<QWidget*>(QLatin1StringView(name))->isVisible()) << name;
    for (const char* name : {"Command23", "Frame1", "frmReadRegister", "cmdReset", "cmdSkipRom"})
        EXPECT_TRUE(fresh.findChild<QWidget*>(QLatin1StringView(name))->isVisible()) << name;
}

TEST(ProgramPage, WriteIdRomSendsTheExactBusStepsOfEachCopy) {
    // The copies differ in the pulse (ProgramPulse with its 0.002 s lead-in, or the bare pulse)
    // and in the waits after the pulses of addresses 1 to 7 and of the status byte.
    const std::pair<Copy, const char*> copies[] = {{OnProgramPage, "write_id_rom_program_page.txt"},
                                                   {OnRomCommandPage, "write_id_rom_rom_command_page.txt"}};
    for (const auto& [copy, golden] : copies) {
        SCOPED_TRACE(copy.program);
        ProgramBench b;
        // Non-serial run with family 09 and serial 000001234567; the chip must end with exactly
        // that ID and no prompt shown.
        writeIdRom(b, copy, "09", "000001234567", false);
        EXPECT_TRUE(b.prompt().texts().isEmpty());
        EXPECT_EQ(b.chip().romId(), chipId(0x09, 0x0123'4567));
        expectGolden(b.trace().lines(), QLatin1StringView(golden));
    }
}

TEST(ProgramPage, WriteIdRomReadsTheBoxesAndShowsTheNextSerialNumber) {
    struct Case {
        const char* name;
        const char* family;
        const char* serial;
        bool withSerial;
        RomId programmed;
        const char* serialAfter;
        QStringList messages;
    };
    // In the first case the blanks are dropped, the first twelve digits 123456789ABC are used, and
    // DE is ignored. In the second, the empty family gives 00, "01 2G" splits into the pairs 01
    // and 2G, 2G reads as 02, and the missing pairs become 00 at the low end. With Serial,
    // 0000000000FF is programmed and the box moves on to 000000000100.
    const Case cases[] = {
        {"blanks anywhere, digits after the twelfth ignored",
         "0a",
         " 12 3456 789A BC DE",
         false,
         chipId(0x0A, 0x1234'5678'9ABC),
         "12 34 56 78 9A BC",
         {}},
        {"short text fills the high addresses; a pair is read by its leading digits",
         "",
         "01 2G",
         false,
         chipId(0x00, 0x0102'0000'0000),
         "01 02 00 00 00 00",
         {}},
        {"serial carries into address 2", "09", "0000000000FF", true, chipId(0x09, 0xFF), "00 00 00 00 01 00", {}},
        {"all FF with Serial starts again from 0",
         "09",
         "FF FF FF FF FF FF",
         true,
         chipId(0x09, 0xFFFF'FFFF'FFFF),
         "00 00 00 00 00 00",
         {QStringLiteral("Serial number must start from 0.")}},
    };
    // Every case runs on both copies, which must read the boxes and rewrite the serial box the
    // same way, in spaced pairs.
    for (const Copy& copy : {OnProgramPage, OnRomCommandPage}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << copy.program << ": " << c.name);
            ProgramBench b;
            writeIdRom(b, copy, c.family, c.serial, c.withSerial);
            EXPECT_EQ(b.prompt().texts(), c.messages);
            EXPECT_EQ(b.chip().romId(), c.programmed);
            EXPECT_EQ(b.text(QLatin1StringView(copy.serialNumber)).toStdString(), c.serialAfter);
            // The CRC of the ID just programmed, not of the next one.
            EXPECT_EQ(b.text(QLatin1StringView(copy.crc)), Hex2(c.programmed[7]));
            EXPECT_TRUE(b.trace().commands().endsWith(QStringLiteral("read"))); // the status check ran
            EXPECT_TRUE(b.trace().commands().contains(QStringLiteral("write AA")));
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        }
    }
}

TEST(ProgramPage, WriteIdRomStopsAtTheFirstFailedCheck) {
    // Byte reads of a whole run: 1 and 2 the CRC and read-back of address 0, ... 15 and 16 those
    // of address 7, 17 the status write's CRC, 18 and 19 the status read's CRC and byte.
    RomId firstThree = UnprogrammedId;
    firstThree[0] = 0x09;
    firstThree[1] = 0x01;
    firstThree[2] = 0x00;
    const RomId whole = chipId(0x09, 0x01);
    struct Case {
        std::map<int, std::uint8_t> spoilt;
        QString message;
        RomId chipAfter;
        const char* serialAfter;
        bool statusChecked;
    };
    // A spoilt read 1 stops before any byte is programmed. A spoilt read 6, the read-back of
    // address 2, differs and leaves firstThree. A spoilt read 17 fails after the whole ID is
    // written. Only with read 19 spoilt does the status check run, and only then is the serial box
    // advanced to 2.
    const Case cases[] = {
        {{{1, 0x00}},
         QStringLiteral("CRC error, verify communication line and try again."),
         UnprogrammedId,
         "000000000001",
         false},
        {{{6, 0x5A}}, QStringLiteral("Program Error. Try again"), firstThree, "000000000001", false},
        {{{17, 0x00}}, QStringLiteral("STATUS Byte Program Error. Try again"), whole, "000000000001", false},
        {{{19, 0x01}},
         QStringLiteral("MSByte of STATUS did not get programmed to 0"),
         whole,
         "00 00 00 00 00 02",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Each case starts on a fresh unprogrammed chip with exactly one read spoilt.
        ProgramBench b({Chip{}}, c.spoilt);
        writeIdRom(b, OnProgramPage, "09", "00 00 00 00 00 01", true);
        EXPECT_EQ(b.prompt().texts(), QStringList{c.message});
        EXPECT_EQ(b.chip().romId(), c.chipAfter);
        EXPECT_EQ(b.text(QStringLiteral("txtPgmIdRom")).toStdString(), c.serialAfter);
        EXPECT_EQ(b.trace().commands().contains(QStringLiteral("write AA")), c.statusChecked);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // A CRC failure stops before anything is programmed.
    ProgramBench b({Chip{}}, {{1, 0x00}});
    writeIdRom(b, OnProgramPage, "09", "000000000001", false);
    EXPECT_FALSE(b.trace().commands().contains(QStringLiteral("pulse on")));
}

TEST(ProgramPage, ABlankChipTakesItsRomIdWhichReadIdThenShows) {
    ProgramBench b;
    b.click(QStringLiteral("Command11")); // "Read ID": an unprogrammed ID ROM has no valid CRC
    EXPECT_EQ(b.prompt().texts(), QStringList{QStringLiteral("CRC did not match for ROM ID.")});
    b.prompt().clear();

    // With Serial, the chip takes serial 0x01234567 and the box moves on to the next number.
    writeIdRom(b, OnRomCommandPage, "09", "00 00 01 23 45 67", true);
    EXPECT_TRUE(b.prompt().texts().isEmpty());
    EXPECT_EQ(b.text(QStringLiteral("Text9")), QStringLiteral("00 00 01 23 45 68"));
    b.click(QStringLiteral("Command11"));
    EXPECT_TRUE(b.prompt().texts().isEmpty());
    // The label lists the ID from address 7 down to address 0, so the CRC comes first and the
    // family code 09 last, with a blank after each byte.
    EXPECT_EQ(b.find<QLabel>(QStringLiteral("lblRomId"))->text(), QStringLiteral("E2 00 00 01 23 45 67 09 "));
    // The Program page's hidden "Read Rom" runs the same read.
    b.find<QLabel>(QStringLiteral("lblRomId"))->clear();
    b.click(QStringLiteral("cmdReadRom"));
    EXPECT_EQ(b.find<QLabel>(QStringLiteral("lblRomId"))->text(), QStringLiteral("E2 00 00 01 23 45 67 09 "));
}

TEST(ProgramPage, InhibitSendsTheExactBusStepsOfEachCopy) {
    // The copies differ in the pulse and in a second wait before the second ProgramConfirm.
    const std::pair<const char*, const char*> copies[] = {{"cmdInhibit", "inhibit_program_page.txt"},
                                                          {"Command26", "inhibit_rom_command_page.txt"}};
    for (const auto& [button, golden] : copies) {
        SCOPED_TRACE(button);
        ProgramBench b({Chip{chipId(0x09, 0x0123'4567)}});
        b.click(QLatin1StringView(button));
        EXPECT_TRUE(b.prompt().texts().isEmpty());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        expectGolden(b.trace().lines(), QLatin1StringView(golden));
    }
}

TEST(ProgramPage, InhibitClosesTheIdRomAndReportsOnlyAProfileThatDidNotTake) {
    const RomId id = chipId(0x09, 0x01);
    struct Case {
        const char* name;
        Chip chip;
        QStringList messages;
        std::uint8_t profileAfter;
    };
    // An AA profile cannot become 55 on the simulated chip; the page reports Inhibit Error, and
    // the chip then reads profile 00 while still being locked.
    const Case cases[] = {
        {"blank chip", Chip{id}, {}, 0x55},
        {"already inhibited", Chip{id, 0x55, true}, {}, 0x55},
        {"PROFILE byte cannot become 55", Chip{id, 0xAA, false}, {QStringLiteral("Inhibit Error")}, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBench b({c.chip});
        b.click(QStringLiteral("cmdInhibit"));
        EXPECT_EQ(b.prompt().texts(), c.messages);
        EXPECT_EQ(b.trace().commands().count(QStringLiteral("write 89")), 2); // both writes, whatever the profile
        EXPECT_EQ(b.chip().profile(), c.profileAfter);
        EXPECT_TRUE(b.chip().idRomLocked());

        // The chip now refuses its ID ROM: the first byte that differs does not take.
        b.prompt().clear();
        writeIdRom(b, OnProgramPage, "09", "000000000002", false);
        EXPECT_EQ(b.prompt().texts(), QStringList{QStringLiteral("Program Error. Try again")});
        EXPECT_EQ(b.chip().romId(), id);
    }
}

TEST(ProgramPage, InhibitSelectsSingleDeviceForItsDurationOnly) {
    for (bool single : {true, false}) {
        SCOPED_TRACE(single ? "single device" : "multiple devices");
        ProgramBench b;
        // Sets the ROM CMD page's mode before the click; Inhibit must leave the mode as it found
        // it.
        b.romCommand.setSingleDeviceSelected(single);
        // Each option selected, where the trace stood, and whether its change handling ran (it
        // enables "Read ID" in single-device mode only).
        struct Change {
            bool single;
            qsizetype traceLines;
            bool readIdEnabled;
        };
        std::vector<Change> changes;
        for (int i : {0, 1}) {
            // Records each option as it is turned on, with the trace length and Read ID's enabled
            // state at that moment; turning an option off is not recorded.
            QObject::connect(b.find<QRadioButton>(QStringLiteral("Option1(%1)").arg(i)), &QRadioButton::toggled,
                             [&b, &changes, i](bool on) {
                                 if (on)
                                     changes.push_back({i == 0, b.trace().lines().size(),
                                                        b.find(QStringLiteral("Command11"))->isEnabled()});
                             });
        }
        b.click(QStringLiteral("cmdInhibit"));

        EXPECT_EQ(b.romCommand.SingleDeviceSelected(), single);
        if (single) {
            // When single-device mode is already selected, no option changes at all.
            EXPECT_TRUE(changes.empty());
        } else {
            ASSERT_EQ(changes.size(), 2u);
            EXPECT_TRUE(changes[0].single);
            EXPECT_EQ(changes[0].traceLines, 0); // before the first bus step
            EXPECT_TRUE(changes[0].readIdEnabled);
            EXPECT_FALSE(changes[1].single);
            EXPECT_EQ(changes[1].traceLines, b.trace().lines().size()); // after the last one
            EXPECT_FALSE(changes[1].readIdEnabled);
        }
    }
}

TEST(ProgramPage, RawBusButtonsSendExactlyTheirStep) {
    ProgramBench b({Chip{chipId(0x09, 0x01), 0x55}});
    b.click(QStringLiteral("cmdReset"));
    b.click(QStringLiteral("cmdSkipRom"));
    b.type(QStringLiteral("Text1"), QStringLiteral("99"));
    b.click(QStringLiteral("Command3")); // the PROFILE query
    b.click(QStringLiteral("Command4"));
    EXPECT_EQ(b.find<QLabel>(QStringLiteral("Label6"))->text(), QStringLiteral("55"));
    // Reset answers 1, Skip ROM is the single write CC, Write sends the typed byte 99, and Read
    // shows the chip's profile 55 in Label6.
    EXPECT_EQ(b.trace().lines(), lines({"reset -> 1", "write CC", "write 99", "read -> 55"}));

    b.trace().clear();
    b.click(QStringLiteral("Command23"));
    // Program Pulse is a bare pulse held for 0.07 s, with no other bus step before or after it.
    EXPECT_EQ(b.trace().lines(), lines({"pulse on", "wait 0.07", "pulse off"}));
    EXPECT_TRUE(b.prompt().texts().isEmpty());

    // A digit that is not hex and an empty box are both refused with the same message, before any
    // bus step is sent.
    for (const char* text : {"1G", ""}) {
        SCOPED_TRACE(text);
        b.trace().clear();
        b.prompt().clear();
        b.type(QStringLiteral("Text1"), QLatin1StringView(text));
        b.click(QStringLiteral("Command3"));
        EXPECT_EQ(b.prompt().texts(), QStringList{QStringLiteral("Enter a valid hex byte value.")});
        EXPECT_TRUE(b.trace().lines().isEmpty());
    }
}

} // namespace
