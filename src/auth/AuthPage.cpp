/*
 * Builds the AUTH page's widgets in twips and drives the chip through the AuthCommands functions:
 * CONTROL register buttons with a refresh, a 20-cell challenge message, the AUTH run, the digest
 * read and a host-side keyed SHA-1 comparison. Each bus action first takes a DeviceOperation and
 * returns at once if it is refused. Control reads feed LastControlByte and digest reads feed the
 * digest cells. Authenticate then compares those cells with the host result it writes, so the
 * comparison means something only when the message and key boxes hold what the chip used. Every
 * cell array is indexed by chip address, and placeRow puts address 0x13 on the left.
 */
#include "AuthPage.h"

#include "ControlNames.h"

#include "Communication.h"
#include "DeviceOperation.h"
#include "FocusKeeper.h"
#include "HexText.h"
#include "Prompt.h"
#include "Sha1.h"
#include "SingleChipCheck.h"
#include "Twips.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <chrono>
#include <random>

namespace kv {

namespace chip = protocol::kv5520;

// Shared with KeyProgrammingPage, which shows it when the CRC of a key-half programming command
// does not match.
const QString AuthPage::ControlWriteFailed = QStringLiteral("Incorrect data may have been programmed to Control.");

namespace {

// Page geometry, twips.
constexpr int PageWidth = 10200;
constexpr int PageHeight = 7700;
constexpr int Margin = 240;
constexpr int FrameWidth = 9800;
constexpr int RowLeft = 300;   // first cell from a frame's left edge, the same in every row
// With CellWidth 325, neighbouring cells leave a 75-twip gap.
constexpr int CellPitch = 400; // cell to cell
constexpr int CellWidth = 325;
constexpr int CellHeight = 330;
constexpr int ButtonLeft = 8420;
constexpr int ButtonWidth = 1260;
constexpr int ButtonHeight = 375;
constexpr int BitWidth = 800;
constexpr int BitHeight = 400;

// Creates a named label at a fixed twip rectangle. It is left-aligned and vertically centred
// unless the caller passes another alignment.
QLabel* label(QWidget* parent, const char* name, const char* caption, const QRect& place,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = named(new QLabel(QLatin1StringView(caption), parent), QLatin1StringView(name));
    l->setGeometry(place);
    l->setAlignment(align);
    return l;
}

// A byte cell: centred text with all text margins and padding removed, leaving the full 325-twip
// width for the digits.
QLineEdit* cell(QWidget* parent, const QString& name) {
    auto* box = named(new QLineEdit(parent), name);
    box->setAlignment(Qt::AlignCenter);
    box->setTextMargins(0, 0, 0, 0);
    box->setStyleSheet(QStringLiteral("QLineEdit { padding: 0px; }"));
    return box;
}

} // namespace

// The frames stack at fixed tops (120, 1000, 2220 and 3700 twips). The status line below them
// starts visible with its placeholder caption until the first hideAuthStatus.
AuthPage::AuthPage(Communication& comm, Prompt& prompt, QWidget* parent)
    : QWidget(parent), m_comm(comm), m_prompt(prompt) {
    setObjectName(QStringLiteral("picAuthentication"));
    resize(TwipsSize(PageWidth, PageHeight));

    buildKeyFrame(120);
    buildMessageFrame(1000);
    buildControlFrame(2220);
    buildConfirmFrame(3700);

    m_authStatus = named(new QLabel(QStringLiteral("Authentication Status"), this), QStringLiteral("lblAuthStatus"));
    m_authStatus->setGeometry(TwipsRect(Margin, 6050, FrameWidth, 450));
    m_authStatus->setAlignment(Qt::AlignCenter);
    m_authStatus->setAttribute(Qt::WA_TranslucentBackground);
    QFont statusFont = m_authStatus->font();
    statusFont.setPointSizeF(13.5);
    m_authStatus->setFont(statusFont);
    m_authStatus->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0); background: transparent;"));
}

