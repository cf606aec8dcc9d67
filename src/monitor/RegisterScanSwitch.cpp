/*
 * Owns Timer1, the Scan check box with its clickable label, and the page changes that must wait
 * for a scan tick to release the bus. Each 200 ms tick calls the view's scan while the box is
 * checked. Then, once the view reports it is no longer scanning, the tick runs the change that
 * changePage stored. resume and pause start and stop the timer, and setViewShown ties them to the
 * view's page flag.
 */
#include "RegisterScanSwitch.h"

#include "RegisterViewPage.h"
#include "Twips.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <utility>

namespace kv {

RegisterScanSwitch::RegisterScanSwitch(RegisterViewPage& view, QWidget* column, QObject* timerOwner)
    : QObject(column), m_view(view) {
    m_scanSwitch = new QCheckBox(QStringLiteral("Scan"), column);
    m_scanSwitch->setObjectName(QStringLiteral("chkScan"));
    m_scanSwitch->setGeometry(TwipsRect(240, 7200, 300, 300));
    m_scanSwitch->hide();
    // The clicked signal carries the new checked state, so unchecking stops Timer1 and checking
    // restarts it.
    connect(m_scanSwitch, &QCheckBox::clicked, this, [this](bool on) { on ? resume() : pause(); });
    m_scanLabel = new QLabel(QStringLiteral("Scan"), column);
    m_scanLabel->setObjectName(QStringLiteral("lblScan"));
    m_scanLabel->setGeometry(TwipsRect(560, 7200, 800, 300));
    m_scanLabel->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    // eventFilter turns a mouse release on the label into a click on the box.
    m_scanLabel->installEventFilter(this);
    m_scanLabel->hide();

    m_timer = new QTimer(timerOwner);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(200);
    m_timer->start();
    connect(m_timer, &QTimer::timeout, this, &RegisterScanSwitch::onTimerTick);
}

bool RegisterScanSwitch::switchedOn() const {
    return m_scanSwitch->isChecked();
}

void RegisterScanSwitch::onTimerTick() {
    if (m_scanSwitch->isChecked())
        m_view.scan();
    // A tick that arrives inside another tick's wait is refused and must not run the change.
    if (m_pageChangeAfterScan && !m_view.scanning())
        std::exchange(m_pageChangeAfterScan, {})();
}

void RegisterScanSwitch::resume() {
    if (m_scanSwitch->isChecked())
        m_timer->start();
}

void RegisterScanSwitch::pause() {
    m_timer->stop();
}

void RegisterScanSwitch::setViewShown(bool shown) {
    m_view.setPageShown(shown);
    shown ? resume() : pause();
}

void RegisterScanSwitch::showSwitch() {
    // Under the page labels, below REGISTERS, the last of them.
    m_scanSwitch->move(Twips(240), Twips(7800));
    m_scanLabel->move(Twips(560), Twips(7800));
    m_scanSwitch->show();
    m_scanLabel->show();
}

void RegisterScanSwitch::hideSwitch() {
    m_scanSwitch->hide();
    m_scanLabel->hide();
}

void RegisterScanSwitch::changePage(std::function<void()> change) {
    if (m_view.scanning()) {
        m_view.setPageShown(false);
        // Clearing the page flag makes the running scan stop after its current command instead of
        // going on to read.
        m_pageChangeAfterScan = std::move(change);
        return;
    }
    change();
}

bool RegisterScanSwitch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scanLabel && event->type() == QEvent::MouseButtonRelease) {
        m_scanSwitch->click();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kv
