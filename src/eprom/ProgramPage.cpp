/*
 * Builds the Program page and runs its chip procedures. The left column holds the bare bus steps
 * and single-byte write and read. The right column holds the Write ID ROM and Inhibit frames,
 * hidden at start, with a label on how they address the chip. Write ID ROM and Inhibit run either
 * from this page's frames or from the copy the ROM CMD page builds, each with that page's
 * IdRomVariant, through an IdRomProgrammer on the shared Communication. m_idRom persists between
 * writes, but each write re-reads the family code and serial number from the boxes.
 */
#include "ProgramPage.h"

#include "AddressedPage.h"
#include "ControlNames.h"

#include "ChipProtocol.h"
#include "Communication.h"
#include "DeviceOperation.h"
#include "HexText.h"
#include "Prompt.h"
#include "RomCommandPage.h"
#include "SingleChipCheck.h"
#include "Twips.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kv {

namespace {

// Page geometry, twips.
constexpr int PageWidth = 10200;
constexpr int PageHeight = 7700;
constexpr int Margin = 240;
constexpr int Inset = 180;    // controls from a frame's left edge
constexpr int TopInset = 330; // below a frame's caption
constexpr int Gap = 120;
constexpr int ButtonWidth = 1455;
constexpr int ButtonHeight = 375;
constexpr int LineHeight = 315;
// Width of the left column's frames. The right column starts two gaps past it, at 3480 twips.
constexpr int LeftWidth = 3000;

// Uses a fixed-pitch font for hex digits; a maxLength of 0 keeps the line edit's default limit.
QLineEdit* hexBox(QWidget* parent, const QString& name, int maxLength = 0) {
    auto* box = named(new QLineEdit(parent), name);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (maxLength > 0)
        box->setMaxLength(maxLength);
    return box;
}

// Puts the ROM CMD page's Application option back as it was, on every way out of an inhibit.
class ApplicationOptionRestore {
public:
    // Records the option when made and writes it back when destroyed, so each early return from
    // Inhibit still restores it.
    explicit ApplicationOptionRestore(RomCommandPage& page) : m_page(page), m_single(page.SingleDeviceSelected()) {}
    ~ApplicationOptionRestore() { m_page.setSingleDeviceSelected(m_single); }
    // Copying is deleted so the option is written back only once.
    ApplicationOptionRestore(const ApplicationOptionRestore&) = delete;
    ApplicationOptionRestore& operator=(const ApplicationOptionRestore&) = delete;

private:
    RomCommandPage& m_page;
    bool m_single;
};

} // namespace

// The frames are built before setHiddenFramesVisible and showTarget, which use their pointers.
// wireRomCommandCopy asserts that the ROM CMD page has already built its copy of the frame
// controls.
ProgramPage::ProgramPage(Communication& comm, Prompt& prompt, RomCommandPage& romCommand, QWidget* parent)
    : QWidget(parent), m_comm(comm), m_prompt(prompt), m_romCommand(romCommand) {
    setObjectName(QStringLiteral("picProgram"));
    resize(TwipsSize(PageWidth, PageHeight));

    // Left column: the bare bus steps.
    buildByteFrames(buildBusStepButtons());

    // Right: the ID ROM frames, hidden unless asked for.
    const int right = Margin + LeftWidth + 2 * Gap;
    // The right column runs from 3480 to the far margin: 10200 - 240 - 3480 = 6480 twips wide.
    const int rightWidth = PageWidth - Margin - right;
    // The ID ROM frame sits at the top margin, the inhibit frame one gap below it, and the target
    // label one gap below that.
    const int inhibitBottom = buildInhibitFrame(right, buildIdRomFrame(right, Margin, rightWidth) + Gap, rightWidth);
    m_target = named(new QLabel(this), QStringLiteral("lblIdRomTarget"));
    m_target->setWordWrap(true);
    m_target->setGeometry(TwipsRect(right, inhibitBottom + Gap, rightWidth, 2 * LineHeight));
    setHiddenFramesVisible(false);
    showTarget(Addressing::Skip());

    wireRomCommandCopy();
}