// Cell i holds address i and goes (19 - i) pitches from the left. With left 300, address 0x00
// lands at 7900 twips and 0x13 at 300, matching the 0x13 and 0x00 captions above each row.
template <typename W> void AuthPage::placeRow(std::array<W*, 20>& cells, QWidget* parent, int left, int top) {
    Q_UNUSED(parent);
    for (int i = 0; i < 20; ++i)
        cells[i]->setGeometry(TwipsRect(left + (19 - i) * CellPitch, top, CellWidth, CellHeight));
}

void AuthPage::buildKeyFrame(int top) {
    auto* frame = named(new QGroupBox(QStringLiteral("Authentication Key (128 bits)"), this), QStringLiteral("Frame8"));
    frame->setGeometry(TwipsRect(Margin, top, FrameWidth, 780));
    m_keyBox = named(new QLineEdit(frame), QStringLiteral("txtKey"));
    // 32 digits is the 128-bit key at two digits per byte; onAuthClicked refuses any other length.
    m_keyBox->setMaxLength(32);
    QFont keyFont = m_keyBox->font();
    keyFont.setPointSize(12);
    m_keyBox->setFont(keyFont);
    m_keyBox->setGeometry(TwipsRect(RowLeft, 300, 5400, 400));
    label(frame, "Label19", "(HEX)", TwipsRect(RowLeft + 5520, 300, 900, 400));
}

void AuthPage::buildMessageFrame(int top) {
    auto* frame = named(new QGroupBox(QStringLiteral("Message (160 bits)"), this), QStringLiteral("Frame5"));
    frame->setGeometry(TwipsRect(Margin, top, FrameWidth, 1100));
    // Nineteen pitches plus one cell: 19 × 400 + 325 = 7925 twips, the span of a row. It centres
    // the Address caption and right-aligns the 0x00 caption.
    const int rowWidth = 19 * CellPitch + CellWidth;
    label(frame, "Label23", "Address", TwipsRect(RowLeft, 330, rowWidth, 250), Qt::AlignCenter);
    // Index 0 here and index 1 in the confirm frame give the two copies of the address captions
    // distinct names.
    label(frame, arrayName("Label17", 0).toLatin1().constData(), "0x13", TwipsRect(RowLeft - 40, 330, 500, 250));
    label(frame, arrayName("Label18", 0).toLatin1().constData(), "0x00",
          TwipsRect(RowLeft + rowWidth - 460, 330, 500, 250), Qt::AlignRight | Qt::AlignVCenter);
    for (int i = 0; i < 20; ++i) {
        m_messageCells[i] = cell(frame, arrayName("txtMessage", i));
        // Two digits: a message byte is a byte.
        m_messageCells[i]->setMaxLength(2);
        // The page's eventFilter selects the cell's text whenever the cell gains focus.
        m_messageCells[i]->installEventFilter(this);
    }
    placeRow(m_messageCells, frame, RowLeft, 620);

    auto* generate = named(new QPushButton(QStringLiteral("Generate "), frame), QStringLiteral("cmdGenerateRandom"));
    generate->setGeometry(TwipsRect(ButtonLeft, 230, ButtonWidth, ButtonHeight));
    connect(generate, &QPushButton::clicked, this, &AuthPage::onGenerateMessageClicked);
    auto* send = named(new QPushButton(QStringLiteral("Send"), frame), QStringLiteral("cmdWriteMessage"));
    send->setGeometry(TwipsRect(ButtonLeft, 650, ButtonWidth, ButtonHeight));
    connect(send, &QPushButton::clicked, this, &AuthPage::onSendMessageClicked);
}

