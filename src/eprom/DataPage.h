#pragma once

#include "AddressedPage.h"
#include "EpromCommands.h"

#include <QWidget>

#include <array>

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace kv {

class Communication;
class Prompt;

// The DATA page: the chip's data memory in gEprom and its status bytes in gStatus, which are the
// tool's only copy of them. "Read" and "Read Status" fill the grids, "Write" programs the whole
// data grid, the edit boxes over the cells program one data or status byte, and the four
// "Page n" boxes program the pages' write protection.
class DataPage : public QWidget, public AddressedPage {
    Q_OBJECT

public:
    DataPage(Communication& comm, Prompt& prompt, QWidget* parent = nullptr);
    ~DataPage() override;

    // Lay out the grids: headers and labels only, data cells keep their texts. The main window
    // calls both at load; the hidden Command1 and Command5 call them too.
    // The memory size from the settings ("System", "Memory Size"): 1 kbit, or 512 bits when
    // false. Set at load, before the grids are built.
    void setFourPageMemory(bool fourPages) { m_fourPageMemory = fourPages; }
    bool fourPageMemory() const { return m_fourPageMemory; }
    void BuildEpromGrid();
    void BuildStatusGrid();

    // Data cells by address 0x00..0x7F (row a/16+1, column a%16+2).
    QString cellText(int address) const;
    // Also centres the cell.
    void setCellText(int address, const QString& text);
    // Hides txtEpromWrite and enables "Write" (after a file open).
    void closeEpromEditBox();
    // Enables "Write", "Read" and the hidden EEPROM buttons, whatever disabled them.
    void releaseMemoryButtons();

    // While set, a change of a write-protection box (which setting it from code raises too)
    // does nothing.
    bool UpdatingProtectionBoxes = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildProtectionFrame(int left, int top, int width, int height);
    void buildHiddenControls();

    // Device operations and their steps.
    void onReadMemoryClicked();
    void ReadMemory();
    void onWriteMemoryClicked();
    void onReadStatusClicked();
    // Reads the eight status bytes into gStatus (and the boxes while UpdatingProtectionBoxes is
    // set); a failed read leaves them as they were and says so.
    StatusReadResult ReadStatusBytes();
    void onProtectionBoxToggled(int index, bool checked);
    void onEpromEditReturnPressed();
    void onStatusEditReturnPressed();

    // Grid clicks and edit box keys.
    void onEpromGridClicked(int row, int column);
    void onStatusGridClicked(int row, int column);
    void onEpromEditEscapePressed();
    void onEpromEditFocusLost();
    void onStatusEditFocusLost();

    // Only programming is refused while the edit box is open, so "Write" comes back only when
    // the box is closed.
    void enableWrite();
    void setReadButtonsEnabled(bool enabled);
    void setProtectionBoxesEnabled(bool enabled);
    int lastDataRow() const;
    QTableWidgetItem* epromItem(int row, int column) const;
    QTableWidgetItem* statusItem(int row, int column) const;

    Communication& m_comm;
    Prompt& m_prompt;
    bool m_fourPageMemory = true;
    PageBuffer m_pageBuffer{};

    // The cell each grid's last click chose; the edit boxes program the cell they were opened
    // over, whatever is clicked while they program.
    int m_epromRow = 0;
    int m_epromColumn = 0;
    int m_statusRow = 0;
    int m_statusColumn = 0;

    QTableWidget* m_epromGrid = nullptr;
    QTableWidget* m_statusGrid = nullptr;
    QTableWidget* m_eepromGrid = nullptr;
    QPushButton* m_readMemoryButton = nullptr;
    QPushButton* m_writeMemoryButton = nullptr;
    QPushButton* m_readStatusButton = nullptr;
    QPushButton* m_writeEepromButton = nullptr;
    QPushButton* m_readEepromButton = nullptr;
    QLabel* m_writingNotice = nullptr;
    QLabel* m_msnLsnPicture = nullptr;
    QLineEdit* m_epromEdit = nullptr;
    QLineEdit* m_statusEdit = nullptr;
    QLineEdit* m_eepromEdit = nullptr;
    std::array<QAbstractButton*, 6> m_protectionBoxes{};
    bool m_holdWriteButton = false; // "Read" or "Write" is running
};

} // namespace kv