// Each button the lambda makes advances top by 375 + 120 = 495 twips, so three buttons leave top
// at 1725. The hidden Read Rom button takes that slot without advancing it, so the byte frames
// start at 1845.
int ProgramPage::buildBusStepButtons() {
    int top = Margin;
    const auto button = [this, &top](const char* caption, const char* name) {
        auto* made = named(new QPushButton(QLatin1StringView(caption), this), QLatin1StringView(name));
        made->setGeometry(TwipsRect(Margin, top, ButtonWidth, ButtonHeight));
        top += ButtonHeight + Gap;
        return made;
    };
    // Reset and Skip ROM run the ROM CMD page's handlers; Program Pulse runs this page's.
    connect(button("Reset", "cmdReset"), &QPushButton::clicked, &m_romCommand, &RomCommandPage::onResetClicked);
    connect(button("Skip ROM", "cmdSkipRom"), &QPushButton::clicked, &m_romCommand, &RomCommandPage::onSkipRomClicked);
    connect(button("Program Pulse", "Command23"), &QPushButton::clicked, this, &ProgramPage::onProgramPulseClicked);
    // The page's own "Read Rom" button is kept hidden; it reads the ROM ID into the ROM CMD page.
    auto* readRom = named(new QPushButton(QStringLiteral("Read Rom"), this), QStringLiteral("cmdReadRom"));
    readRom->setGeometry(TwipsRect(Margin, top, ButtonWidth, ButtonHeight));
    readRom->hide();
    connect(readRom, &QPushButton::clicked, &m_romCommand, &RomCommandPage::ReadRomId);
    return top + Gap;
}

void ProgramPage::buildByteFrames(int top) {
    // 330 + 375 + 180 = 885 twips: caption, one button row and bottom inset. Each box sits 30
    // twips lower than its button, and each button is right-aligned in its frame.
    const int frameHeight = TopInset + ButtonHeight + Inset;
    auto* writeByteFrame = named(new QGroupBox(QStringLiteral("Write Byte"), this), QStringLiteral("Frame1"));
    writeByteFrame->setGeometry(TwipsRect(Margin, top, LeftWidth, frameHeight));
    m_writeByteBox = hexBox(writeByteFrame, QStringLiteral("Text1"), 2);
    m_writeByteBox->setGeometry(TwipsRect(Inset, TopInset + 30, 600, LineHeight));
    auto* writeByte = named(new QPushButton(QStringLiteral("Write"), writeByteFrame), QStringLiteral("Command3"));
    writeByte->setGeometry(TwipsRect(LeftWidth - Inset - ButtonWidth, TopInset, ButtonWidth, ButtonHeight));
    connect(writeByte, &QPushButton::clicked, this, &ProgramPage::onWriteByteClicked);
    top += frameHeight + Gap;

    auto* readByteFrame = named(new QGroupBox(QStringLiteral("Read Byte"), this), QStringLiteral("frmReadRegister"));
    readByteFrame->setGeometry(TwipsRect(Margin, top, LeftWidth, frameHeight));
    m_readByteLabel = named(new QLabel(readByteFrame), QStringLiteral("Label6"));
    m_readByteLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_readByteLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_readByteLabel->setAlignment(Qt::AlignCenter);
    m_readByteLabel->setGeometry(TwipsRect(Inset, TopInset + 30, 600, LineHeight));
    auto* readByte = named(new QPushButton(QStringLiteral("Read"), readByteFrame), QStringLiteral("Command4"));
    readByte->setGeometry(TwipsRect(LeftWidth - Inset - ButtonWidth, TopInset, ButtonWidth, ButtonHeight));
    connect(readByte, &QPushButton::clicked, this, &ProgramPage::onReadByteClicked);
}

