#pragma once

#include "FedByte.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kv {

// The battery monitor's flash image: 224 bytes in seven 32-byte pages (0x00..0xDF) in the grid
// ggg, which is the tool's only copy of them, with each page's FED bit in its "FED" column. The
// flash file commands fill and save the grid; "Modify FED" opens the FED dialog. Reading and
// programming a chip's flash are not built, so "Read Flash" and "Write Flash" do nothing.
class FlashPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int Addresses = 224;

    explicit FlashPage(QWidget* parent = nullptr);
    ~FlashPage() override;

    // Lays out ggg: headers, page numbers, FED cells and row labels; data cells keep their texts.
    // Runs when the panel is first shown.
    void BuildFlashGrid();

    // Data cells by address 0x00..0xDF (row a/16+1, column a%16+3).
    QString cellText(int address) const;
    void setCellText(int address, const QString& text);

    // "Write Flash" comes on once the grid holds a file's image.
    void enableWriteAll();

    // The FED part of BoldRegisterBits: with row = FedRow every FED cell is bold exactly when its
    // text contains "1"; other rows are the register view's and change nothing here.
    void BoldRegisterBits(int row);

    QTableWidget* grid() const { return m_flashGrid; }

    // The FED bits the dialog starts from (see m_fedByte).
    void setFedBits(std::uint8_t bits) { m_fedByte = bits; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onModifyFedClicked();

    bool m_gridBuilt = false;
    QTableWidget* m_flashGrid = nullptr;
    QPushButton* m_readFlashButton = nullptr;
    QPushButton* m_writeFlashButton = nullptr;
    QPushButton* m_modifyFedButton = nullptr;
    QLabel* m_hint = nullptr;
    QLineEdit* m_cellEditBox = nullptr;
    QLineEdit* m_programmingSign = nullptr;
    // The flash pages' FED bits: bit p set leaves modification and erase of flash page p enabled,
    // clearing it disables them for good; bit 7 is reserved. Nothing reads them from a chip yet,
    // so the byte stays 0. The FED dialog is built from it each time it opens.
    std::uint8_t m_fedByte = 0;
};

} // namespace kv
