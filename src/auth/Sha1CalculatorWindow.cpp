/*
 * Builds a fixed-size window laid out in twips, with a key box, a message box and a read-only
 * digest box. Each of the three buttons reads the boxes' hexadecimal text, hashes it with the Sha1
 * functions and writes the upper-case result into the digest box. QUIT first switches off any
 * active programming pulse and then calls the exit hook, which setExitNow can replace.
 */
#include "Sha1CalculatorWindow.h"

#include "ControlNames.h"

#include "Communication.h"
#include "ProgramExit.h"
#include "Sha1.h"
#include "Twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kv {

namespace {

constexpr int Left = 240;
constexpr int LabelWidth = 1800;
// 240 + 1800 + 120 = 2160 twips, so every box starts right of the caption column.
constexpr int BoxLeft = Left + LabelWidth + 120;
constexpr int BoxWidth = 8400;
constexpr int LineHeight = 360;
constexpr int ButtonGap = 120;
// Three buttons and two gaps fill the box width exactly: (8400 - 240) / 3 = 2720 twips each.
constexpr int ButtonWidth = (BoxWidth - 2 * ButtonGap) / 3;
constexpr int ButtonHeight = 420;

} // namespace

Sha1CalculatorWindow::Sha1CalculatorWindow(Prompt& prompt, QWidget* parent)
    : QWidget(parent, Qt::Window), m_prompt(prompt) {
    setObjectName(QStringLiteral("SHA1Calc"));
    setWindowTitle(QStringLiteral("SHA1/HMAC"));
    // Default hook; setExitNow swaps it before QUIT is pressed.
    m_exitNow = [] { ExitNow(); };

    int top = 240;
    // Each call puts a caption left of a bold box at the current top and an optional "(Hex
    // Values)" note under the caption. It then moves top down by 360 + 360 = 720 twips, so fields
    // stack in call order.
    const auto field = [&](const char* labelName, const char* caption, const char* noteName, const char* boxName) {
        auto* l = named(new QLabel(QLatin1StringView(caption), this), QLatin1StringView(labelName));
        l->setGeometry(TwipsRect(Left, top, LabelWidth, LineHeight - 60));
        auto* box = named(new QLineEdit(this), QLatin1StringView(boxName));
        QFont bold = box->font();
        bold.setBold(true);
        box->setFont(bold);
        box->setGeometry(TwipsRect(BoxLeft, top, BoxWidth, LineHeight));
        if (noteName) {
            auto* note = named(new QLabel(QStringLiteral("(Hex Values)"), this), QLatin1StringView(noteName));
            note->setGeometry(TwipsRect(Left, top + LineHeight - 60, LabelWidth, LineHeight - 60));
        }
        top += LineHeight + 360;
        return box;
    };
    m_keyBox = field("Label1", "KEY STRING", "Label4", "txtKey");
    m_messageBox = field("Label2", "MESSAGE STRING", "Label5", "txtMsg");

    // top is captured by value after the two fields, 240 + 2 * 720 = 1680, so all three buttons
    // share that row.
    const auto button = [this, top](const char* caption, const char* name, int index) {
        auto* b = named(new QPushButton(QLatin1StringView(caption), this), QLatin1StringView(name));
        b->setGeometry(TwipsRect(BoxLeft + index * (ButtonWidth + ButtonGap), top, ButtonWidth, ButtonHeight));
        return b;
    };
    connect(button("Msg SHA-1 Digest", "cmdSHA1Msg", 0), &QPushButton::clicked, this,
            &Sha1CalculatorWindow::onMessageDigestClicked);
    connect(button("Key || Msg SHA-1 Digest", "cmdSHA1KeyMsg", 1), &QPushButton::clicked, this,
            &Sha1CalculatorWindow::onKeyMessageDigestClicked);
    connect(button("HMAC w/ Key and Message", "cmdKVHMAC", 2), &QPushButton::clicked, this,
            &Sha1CalculatorWindow::onHmacClicked);
    // Leaves the button row and a gap before the digest field below it.
    top += ButtonHeight + 360;

    m_digestBox = field("Label3", "DIGEST STRING", nullptr, "txtDigest");
    m_digestBox->setReadOnly(true);
    QPalette pal = m_digestBox->palette();
    pal.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xE1));
    m_digestBox->setPalette(pal);

    auto* quit = named(new QPushButton(QStringLiteral("QUIT"), this), QStringLiteral("cmdQuit"));
    // Right-aligned with the boxes' right edge.
    quit->setGeometry(TwipsRect(BoxLeft + BoxWidth - 1200, top, 1200, ButtonHeight));
    connect(quit, &QPushButton::clicked, this, [this] {
        // QUIT ends the program at once, wherever an operation stands, but never with the pulse on.
        Communication::SwitchOffActivePulse();
        m_exitNow();
    });
    top += ButtonHeight + 240;
    // Width 2160 + 8400 + 240 = 10800 twips; height is wherever top ended.
    setFixedSize(TwipsSize(BoxLeft + BoxWidth + Left, top));
}

void Sha1CalculatorWindow::onMessageDigestClicked() {
    // Only the first 20 bytes (40 digits) are hashed; shorter text is padded with zero bytes.
    m_digestBox->setText(SHA1_BytesHexHash(str2byte(m_messageBox->text(), 20)).toUpper());
}

void Sha1CalculatorWindow::onKeyMessageDigestClicked() {
    // The two texts are joined before conversion, so a key shorter than 32 digits shifts message
    // digits into the first 16 bytes.
    m_digestBox->setText(SHA1_BytesHexHash(str2byte(m_keyBox->text() + m_messageBox->text(), 36)).toUpper());
}

void Sha1CalculatorWindow::onHmacClicked() {
    m_digestBox->setText(KeyedDigest(m_keyBox->text(), m_messageBox->text()).toUpper());
}

} // namespace kv
