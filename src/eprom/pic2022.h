#pragma once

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
class pic2022 : public QWidget {
    Q_OBJECT

public:
    pic2022(Communication& comm, Prompt& prompt, QWidget* parent = nullptr);
    ~pic2022() override;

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
    void cmdReadMemory_Click();
    void ReadMemory();
    void cmdWriteMemory_Click();
    void cmdReadStatus_Click();
    // Reads the eight status bytes into gStatus (and the boxes while UpdatingProtectionBoxes is
    // set); a failed read leaves them as they were and says so.
    StatusReadResult ReadStatusBytes();
    void chkWriteProtectionBits_Click(int index, bool checked);
    void txtEpromWrite_Enter();
    void txtStatusWrite_Enter();

    // Grid clicks and edit box keys.
    void gEprom_Click(int row, int column);
    void gStatus_Click(int row, int column);
    void txtEpromWrite_Escape();
    void txtEpromWrite_LostFocus();
    void txtStatusWrite_LostFocus();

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

    QTableWidget* m_gEprom = nullptr;
    QTableWidget* m_gStatus = nullptr;
    QTableWidget* m_gEeprom = nullptr;
    QPushButton* m_cmdReadMemory = nullptr;
    QPushButton* m_cmdWriteMemory = nullptr;
    QPushButton* m_cmdReadStatus = nullptr;
    QPushButton* m_cmdEepromWrite = nullptr;
    QPushButton* m_cmdReadEeprom = nullptr;
    QLabel* m_lblWritingEeprom = nullptr;
    QLabel* m_imgMsnLsn = nullptr;
    QLineEdit* m_txtEpromWrite = nullptr;
    QLineEdit* m_txtStatusWrite = nullptr;
    QLineEdit* m_txtEepromWrite = nullptr;
    std::array<QAbstractButton*, 6> m_chkWriteProtectionBits{};
    bool m_holdWriteButton = false; // "Read" or "Write" is running
};

} // namespace kv