void AuthPage::buildControlFrame(int top) {
    auto* frame =
        named(new QGroupBox(QStringLiteral("CONTROL Register (Address 0x20)"), this), QStringLiteral("Frame6"));
    // Two margins plus eight bit columns: 600 + 6400 = 7000 twips.
    frame->setGeometry(TwipsRect(Margin, top, RowLeft * 2 + 8 * BitWidth, 1350));
    // Captions in column order, left to right; column i sits at RowLeft + i × BitWidth.
    const char* bits[] = {"PROGK1", "PROGK0", "RSVD", "CLEAR", "RSVD", "POR", "DONE", "AUTH"};
    for (int i = 0; i < 8; ++i) {
        m_controlBitCells[i] = cell(frame, arrayName("txtCtrl", i));
        m_controlBitCells[i]->setText(QLatin1StringView(bits[i]));
        m_controlBitCells[i]->setReadOnly(true);
        m_controlBitCells[i]->setGeometry(TwipsRect(RowLeft + i * BitWidth, 380, BitWidth, BitHeight));
        if (i == 2 || i == 4) // the inactive-border colour of the system
            m_controlBitCells[i]->setStyleSheet(
                QStringLiteral("QLineEdit { padding: 0px; background: rgb(180, 180, 180); }"));
    }
    // Lays a button exactly over a bit column and raises it above the text cell. Columns 2 and 4
    // get no button, so only their greyed RSVD cells stay visible.
    const auto over = [&](int bit, QAbstractButton* b) {
        b->setGeometry(TwipsRect(RowLeft + bit * BitWidth, 380, BitWidth, BitHeight));
        b->raise();
    };
    auto* progk1 = named(new QPushButton(QStringLiteral("PROGK1"), frame), QStringLiteral("cmdProgk1"));
    over(0, progk1);
    // PROGK1 programs key half 1 (upper) and PROGK0 programs half 0 (lower).
    connect(progk1, &QPushButton::clicked, this, [this] { onProgramKeyHalfClicked(1); });
    auto* progk0 = named(new QPushButton(QStringLiteral("PROGK0"), frame), QStringLiteral("cmdProgk0"));
    over(1, progk0);
    connect(progk0, &QPushButton::clicked, this, [this] { onProgramKeyHalfClicked(0); });
    auto* clear = named(new QPushButton(QStringLiteral("CLEAR"), frame), QStringLiteral("cmdClear"));
    over(3, clear);
    connect(clear, &QPushButton::clicked, this, &AuthPage::onClearClicked);

    // Two-state buttons; their action runs on every change of state, from a click or from code.
    auto* por = named(new QPushButton(QStringLiteral("POR"), frame), QStringLiteral("chkPor"));
    por->setCheckable(true);
    over(5, por);
    m_porIndicator = por;
    connect(por, &QPushButton::toggled, this, [this](bool on) { onIndicatorToggled(m_porIndicator, on); });
    auto* done = named(new QPushButton(QStringLiteral("DONE"), frame), QStringLiteral("chkDone"));
    done->setCheckable(true);
    over(6, done);
    m_doneIndicator = done;
    connect(done, &QPushButton::toggled, this, [this](bool on) { onIndicatorToggled(m_doneIndicator, on); });

    // On shows plainly, not as a barely darker pressed button.
    for (QPushButton* indicator : {por, done})
        indicator->setStyleSheet(QStringLiteral("QPushButton:checked { background-color: rgb(120, 200, 120); "
                                                "border: 1px solid rgb(60, 130, 60); border-radius: 3px; }"));

    auto* auth = named(new QPushButton(QStringLiteral("AUTH"), frame), QStringLiteral("cmdAuth"));
    over(7, auth);
    connect(auth, &QPushButton::clicked, this, &AuthPage::onAuthClicked);

    m_refreshButton = named(new QPushButton(QStringLiteral("Refresh"), frame), QStringLiteral("cmdRefresh"));
    // Right-aligned with the last bit column at 300 + 6400 − 1200 = 5500 twips, and 180 twips
    // below the bit row: 380 + 400 + 180 = 960.
    m_refreshButton->setGeometry(TwipsRect(RowLeft + 8 * BitWidth - 1200, 380 + BitHeight + 180, 1200, ButtonHeight));
    connect(m_refreshButton, &QPushButton::clicked, this, &AuthPage::onRefreshClicked);
}

