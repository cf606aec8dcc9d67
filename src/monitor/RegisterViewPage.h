#pragma once

#include "AddressedPage.h"
#include "FedByte.h"
#include "MonitorState.h"
#include "RegisterGrid.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kv {

class Communication;
class RegisterMeters;

// The battery monitor's register view: the fourteen registers in the grid g, bit labels, the
// WOE selector, the SLEN and STAT switches and the clear buttons over its cells, and above the
// panel the meters and the battery gauge. The controls only record write requests; scan() carries
// a request out and reads the registers back.
class RegisterViewPage final : public QWidget, public AddressedPage {
    Q_OBJECT

public:
    static constexpr int Rows = registergrid::Rows;
    static constexpr int Columns = registergrid::Columns;
    // The BoldRegisterBits rows: MODE/WOE and CLR; FedRow (FedByte.h) is the flash grid's FED column.
    static constexpr int ModeWoeRow = registergrid::ModeWoeRow;
    static constexpr int ClrRow = registergrid::ClrRow;

    // The meters and the gauge go on meterParent (the main window's client area), above the
    // panel; without one they go on the panel itself.
    RegisterViewPage(Communication& comm, QWidget* parent = nullptr, QWidget* meterParent = nullptr);
    ~RegisterViewPage() override;

    MonitorState& state() { return m_state; }
    const MonitorState& state() const { return m_state; }

    // Lays out g and places the controls over it; runs when the panel is first shown or scanned.
    void BuildRegisterGrid();
    void InitNonGridObjects();
    bool gridBuilt() const { return m_gridBuilt; }

    void BoldRegisterBits(int row, std::uint8_t value);
    void DisplayWoeMicroVolts(std::uint8_t registerByte);
    void UpdateMeters(bool charging);
    static QString HexDigitToBinary(const QString& digit);

    // BoldRegisterBits with FedRow marks the flash grid's FED column; the flash panel supplies it.
    void setFedColumnBolder(std::function<void()> bolder) { m_fedBolder = std::move(bolder); }

    // One tick of the register scan: carries out a pending write, reads the registers, fills the
    // grid, the shared records and the meters. A tick does nothing while the view is not the page
    // shown, or during another bus operation.
    void scan();
    // Why the last scan step failed, or empty.
    QString scanStatus() const;
    // Whether the view is the page on screen; the main window says so at each page change. The
    // scan reads the bus only then: a tick running when the page goes ends before its next
    // register command.
    void setPageShown(bool shown) { m_pageShown = shown; }
    // True while a scan tick holds the bus (it may be inside one of its settle waits).
    bool scanning() const { return m_scanning; }
    // How often a register write that failed on the bus is tried again before it is dropped.
    static constexpr int WriteRetries = 3;

    // Shows or hides the meters and the gauge (they are hidden with the panel).
    void setMetersVisible(bool visible);
    QWidget* meters() const;
    // The gauge bar on the main window, in twips.
    QRect gaugeBarTwips() const;

Q_SIGNALS:
    // "Plot" was pressed: the data log's plot, following the log while one runs.
    void plotRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildBitLabels();
    void buildWoeSelector();
    void buildSwitches();
    void buildClearButtons();
    // Puts a control over the grid and shows it.
    void placeOverGrid(QWidget* control, const QRect& rect);
    void placeBitLabels();
    void placeClearButtons();
    void placeWoeSelector();
    void showRegisters(const std::array<std::uint8_t, 14>& bytes);
    void updateGaugeState();
    void setScanStatus(const QString& text);
    bool writePending();

    void onWoeChosen();
    void onSlenToggled(bool checked);
    void onStatToggled(bool checked);
    void onClearCounterClicked(int index);
    void onClearAllClicked();
    void record(int addressLow, int registerNumber, int value);

    Communication& m_comm;
    MonitorState m_state;
    bool m_gridBuilt = false;
    bool m_gaugeSeeded = false;
    bool m_pageShown = false;
    bool m_scanning = false;
    // A write given up on, shown on the status line until a later write succeeds or a new
    // request replaces it.
    QString m_droppedWrite;
    std::function<void()> m_fedBolder;

    QTableWidget* m_registerGrid = nullptr;
    std::array<QLineEdit*, 16> m_bitLabels{};
    QComboBox* m_woeSelector = nullptr;
    QPushButton* m_slenSwitch = nullptr;
    QPushButton* m_statSwitch = nullptr;
    std::array<QPushButton*, 5> m_clearButtons{};
    QPushButton* m_clearAllButton = nullptr;
    QPushButton* m_plotButton = nullptr;
    QLabel* m_deadCellPicture = nullptr;
    std::unique_ptr<RegisterMeters> m_meters;
};

} // namespace kv
