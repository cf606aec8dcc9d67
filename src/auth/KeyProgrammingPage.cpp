/*
 * Creates a chip key from two random messages, programs it one half at a time, and checks it with
 * an AUTH run before showing it. Generate does the whole procedure in one operation. Hidden
 * buttons split it into Send, Start Lower, Start Upper and Program Pulse, tied together by
 * m_upperStarted: only a successful Start Upper sets it, and it makes the next pulse verify the
 * key. Write failures are reported through the AuthPage, and Transfer Key copies the generated key
 * into that page's key box.
 */
#include "KeyProgrammingPage.h"

#include "ControlNames.h"

#include "AuthCommands.h"
#include "AuthPage.h"
#include "Communication.h"
#include "DeviceOperation.h"
#include "Prompt.h"
#include "SingleChipCheck.h"
#include "Twips.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <utility>

namespace kv {

namespace chip = protocol::kv5520;

namespace {

constexpr int PageWidth = 10200;
constexpr int PageHeight = 7700;
constexpr int Margin = 240;
constexpr int LabelWidth = 2000;
constexpr int BoxLeft = Margin + LabelWidth + 120;
constexpr int BoxWidth = 6600;
constexpr int LineHeight = 400;
constexpr int ButtonWidth = 1455;
constexpr int ButtonHeight = 375;

} // namespace

KeyProgrammingPage::KeyProgrammingPage(Communication& comm, Prompt& prompt, AuthPage& auth, QWidget* parent)
    : QWidget(parent), m_comm(comm), m_prompt(prompt), m_auth(auth) {
    setObjectName(QStringLiteral("picKeyGeneration"));
    resize(TwipsSize(PageWidth, PageHeight));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    int top = 480;
    // Puts a caption and its field side by side at the current top, then moves top down 640 twips.
    // The rows land at 480, 1120 and 1760, and the status line at 2400.
    const auto row = [&](const char* labelName, const char* caption, QWidget* field) {
        auto* l = named(new QLabel(QLatin1StringView(caption), this), QLatin1StringView(labelName));
        l->setGeometry(TwipsRect(Margin, top, LabelWidth, LineHeight));
        field->setGeometry(TwipsRect(BoxLeft, top, BoxWidth, LineHeight));
        top += LineHeight + 240;
    };
    for (int h = 0; h < 2; ++h) {
        m_randomMessageBoxes[h] = named(new QLineEdit(this), QStringLiteral("txtRandom(%1)").arg(h));
        // 40 digits: two per message byte.
        m_randomMessageBoxes[h]->setMaxLength(40);
        m_randomMessageBoxes[h]->setFont(fixed);
        row(h == 0 ? "Label16" : "Label21", h == 0 ? "Random Message 1" : "Random Message 2", m_randomMessageBoxes[h]);
    }
    m_generatedKey = named(new QLabel(this), QStringLiteral("lblKey"));
    m_generatedKey->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_generatedKey->setAutoFillBackground(true);
    QPalette pal = m_generatedKey->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_generatedKey->setPalette(pal);
    QFont keyFont = fixed;
    keyFont.setPointSize(12);
    m_generatedKey->setFont(keyFont);
    m_generatedKey->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row("Label22", "Generated Key", m_generatedKey);

    // "Key Status" at design; the main window's load empties it before the page is ever seen.
    m_keyStatus = named(new QLabel(this), QStringLiteral("lblKeyStatus"));
    m_keyStatus->setGeometry(TwipsRect(BoxLeft, top, BoxWidth, LineHeight));
    top += LineHeight + 240;

    const auto button = [this](const char* caption, const char* name, int left, int buttonTop, bool visible) {
        auto* b = named(new QPushButton(QLatin1StringView(caption), this), QLatin1StringView(name));
        b->setGeometry(TwipsRect(left, buttonTop, ButtonWidth, ButtonHeight));
        b->setVisible(visible);
        return b;
    };
    // Left edge of the rightmost button: 2360 + 6600 − 1455 = 7505 twips. Generate sits one button
    // width and 120 twips further left, at 5930.
    const int right = BoxLeft + BoxWidth - ButtonWidth;
    connect(button("Generate ", "Command16", right - ButtonWidth - 120, top, true), &QPushButton::clicked, this,
            &KeyProgrammingPage::onGenerateKeyClicked);
    connect(button("Transfer Key", "Command19", right, top, true), &QPushButton::clicked, this,
            &KeyProgrammingPage::onTransferKeyClicked);
    top += ButtonHeight + 480;
    // The procedure in single steps, not shown.
    connect(button("Send", "Command15", BoxLeft, top, false), &QPushButton::clicked, this,
            &KeyProgrammingPage::onSendMessagesClicked);
    connect(button("Start Lower 64 bits", "Command20", BoxLeft + ButtonWidth + 120, top, false), &QPushButton::clicked,
            this, [this] { onStartHalfClicked(0); });
    connect(button("Start Upper 64 bits", "Command21", BoxLeft + 2 * (ButtonWidth + 120), top, false),
            &QPushButton::clicked, this, [this] { onStartHalfClicked(1); });
    connect(button("Program Pulse", "Command22", BoxLeft + 3 * (ButtonWidth + 120), top, false), &QPushButton::clicked,
            this, &KeyProgrammingPage::onProgramPulseClicked);
    connect(button("Determine Key", "Command17", BoxLeft + 4 * (ButtonWidth + 120), top, false), &QPushButton::clicked,
            this, &KeyProgrammingPage::DetermineKey);
}

// Mixes the wall clock and the steady clock. The generator then also supplies verifyKey's
// challenge.
void KeyProgrammingPage::seedFromClock() {
    m_random.seed(static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count() ^
                                             std::chrono::steady_clock::now().time_since_epoch().count()));
}