void AuthPage::buildConfirmFrame(int top) {
    auto* frame = named(new QGroupBox(QStringLiteral("Confirm Authentication"), this), QStringLiteral("Frame7"));
    frame->setGeometry(TwipsRect(Margin, top, FrameWidth, 2200));
    const int rowWidth = 19 * CellPitch + CellWidth;
    label(frame, "Label11", "Digest (160 bits)", TwipsRect(RowLeft, 280, 3000, 280));
    label(frame, "Label24", "Address", TwipsRect(RowLeft, 580, rowWidth, 250), Qt::AlignCenter);
    label(frame, arrayName("Label17", 1).toLatin1().constData(), "0x13", TwipsRect(RowLeft - 40, 580, 500, 250));
    label(frame, arrayName("Label18", 1).toLatin1().constData(), "0x00",
          TwipsRect(RowLeft + rowWidth - 460, 580, 500, 250), Qt::AlignRight | Qt::AlignVCenter);
    for (int i = 0; i < 20; ++i)
        m_digestCells[i] = cell(frame, arrayName("txtDigest", i));
    placeRow(m_digestCells, frame, RowLeft, 860);

    label(frame, "Label20", "Host's SHA-1/HMAC Result", TwipsRect(RowLeft, 1330, 4000, 280));
    // Labels rather than line edits: the host result is shown only for comparison, and
    // Authenticate rewrites all 20 cells on each run.
    for (int i = 0; i < 20; ++i) {
        auto* l = named(new QLabel(frame), arrayName("lblHostResult", i));
        l->setAlignment(Qt::AlignCenter);
        l->setFrameStyle(QFrame::Box | QFrame::Plain);
        l->setAutoFillBackground(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, Qt::white);
        l->setPalette(pal);
        m_hostResultCells[i] = l;
    }
    placeRow(m_hostResultCells, frame, RowLeft, 1630);

    auto* readDigest = named(new QPushButton(QStringLiteral("Read Digest"), frame), QStringLiteral("Command14"));
    readDigest->setGeometry(TwipsRect(ButtonLeft, 838, ButtonWidth, ButtonHeight));
    connect(readDigest, &QPushButton::clicked, this, &AuthPage::onReadDigestClicked);
    // Kept hidden; its click runs the same Authenticate that a successful AUTH run ends with.
    auto* checkDigest = named(new QPushButton(QStringLiteral("Command18"), frame), QStringLiteral("Command18"));
    checkDigest->setGeometry(TwipsRect(ButtonLeft, 1608, ButtonWidth, ButtonHeight));
    checkDigest->hide();
    connect(checkDigest, &QPushButton::clicked, this, &AuthPage::onCheckDigestClicked);
}

// Installed only on the message cells. Every event, this one included, still goes on to the base
// filter unchanged.
bool AuthPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (auto* box = qobject_cast<QLineEdit*>(watched)) {
            // After the click that gave the focus has placed the caret, so typing replaces the byte.
            box->selectAll();
            QTimer::singleShot(0, box, &QLineEdit::selectAll);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AuthPage::setKeyText(const QString& key) {
    m_keyBox->clear();
    m_keyBox->setText(key);
}

void AuthPage::hideAuthStatus() {
    m_authStatus->hide();
}

// The text comes from MessageWriteFailureText. The signal is raised only for a failed echo at
// address 0x00, not for a CRC failure or for any later address.
void AuthPage::reportMessageWriteFailure(const MessageWriteResult& result) {
    m_prompt.message(MessageWriteFailureText(result));
    if (result.outcome == MessageWriteResult::Outcome::EchoMismatch && result.address == 0)
        Q_EMIT memoryButtonsReleased();
}

// ---- CONTROL register ------------------------------------------------------------------------

void AuthPage::onIndicatorToggled(QAbstractButton* indicator, bool checked) {
    // A false DeviceOperation means another operation is running. The blocker keeps the revert
    // from re-entering this slot.
    const DeviceOperation op;
    if (!op) {
        // A click during another operation changes nothing, the indicator included.
        const QSignalBlocker quiet(indicator);
        indicator->setChecked(!checked);
        return;
    }
    hideAuthStatus();
    if (!WriteControl(m_comm, addressing(), 0x00))
        m_prompt.message(ControlWriteFailed);
}

void AuthPage::onClearClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    hideAuthStatus();
    // The value written is chip::Clear. A failed CRC only prompts; the indicators are not
    // refreshed.
    if (!WriteControl(m_comm, addressing(), chip::Clear))
        m_prompt.message(ControlWriteFailed);
}

