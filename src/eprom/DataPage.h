#pragma once

#include "AdapterWatch.h"
#include "AddressedPage.h"
#include "ChipImage.h"
#include "DataPageLayout.h"
#include "EpromCommands.h"
#include "OperationStatus.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class QTableWidgetItem;

namespace kv {

class CellEditBox;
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

    // The memory size from the settings ("System", "Memory Size"): 1 kbit, or 512 bits when
    // false. Set at load, before the grids are built.
    void setFourPageMemory(bool fourPages) { m_fourPageMemory = fourPages; }
    bool fourPageMemory() const { return m_fourPageMemory; }
    // Lay out the grids: headers and labels only, data cells keep their texts. The main window
    // calls both at load; the hidden Command1 and Command5 call them too.
    void BuildEpromGrid();
    void BuildStatusGrid();

    // Data cells by address 0x00..0x7F (row address/16+1, column address%16+2).
    QString cellText(int address) const;
    // Also centres the cell.
    void setCellText(int address, const QString& text);
    // Hides txtEpromWrite and enables "Write" (after a file open).
    void closeEpromEditBox();
    // Enables "Write", "Read" and the hidden EEPROM buttons, whatever disabled them.
    void releaseMemoryButtons();
    // What the page's operations are doing, and how those that ended well ended.
    OperationStatus& status() { return *m_status; }
    // Shows which chip programming reaches (lblTarget); the composition root calls it whenever
    // the addressing changes.
    void showTarget(const Addressing& addressing);

    // While set, a change of a write-protection box (which setting it from code raises too)
    // does nothing.
    bool UpdatingProtectionBoxes = false;

protected:
    // The hidden EEPROM edit box takes no keys, and closes when another control takes the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The memory image "Write" programs, every data cell read before anything is sent.
    using MemoryImage = std::array<std::uint8_t, protocol::MemorySize>;

    void connectControls();
    void makeEditBoxes();

    // Device operations and their steps.
    void onReadMemoryClicked();
    // True when every page read with its CRC good.
    bool ReadMemory();
    bool readPageIntoGrid(int page);
    // Empties the cells of a page no read reached (a page beyond a 512-bit part reads XX).
    void markPageNotRead(int page);
    void onWriteMemoryClicked();
    // Programs what differs and says what changed; nothing when it did not (said so).
    std::optional<QString> writeImage(const MemoryImage& image, int addresses);
    // The bytes of the cells at addresses 0 to addresses - 1, or nothing (said so) when one of
    // them holds no byte.
    std::optional<MemoryImage> gridImage(int addresses);
    // True when every group was programmed and read back.
    bool programGroups(const MemoryImage& image, int addresses);
    // Before the first pulse: reads what the chip holds at the bytes and in its status memory, and
    // says whether it can take them (every bit only from 1 to 0, no changed byte in a
    // write-protected page). When it cannot, or cannot be read, the user is told why. held, when
    // given, gets what the chip holds.
    bool chipTakesData(int firstAddress, std::span<const std::uint8_t> bytes, ChipImage* held = nullptr);
    // Reads pages firstPage to lastPage (none when lastPage is lower) and the status bytes, lets
    // program change a copy as the operation would, and refuses the first byte the chip cannot take.
    bool chipTakes(int firstPage, int lastPage, const std::function<void(ChipImage&)>& program,
                   ChipImage* held = nullptr);
    bool chipTakesStatusByte(int address, std::uint8_t value);
    // The pages from first to last, read into the image; says so when one cannot be read.
    bool readPagesForCheck(int firstPage, int lastPage, ChipImage& chip);
    bool readStatusForCheck(ChipImage& chip);
    void onReadStatusClicked();
    // A message box, and the status line cleared while it is shown. While an operation watches its
    // adapter and the adapter failed, the box says so instead, once for the operation.
    void tell(const QString& text);

    // A lost adapter: while an operation runs, what it says should the adapter stop answering now
    // (where it stopped, what is known of the chip).
    class AdapterScope;
    void whenAdapterLost(const QString& text);
    // The adapter stopped answering since the running operation began.
    bool adapterLost() const;
    // The adapter stopped answering, or none answers: told (once), and true.
    bool adapterFailed();
    QString readStoppedAt(int page) const;
    QString writeStoppedAt(int group, int groups) const;
    QString statusReadStopped() const;
    // programming: "Programming address 1D".
    QString byteStopped(const QString& programming) const;
    // Reads the eight status bytes into gStatus (and the boxes while UpdatingProtectionBoxes is
    // set); a failed read leaves them as they were and says so.
    StatusReadResult ReadStatusBytes();
    void onProtectionBoxToggled(int index, bool checked);
    void onEpromEditReturnPressed();
    void onStatusEditReturnPressed();

    // Only programming is refused while the edit box is open, so "Write" comes back only when
    // the box is closed.
    void enableWrite();
    void setReadButtonsEnabled(bool enabled);
    // "Write" holds every other button that reaches the chip for its whole run.
    void holdButtonsForWrite(bool held);
    void setProtectionBoxesEnabled(bool enabled);
    int lastDataRow() const;
    QTableWidgetItem* epromItem(int row, int column) const;
    QTableWidgetItem* statusByteItem(int address) const;

    Communication& m_comm;
    Prompt& m_prompt;
    bool m_fourPageMemory = true;
    PageBuffer m_pageBuffer{};

    DataPageControls m_ui;
    OperationStatus* m_status = nullptr;
    std::unique_ptr<CellEditBox> m_epromEditor;
    std::unique_ptr<CellEditBox> m_statusEditor;
    bool m_holdWriteButton = false;        // "Read" or "Write" is running
    std::optional<AdapterWatch> m_adapter; // the running operation's
    QString m_ifAdapterLost;
    QString m_noAdapterEnd; // "Nothing was read."
    bool m_adapterTold = false;
};

} // namespace kv