int ProgramPage::buildIdRomFrame(int left, int top, int width) {
    m_writeIdRomFrame = named(new QGroupBox(QStringLiteral("Write ID ROM"), this), QStringLiteral("Frame4"));
    struct Field {
        QLineEdit** box;
        const char* name;
        int maxLength;
        const char* label;
        const char* caption;
        int width;
    };
    // Left to right in the order a ROM ID is shown: CRC, serial number, family code.
    const Field fields[] = {{&m_boxes.crc, "txtCrcRom", 2, "Label13", "CRC", 720},
                            {&m_boxes.serialNumber, "txtPgmIdRom", 0, "Label12", "(48-Bit Serial Number)", 2700},
                            {&m_boxes.familyCode, "txtFamilyCode", 2, "Label14", "Family Code", 1200}};
    // The boxes start at 180, 1020 and 3840 twips, each one box width plus a gap after the last,
    // and each caption sits below its box.
    int fieldLeft = Inset;
    for (const Field& field : fields) {
        *field.box = hexBox(m_writeIdRomFrame, QLatin1StringView(field.name), field.maxLength);
        (*field.box)->setGeometry(TwipsRect(fieldLeft, TopInset, field.width, LineHeight));
        auto* label =
            named(new QLabel(QLatin1StringView(field.caption), m_writeIdRomFrame), QLatin1StringView(field.label));
        label->setGeometry(TwipsRect(fieldLeft, TopInset + LineHeight + 30, field.width, LineHeight - 60));
        fieldLeft += field.width + Gap;
    }
    const int optionTop = TopInset + 2 * LineHeight + Gap;
    m_serialOptions[0] =
        named(new QRadioButton(QStringLiteral("Serial"), m_writeIdRomFrame), arrayName("optSerial", 0));
    m_serialOptions[0]->setGeometry(TwipsRect(Inset, optionTop, 1200, LineHeight));
    m_serialOptions[1] =
        named(new QRadioButton(QStringLiteral("Non-serial"), m_writeIdRomFrame), arrayName("optSerial", 1));
    m_serialOptions[1]->setGeometry(TwipsRect(Inset + 1320, optionTop, 1500, LineHeight));
    // Non-serial is the default, so WriteIdRom does not increment the serial number unless Serial
    // is chosen.
    m_serialOptions[1]->setChecked(true);
    // Only the Serial option is kept, because WriteIdRom asks only whether it is checked.
    m_boxes.serial = m_serialOptions[0];

    auto* program = named(new QPushButton(QStringLiteral("Program"), m_writeIdRomFrame), QStringLiteral("cmdPgmIdRom"));
    program->setGeometry(TwipsRect(width - Inset - ButtonWidth, optionTop, ButtonWidth, ButtonHeight));
    connect(program, &QPushButton::clicked, this, &ProgramPage::onProgramIdRomClicked);
    // 1080 + 375 + 180 = 1635 twips tall. The caller places the inhibit frame from the returned
    // bottom.
    const int height = optionTop + ButtonHeight + Inset;
    m_writeIdRomFrame->setGeometry(TwipsRect(left, top, width, height));
    return top + height;
}