void AuthPage::onProgramKeyHalfClicked(int half) {
    const DeviceOperation op(DeviceOperation::WithHourglass);
    if (!op)
        return;
    hideAuthStatus();
    // Stops before any key bit is sent when the addressing would not reach exactly one chip.
    if (!ProgrammingReachesOneChip(m_comm, m_prompt, addressing()))
        return;
    // Nothing is read back, so no outcome is reported here.
    ProgramKeyBit(m_comm, addressing(), half);
}

// On either CRC mismatch, LastControlByte keeps its previous value, so callers that test its bits
// afterwards see the last read whose CRCs matched.
void AuthPage::readControlReporting() {
    switch (ReadControl(m_comm, addressing(), LastControlByte)) {
    case ControlReadOutcome::Read:
        break;
    case ControlReadOutcome::CommandCrcMismatch:
        m_prompt.message(QStringLiteral("CRC did not match for Read Control Command and Address."));
        break;
    case ControlReadOutcome::DataCrcMismatch:
        m_prompt.message(QStringLiteral("CRC did not match for read Control register CRC."));
        break;
    }
}

void AuthPage::onRefreshClicked() {
    const DeviceOperation op(DeviceOperation::WithHourglass);
    if (!op)
        return;
    const FocusKeeper keepFocus;
    hideAuthStatus();
    m_refreshButton->setEnabled(false);
    readControlReporting();
    // Each indicator that changes runs its action here, DONE's before POR is looked at.
    m_doneIndicator->setChecked(LastControlByte & chip::Done);
    m_porIndicator->setChecked(LastControlByte & chip::Por);
    // The hourglass is restored before the button is enabled again.
    op.hourglass().restore();
    m_refreshButton->setEnabled(true);
}

// ---- Challenge-response ----------------------------------------------------------------------

void AuthPage::onGenerateMessageClicked() {
    hideAuthStatus();
    // A fresh generator on each click, seeded from both clocks XORed and cut to 32 bits. There is
    // no bus traffic here, so no DeviceOperation is taken.
    std::mt19937 random(static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count() ^
                                                   std::chrono::steady_clock::now().time_since_epoch().count()));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (QLineEdit* box : m_messageCells)
        box->setText(RandomByteText(uniform(random)));
}

void AuthPage::onSendMessageClicked() {
    const DeviceOperation op(DeviceOperation::WithHourglass);
    if (!op)
        return;
    hideAuthStatus();
    // The settle wait comes before the first addressing of the message write.
    m_comm.WaitSeconds(Communication::SettleWait);
    MessageBytes message{};
    for (int a = 0; a < chip::MessageSize; ++a)
        message[a] = static_cast<std::uint8_t>(HexLeadingValue(m_messageCells[a]->text()) & 0xFF);
    const MessageWriteResult result = WriteMessage(m_comm, addressing(), message);
    op.hourglass().restore();
    if (!result.ok())
        reportMessageWriteFailure(result);
}