void KeyProgrammingPage::fillRandom(int half) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    QString text;
    for (int i = 0; i < chip::MessageSize; ++i)
        text += RandomByteText(uniform(m_random));
    m_randomMessageBoxes[half]->clear();
    m_randomMessageBoxes[half]->setText(text);
}

// A failure is reported by AuthPage, which also raises its memory-buttons signal for a bad echo at
// address 0x00.
bool KeyProgrammingPage::writeMessage(int half) {
    const MessageWriteResult result =
        WriteMessage(m_comm, addressing(), MessageFromText(m_randomMessageBoxes[half]->text()));
    if (!result.ok())
        m_auth.reportMessageWriteFailure(result);
    return result.ok();
}

void KeyProgrammingPage::onGenerateKeyClicked() {
    const DeviceOperation op(DeviceOperation::WithHourglass);
    if (!op)
        return;
    // Cleared first, so a later Program Pulse does not verify a key left over from an earlier
    // Start Upper.
    m_upperStarted = false;
    if (!ProgrammingReachesOneChip(m_comm, m_prompt, addressing()))
        return;
    m_comm.WaitSeconds(Communication::SettleWait);
    seedFromClock();
    // Half 0, then half 1. Any failed write or programming CRC stops the run with the later half
    // unprogrammed.
    for (int h = 0; h < 2; ++h) {
        fillRandom(h);
        if (!writeMessage(h))
            return;
        if (!KeyHalfProgram(m_comm, addressing(), h)) {
            m_prompt.message(AuthPage::ControlWriteFailed);
            return;
        }
        if (h == 0)
            m_keyStatus->setText(QStringLiteral("Lower 64 bits of key programmed."));
    }
    // The expected key is derived from both message texts as the boxes now hold them.
    verifyKey(kv::DetermineKey(m_randomMessageBoxes[0]->text(), m_randomMessageBoxes[1]->text()), op.hourglass());
}

void KeyProgrammingPage::verifyKey(const QString& key, WaitCursor& hourglass) {
    // A command CRC that matched says nothing of whether the pulse took; a digest made with the
    // new key does.
    std::uniform_int_distribution<int> byte(0, 255);
    // The challenge draws further from m_random, which was seeded when the messages were
    // generated.
    MessageBytes challenge{};
    for (auto& b : challenge)
        b = static_cast<std::uint8_t>(byte(m_random));
    const bool verified = VerifyKey(m_comm, addressing(), key, challenge) == KeyCheckOutcome::Verified;
    hourglass.restore();
    // Only a verified key is shown; on failure the Generated Key box keeps whatever it held
    // before.
    if (verified) {
        m_keyStatus->setText(QStringLiteral("128 bits of key programmed."));
        m_generatedKey->clear();
        m_generatedKey->setText(key);
        return;
    }
    m_keyStatus->setText(QStringLiteral("Key not programmed."));
    m_prompt.message(QStringLiteral("Key not programmed correctly."));
}

// No bus traffic: recomputes the key from the two message boxes, whatever filled them.
void KeyProgrammingPage::DetermineKey() {
    m_generatedKey->clear();
    m_generatedKey->setText(kv::DetermineKey(m_randomMessageBoxes[0]->text(), m_randomMessageBoxes[1]->text()));
}

void KeyProgrammingPage::onTransferKeyClicked() {
    // Copies whatever the Generated Key box shows, even an empty box, then clears the status.
    m_auth.setKeyText(m_generatedKey->text());
    m_keyStatus->clear();
}

void KeyProgrammingPage::onSendMessagesClicked() {
    const DeviceOperation op(DeviceOperation::WithHourglass);
    if (!op)
        return;
    m_upperStarted = false;
    m_comm.WaitSeconds(Communication::SettleWait);
    // Writes message 1, then message 2, stopping at the first failed write; no programming
    // follows.
    for (int h = 0; h < 2; ++h)
        if (!writeMessage(h))
            return;
}

void KeyProgrammingPage::onStartHalfClicked(int half) {
    const DeviceOperation op(DeviceOperation::WithHourglass);
    if (!op)
        return;
    m_upperStarted = false;
    if (!ProgrammingReachesOneChip(m_comm, m_prompt, addressing()))
        return;
    m_comm.WaitSeconds(Communication::SettleWait);
    seedFromClock();
    fillRandom(half);
    if (!writeMessage(half))
        return;
    // Only the control byte is sent; the pulse comes from Program Pulse.
    SendControl(m_comm, addressing(), half == 0 ? chip::Progk0 : chip::Progk1);
    // Reached only when every earlier step succeeded, so the next pulse verifies only after a
    // successful Start Upper.
    m_upperStarted = half == 1;
}

void KeyProgrammingPage::onProgramPulseClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    // Reads and clears the flag. When it was not set, the pulse is given and nothing is checked.
    if (!std::exchange(m_upperStarted, false)) {
        m_comm.ProgramPulse();
        return;
    }
    // The pulse that completes the key: the key is claimed only once the chip has shown it.
    WaitCursor hourglass;
    m_comm.ProgramPulse();
    verifyKey(kv::DetermineKey(m_randomMessageBoxes[0]->text(), m_randomMessageBoxes[1]->text()), hourglass);
}

} // namespace kv