int ProgramPage::buildInhibitFrame(int left, int top, int width) {
    m_inhibitFrame = named(new QGroupBox(QStringLiteral("Inhibit Write ID ROM"), this), QStringLiteral("Frame3"));
    auto* inhibitNote =
        named(new QLabel(QStringLiteral("By inhibitting, the writes to ID ROM are disabled and the PROFILE "
                                        "byte is programmed to value 0x55."),
                         m_inhibitFrame),
              QStringLiteral("Label9"));
    inhibitNote->setWordWrap(true);
    inhibitNote->setAutoFillBackground(false); // the frame shows through
    // 6480 - 360 - 1455 - 120 = 4545 twips, which leaves room for the Inhibit button at the right.
    const int labelWidth = width - 2 * Inset - ButtonWidth - Gap;
    inhibitNote->setGeometry(TwipsRect(Inset, TopInset, labelWidth, 2 * LineHeight + 60));
    auto* inhibit = named(new QPushButton(QStringLiteral("Inhibit"), m_inhibitFrame), QStringLiteral("cmdInhibit"));
    inhibit->setGeometry(TwipsRect(width - Inset - ButtonWidth, TopInset, ButtonWidth, ButtonHeight));
    connect(inhibit, &QPushButton::clicked, this, &ProgramPage::onInhibitClicked);
    const int height = TopInset + 2 * LineHeight + 60 + Inset;
    m_inhibitFrame->setGeometry(TwipsRect(left, top, width, height));
    return top + height;
}

// Copies the ROM CMD page's control pointers into m_romCommandBoxes and connects its Program and
// Inhibit buttons to this page. If any control is missing, a debug build asserts; otherwise those
// two buttons stay unconnected.
void ProgramPage::wireRomCommandCopy() {
    // The ROM CMD page builds its copy of the frames; their procedures are ours.
    const RomCommandPage::IdRomFrameControls& frame = m_romCommand.idRomFrame();
    m_romCommandBoxes.familyCode = frame.familyCode;
    m_romCommandBoxes.serialNumber = frame.serialNumber;
    m_romCommandBoxes.crc = frame.crc;
    m_romCommandBoxes.serial = frame.serial;
    auto* program = frame.program;
    auto* inhibit = frame.inhibit;
    const bool complete = m_romCommandBoxes.familyCode && m_romCommandBoxes.serialNumber && m_romCommandBoxes.crc &&
                          m_romCommandBoxes.serial && program && inhibit;
    Q_ASSERT(complete);
    if (!complete)
        return;
    connect(program, &QPushButton::clicked, this, &ProgramPage::onRomCommandProgramIdRomClicked);
    connect(inhibit, &QPushButton::clicked, this, &ProgramPage::onRomCommandInhibitClicked);
}

void ProgramPage::setHiddenFramesVisible(bool visible) {
    m_writeIdRomFrame->setVisible(visible);
    m_inhibitFrame->setVisible(visible);
    m_target->setVisible(visible);
}

// The text always names Skip ROM. The note is added only when the given addressing is not
// single-device.
void ProgramPage::showTarget(const Addressing& addressing) {
    // The ID ROM is written with Skip ROM whatever the Application option says: a chip selected
    // by its ROM ID is not the one it reaches.
    QString text = AddressingText(Addressing::Skip());
    if (!addressing.singleDevice())
        text += QStringLiteral(" (Write ID ROM and Inhibit always use Skip ROM; the chip selected on ROM CMD is not "
                               "addressed here)");
    m_target->setText(text);
}

void ProgramPage::onProgramIdRomClicked() {
    WriteIdRom(m_boxes, ProgramPageVariant);
}

// The ROM CMD page's buttons use the bare pulse and 0.14 s waits; this page's buttons use the
// lead-in pulse and 0.07 s waits.
void ProgramPage::onRomCommandProgramIdRomClicked() {
    WriteIdRom(m_romCommandBoxes, RomCommandPageVariant);
}

void ProgramPage::onInhibitClicked() {
    Inhibit(ProgramPageVariant);
}

void ProgramPage::onRomCommandInhibitClicked() {
    Inhibit(RomCommandPageVariant);
}