void AuthPage::onAuthClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    // Checked before any bus traffic: a key of any other length leaves the chip untouched and the
    // status line as it was.
    if (m_keyBox->text().size() != 2 * qsizetype(chip::KeySize)) {
        m_prompt.message(QStringLiteral("Ensure that the Key is equivalent to 128 bits."));
        return;
    }
    hideAuthStatus();
    // Writes the AUTH bit. The chip then works on the message it already holds, which matches the
    // cells only if Send wrote them.
    if (!WriteControl(m_comm, addressing(), chip::Auth)) {
        m_prompt.message(ControlWriteFailed);
        return;
    }

    WaitCursor hourglass;
    m_refreshButton->setEnabled(false);
    // At most MaxDonePolls (10) reads; each read whose CRC fails prompts its own message.
    for (int poll = 0; poll < MaxDonePolls; ++poll) {
        readControlReporting();
        if (LastControlByte & chip::Done) {
            m_doneIndicator->setChecked(true);
            // A digest that could not be read must not be compared as it stood before this run:
            // an old matching digest would report a success nobody saw.
            if (readDigestReporting() == DigestReadOutcome::CommandCrcMismatch)
                for (QLineEdit* box : m_digestCells)
                    box->clear();
            // POR is taken from the same read that showed DONE.
            m_porIndicator->setChecked(LastControlByte & chip::Por);
            hourglass.restore();
            m_refreshButton->setEnabled(true);
            // The comparison runs even after a digest data CRC mismatch, because those bytes were
            // shown and stay in the cells.
            Authenticate();
            return;
        }
        m_doneIndicator->setChecked(false);
    }
    // DONE never seen: there is no digest read and no comparison, and the status line stays
    // hidden.
    hourglass.restore();
    m_refreshButton->setEnabled(true);
}

// Each byte lands in the cell of its address as it arrives, so a data CRC failure leaves every
// byte in place. The prompt names which CRC failed, and the outcome is returned for onAuthClicked.
DigestReadOutcome AuthPage::readDigestReporting() {
    const DigestReadOutcome outcome = ReadDigest(
        m_comm, addressing(), [this](int address, std::uint8_t b) { m_digestCells[address]->setText(Hex2(b)); });
    if (outcome == DigestReadOutcome::CommandCrcMismatch)
        m_prompt.message(QStringLiteral("CRC did not match for Read Digest Command and Address."));
    else if (outcome == DigestReadOutcome::DataCrcMismatch)
        m_prompt.message(QStringLiteral("CRC did not match for Read Digest data."));
    return outcome;
}

void AuthPage::onReadDigestClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    readDigestReporting();
}

void AuthPage::onCheckDigestClicked() {
    Authenticate();
}

// Rebuilds the message text with address 0x13 first, then compares the chip's digest with the host
// result cell by cell.
void AuthPage::Authenticate() {
    QString message;
    for (int i = 19; i >= 0; --i)
        message += m_messageCells[i]->text();
    const QString digest = KeyedDigest(m_keyBox->text(), message);
    // Stays true only if all 20 digest cells equal their host cells as text. For example, i = 0
    // compares mid(38, 2), the last two digits, with the cell for address 0x00. A lower-case digit
    // in a digest cell counts as different.
    bool same = true;
    for (int i = 0; i < 20; ++i) {
        // Output byte 19 - i belongs to address i.
        m_hostResultCells[i]->setText(digest.mid(38 - 2 * i, 2).toUpper());
        same = same && m_digestCells[i]->text() == m_hostResultCells[i]->text();
    }
    if (same) {
        m_authStatus->setText(QStringLiteral("Authentication Successful"));
        m_authStatus->setStyleSheet(QStringLiteral("color: rgb(0, 192, 0); background: transparent;"));
    } else {
        m_authStatus->setText(QStringLiteral("Authentication Failed"));
        m_authStatus->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0); background: transparent;"));
    }
    // Shown only here; the other actions that call hideAuthStatus hide it again.
    m_authStatus->show();
}

} // namespace kv
