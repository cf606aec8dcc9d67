/*
 * Builds the fixed-size battery monitor test window, laid out in twips. It holds an instruction
 * line, a large green status label, a progress bar running 0..100, two half-width readouts, and
 * Start and Cancel buttons. Cancel starts disabled. Closing the window switches the programming
 * pulse off, accepts the close, and then runs m_exitNow to leave the program.
 */
#include "frmAPN207.h"

#include "ControlNames.h"

#include "Communication.h"
#include "ProgramExit.h"

#include "Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace kv {

namespace {

// Window geometry, twips.
constexpr int Width = 6600;
constexpr int Height = 4800;
constexpr int Margin = 240;
constexpr int ButtonWidth = 1215;
constexpr int ButtonHeight = 405;

} // namespace

frmAPN207::frmAPN207(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmAPN207"));
    setWindowTitle(QStringLiteral("kv5520 Battery Monitor Test"));
    setFixedSize(TwipsSize(Width, Height));
    // Kept as a callable so that closeEvent goes through one exit path. ExitNow runs only when
    // InsideOperation reports an operation in progress, and the quit follows in either case.
    m_exitNow = [] {
        if (InsideOperation())
            ExitNow();
        QApplication::quit();
    };

    // 6120 twips: the full width less one margin on each side.
    const int inner = Width - 2 * Margin;
    auto* instruction = new QLabel(QStringLiteral("Apply 3.7 VDC to Bat+/- and 1.0 Amp Load to Pack +/-"), this);
    instruction->setAlignment(Qt::AlignCenter);
    instruction->setWordWrap(true);
    instruction->setGeometry(TwipsRect(Margin, Margin, inner, 480));

    m_lblStatus = named(new QLabel(this), "lblStatus");
    QFont big(QStringLiteral("Arial"));
    big.setPointSize(48);
    m_lblStatus->setFont(big);
    QPalette green = m_lblStatus->palette();
    green.setColor(QPalette::WindowText, QColor(0x00, 0x80, 0x00));
    m_lblStatus->setPalette(green);
    m_lblStatus->setAlignment(Qt::AlignCenter);
    m_lblStatus->setGeometry(TwipsRect(Margin, 840, inner, 1320));

    m_pbrProgress = named(new QProgressBar(this), "pbrProgress");
    m_pbrProgress->setRange(0, 100);
    m_pbrProgress->setValue(0);
    m_pbrProgress->setGeometry(TwipsRect(Margin, 2280, inner, 300));

    m_lblCounts = named(new QLabel(this), "lblCounts");
    // The counts and the ohms each take half of the inner width, side by side.
    m_lblCounts->setGeometry(TwipsRect(Margin, 2700, inner / 2, 300));
    m_lblOhms = named(new QLabel(this), "lblOhms");
    m_lblOhms->setGeometry(TwipsRect(Margin + inner / 2, 2700, inner / 2, 300));

    // 4155 twips, which leaves one margin below the buttons.
    const int buttonTop = Height - Margin - ButtonHeight;
    m_cmdStart = named(new QPushButton(QStringLiteral("Start Test"), this), "cmdStart");
    // Start ends 60 twips left of the centre and Cancel begins 60 twips right of it, so a 120-twip
    // gap sits centred in the window.
    m_cmdStart->setGeometry(TwipsRect(Width / 2 - ButtonWidth - 60, buttonTop, ButtonWidth, ButtonHeight));
    m_cmdCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
    m_cmdCancel->setGeometry(TwipsRect(Width / 2 + 60, buttonTop, ButtonWidth, ButtonHeight));
    m_cmdCancel->setEnabled(false);
}

frmAPN207::~frmAPN207() = default;

void frmAPN207::closeEvent(QCloseEvent* event) {
    // Closing this window ends the whole program, never with the programming pulse on.
    Communication::SwitchOffActivePulse();
    event->accept();
    // This runs only after the pulse is off and the close has been accepted.
    m_exitNow();
}

} // namespace kv