void ProgramPage::WriteIdRom(const IdRomBoxes& boxes, const IdRomVariant& variant) {
    // Built WithHourglass, unlike the single-step handlers; the procedure stops when the operation
    // tests false.
    const DeviceOperation op(DeviceOperation::WithHourglass);
    if (!op)
        return;
    // The ID ROM is always written with Skip ROM: on a bus of several chips each would take the
    // same ROM ID.
    if (!ProgrammingReachesOneChip(m_comm, m_prompt, Addressing::Skip()))
        return;
    IdRomProgrammer programmer(m_comm, variant);

    // The family code is read before the write command, but the serial number and CRC are worked
    // out after it; those steps send nothing on the bus.
    m_idRom[0] = FamilyCodeValue(boxes.familyCode->text());
    programmer.SendWriteCommand();
    const QString digits = WithoutBlanks(boxes.serialNumber->text());
    // The stripped digits go back into the box, so the box shows exactly what SetSerialNumber
    // reads.
    boxes.serialNumber->setText(digits);
    SetSerialNumber(m_idRom, digits);
    // Must come after the family code and serial number are set, since the CRC covers addresses 0
    // to 6.
    m_idRom[7] = IdRomCrc(m_idRom);
    boxes.crc->setText(Hex2(m_idRom[7]));

    switch (programmer.ProgramImage(m_idRom)) {
    case IdRomProgrammer::Result::CrcError:
        m_prompt.message(QStringLiteral("CRC error, verify communication line and try again."));
        return;
    case IdRomProgrammer::Result::ProgramError:
        m_prompt.message(QStringLiteral("Program Error. Try again"));
        return;
    case IdRomProgrammer::Result::Programmed:
        break;
    }
    if (!programmer.ProgramStatusByte()) {
        m_prompt.message(QStringLiteral("STATUS Byte Program Error. Try again"));
        return;
    }
    // Only after the whole ID went in, so a failed chip is tried again with the same number.
    if (boxes.serial->isChecked() && !IncrementSerialNumber(m_idRom))
        m_prompt.message(QStringLiteral("Serial number must start from 0."));
    // The box is rewritten even when the number did not change, so a Non-serial write turns
    // "000000000001" into "00 00 00 00 00 01". The next write re-reads this text, which is how an
    // increment reaches the next chip.
    boxes.serialNumber->setText(SerialNumberText(m_idRom));

    // Runs after the increment and the box update, so a failed check still leaves the next number
    // in the box.
    if (!programmer.StatusByteCleared())
        m_prompt.message(QStringLiteral("MSByte of STATUS did not get programmed to 0"));
}

void ProgramPage::Inhibit(const IdRomVariant& variant) {
    const DeviceOperation op(DeviceOperation::WithHourglass);
    if (!op)
        return;
    // Made before the option is forced to single device, so every return below puts the option
    // back.
    ApplicationOptionRestore option(m_romCommand);
    m_romCommand.setSingleDeviceSelected(true);
    if (!ProgrammingReachesOneChip(m_comm, m_prompt, Addressing::Skip()))
        return;
    IdRomProgrammer programmer(m_comm, variant);

    programmer.InhibitWrite(protocol::FirstInhibitPair, false);
    if (!programmer.ProfileInhibited())
        m_prompt.message(QStringLiteral("Inhibit Error"));
    // The second write closes the ID ROM even when the PROFILE byte did not take.
    programmer.InhibitWrite(protocol::SecondInhibitPair, true);
}

void ProgramPage::onProgramPulseClicked() {
    // Built without WithHourglass, unlike WriteIdRom and Inhibit. Each single-step handler stops
    // when the operation tests false.
    const DeviceOperation op;
    if (!op)
        return;
    m_comm.ProgrammingPulse();
}

void ProgramPage::onWriteByteClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    // On InvalidHexByte, nothing is sent on the bus.
    const int value = ValidateHexByte(m_writeByteBox->text());
    if (value == InvalidHexByte) {
        m_prompt.message(QStringLiteral("Enter a valid hex byte value."));
        return;
    }
    m_comm.BusWriteByte(value);
}

void ProgramPage::onReadByteClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    // Shows whatever BusReadByte returns, as two hex digits through Hex2.
    m_readByteLabel->setText(Hex2(m_comm.BusReadByte()));
}

} // namespace kv
