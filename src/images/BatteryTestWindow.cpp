/*
 * Builds a fixed-size top-level window laid out in twips: an instruction line, a large green
 * status label, a 0..100 progress bar, counts and ohms labels side by side, and Start and Cancel
 * buttons centred at the bottom, with Cancel disabled. Closing the window switches off any active
 * programming pulse and then runs m_exitNow, which setExitNow can replace. The window is placed
 * beside its parent on its first show only.
 */
#include "BatteryTestWindow.h"

#include "ControlNames.h"

#include "Communication.h"
#include "ProgramExit.h"

#include "Twips.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <utility>

namespace kv {

namespace {

// Window geometry, twips.
constexpr int Width = 6600;
constexpr int Height = 4800;
constexpr int Margin = 240;
constexpr int ButtonWidth = 1215;
constexpr int ButtonHeight = 405;

} // namespace

BatteryTestWindow::BatteryTestWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmAPN207"));
    setWindowTitle(QStringLiteral("kv5520 Battery Monitor Test"));
    setFixedSize(TwipsSize(Width, Height));
    // Default exit: ExitNow runs first only while InsideOperation reports an operation in
    // progress, then the application's event loop is told to quit.
    m_exitNow = [] {
        if (InsideOperation())
            ExitNow();
        QApplication::quit();
    };

    // Content column width: 6600 - 2 * 240 = 6120 twips, used by the full-width controls and split
    // into two 3060-twip halves for the counts and ohms labels.
    const int inner = Width - 2 * Margin;
    auto* instruction = new QLabel(QStringLiteral("Apply 3.7 VDC to Bat+/- and 1.0 Amp Load to Pack +/-"), this);
    instruction->setAlignment(Qt::AlignCenter);
    instruction->setWordWrap(true);
    instruction->setGeometry(TwipsRect(Margin, Margin, inner, 480));

    m_statusLabel = named(new QLabel(this), "lblStatus");
    QFont big(QStringLiteral("Arial"));
    big.setPointSize(48);
    m_statusLabel->setFont(big);
    QPalette green = m_statusLabel->palette();
    green.setColor(QPalette::WindowText, QColor(0x00, 0x80, 0x00));
    m_statusLabel->setPalette(green);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setGeometry(TwipsRect(Margin, 840, inner, 1320));

    m_progressBar = named(new QProgressBar(this), "pbrProgress");
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setGeometry(TwipsRect(Margin, 2280, inner, 300));

    m_countsLabel = named(new QLabel(this), "lblCounts");
    m_countsLabel->setGeometry(TwipsRect(Margin, 2700, inner / 2, 300));
    m_ohmsLabel = named(new QLabel(this), "lblOhms");
    m_ohmsLabel->setGeometry(TwipsRect(Margin + inner / 2, 2700, inner / 2, 300));

    // Buttons end one margin above the bottom edge: 4800 - 240 - 405 = 4155 twips.
    const int buttonTop = Height - Margin - ButtonHeight;
    m_startButton = named(new QPushButton(QStringLiteral("Start Test"), this), "cmdStart");
    // The pair straddles the centre with a 120-twip gap: Start ends 60 twips left of centre and
    // Cancel begins 60 twips right of it.
    m_startButton->setGeometry(TwipsRect(Width / 2 - ButtonWidth - 60, buttonTop, ButtonWidth, ButtonHeight));
    m_cancelButton = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
    m_cancelButton->setGeometry(TwipsRect(Width / 2 + 60, buttonTop, ButtonWidth, ButtonHeight));
    m_cancelButton->setEnabled(false);
}

BatteryTestWindow::~BatteryTestWindow() = default;

void BatteryTestWindow::closeEvent(QCloseEvent* event) {
    // Closing this window ends the whole program, never with the programming pulse on.
    Communication::SwitchOffActivePulse();
    event->accept();
    // Runs after the pulse is off and the close is accepted, so the exit path never starts with
    // the pulse still on.
    m_exitNow();
}

// std::exchange returns the old m_placed and sets it to true in one step, so later shows leave the
// window wherever it was moved.
void BatteryTestWindow::showEvent(QShowEvent* event) {
    // The first time, beside the window that opens it.
    if (!std::exchange(m_placed, true))
        PlaceBeside(this, parentWidget());
    QWidget::showEvent(event);
}

} // namespace kv
