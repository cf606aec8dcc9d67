#pragma once

#include <QObject>

#include <functional>

class QCheckBox;
class QLabel;
class QTimer;
class QWidget;

namespace kv {

class RegisterViewPage;

// The register scan's controls: Timer1 (a tick every 200 ms reads the registers while the Scan
// switch is on and the register view is the page shown), the Scan switch and its label in the
// page column. This is the one place that starts and stops Timer1.
class RegisterScanSwitch final : public QObject {
    Q_OBJECT
public:
    // The switch and its label are made on column; Timer1 belongs to timerOwner and runs from the
    // start.
    RegisterScanSwitch(RegisterViewPage& view, QWidget* column, QObject* timerOwner);

    QTimer* timer() const { return m_timer; }
    bool switchedOn() const;

    // Timer1 runs again when the Scan switch is on (after a menu, a file command, the help).
    void resume();
    // Timer1 stops (a menu opens).
    void pause();
    // The register view is shown or left: the scan pauses on every other page and goes on when
    // the view comes back.
    void setViewShown(bool shown);
    // The switch and its label beside the page column, or hidden.
    void showSwitch();
    void hideSwitch();

    // Runs a page change now, or after the scan tick that holds the bus: a tick holds the bus
    // through its settle waits, and the click that changes the page can arrive inside one of
    // them. Were the new page shown at once, an operation started there before the tick ended
    // would be refused. So the tick is told the view is going, ends after its current register
    // command, and the timer handler then runs the change, the bus free before the new page can
    // be clicked.
    void changePage(std::function<void()> change);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onTimerTick();

    RegisterViewPage& m_view;
    QTimer* m_timer = nullptr;
    QCheckBox* m_scanSwitch = nullptr;
    QLabel* m_scanLabel = nullptr;
    std::function<void()> m_pageChangeAfterScan;
};

} // namespace kv
