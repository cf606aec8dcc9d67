#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kv {

// The battery monitor's RAM image: 32 bytes (0xE0..0xFF) in the grid gg, the tool's only copy
// of them. The RAM file commands fill and save the grid; a click on any cell opens the edit box
// txtRamWrite over it. Reading and writing a chip's RAM are not built, so "Read RAM" and
// "Write RAM" do nothing, and a typed value is not taken into the grid.
class RamPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int FirstAddress = 0xE0;
    static constexpr int Addresses = 32;

    explicit RamPage(QWidget* parent = nullptr);
    ~RamPage() override;

    // Lays out gg: headers and row labels; data cells keep their texts. Runs when the panel is
    // first shown.
    void BuildRamGrid();

    // Data cells by address 0xE0..0xFF (row a/16-13, column a%16+1).
    QString cellText(int address) const;
    void setCellText(int address, const QString& text);

    // "Write RAM" comes on once the grid holds a file's image.
    void enableWriteAll();

    QTableWidget* grid() const { return m_ramGrid; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onCellClicked(int row, int column);

    bool m_gridBuilt = false;
    QTableWidget* m_ramGrid = nullptr;
    QPushButton* m_readRamButton = nullptr;
    QPushButton* m_writeRamButton = nullptr;
    QLineEdit* m_cellEditBox = nullptr;
    QLineEdit* m_programmingSign = nullptr;
};

} // namespace kv
