#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kv {

// The battery monitor test window. The test itself is not built: "Start Test" does nothing and
// "Cancel" starts disabled. Closing the window ends the program. Nothing opens it yet.
class BatteryTestWindow final : public QWidget {
    Q_OBJECT

public:
    explicit BatteryTestWindow(QWidget* parent = nullptr);
    ~BatteryTestWindow() override;

    // How closing the window ends the program; the tests replace it.
    void setExitNow(std::function<void()> exitNow) { m_exitNow = std::move(exitNow); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> m_exitNow;
    bool m_placed = false;
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_countsLabel = nullptr;
    QLabel* m_ohmsLabel = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace kv
