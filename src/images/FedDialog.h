#pragma once

#include <QDialog>

#include <array>
#include <cstdint>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kv {

// The FED bits dialog: one box per flash page, checked and enabled where the page's FED bit is
// set. A cleared bit cannot be set again on the chip, so its box is unchecked and disabled.
// Programming the bits is not built: OK does nothing and Cancel closes the dialog.
class FedDialog final : public QDialog {
    Q_OBJECT

public:
    static constexpr int Pages = 7;

    // Built from the FED byte as it is now.
    explicit FedDialog(std::uint8_t fedByte, QWidget* parent = nullptr);
    ~FedDialog() override;

    // Places the dialog at 4000, 4000 twips on the screen and shows it modally.
    void ShowForm();

    QTableWidget* grid() const { return m_fedGrid; }
    QCheckBox* box(int page) const { return m_pageBoxes.at(page); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadFedBits(std::uint8_t fedByte);

    QLabel* m_instruction = nullptr;
    QTableWidget* m_fedGrid = nullptr;
    std::array<QCheckBox*, Pages> m_pageBoxes{};
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace kv
