#pragma once

#include "Addressing.h"
#include "RomCommands.h"

#include <QWidget>

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace kv {

class Communication;
class OperationStatus;
class Prompt;

// The ROM CMD page: finds the chips on the bus (Search ROM), selects one by its ROM ID (Match
// ROM), reads the ROM ID of a single chip (Read ROM) and sets how the other pages address a
// chip (the Application option).
class RomCommandPage : public QWidget {
    Q_OBJECT

public:
    RomCommandPage(Communication& comm, Prompt& prompt, QWidget* parent = nullptr);
    ~RomCommandPage() override;

    // Selects single-device mode and applies it to the page; the main window calls it at
    // start-up.
    void SelectSingleDevice();
    // The Application option: true while "Single Device (Skip Rom is used)" is selected.
    bool SingleDeviceSelected() const;
    // Selects one Application option from code; the option's change handling runs when the
    // selection changes.
    void setSingleDeviceSelected(bool single);

    // How the other pages address a chip: Skip ROM in single-device mode, else Match ROM with the
    // ROM ID the last Select Device took (all zeros before any).
    Addressing addressing() const;

    // The ROM ID shown by the last Read ID ("" when none or after a CRC failure).
    QString romIdText() const;
    // What the page's operations are doing, and how those that ended well ended.
    OperationStatus& status() { return *m_status; }

    // The hidden copy of the Program page's ID ROM frames: the Program page runs their buttons.
    struct IdRomFrameControls {
        QLineEdit* familyCode = nullptr;
        QLineEdit* serialNumber = nullptr;
        QLineEdit* crc = nullptr;
        QRadioButton* serial = nullptr;
        QPushButton* program = nullptr;
        QPushButton* inhibit = nullptr;
    };
    const IdRomFrameControls& idRomFrame() const { return m_idRomFrame; }

Q_SIGNALS:
    // addressing() changed: another Application option, or a Select Device.
    void addressingChanged();

public Q_SLOTS:
    // Read ROM into the "Read Rom" frame; "Read ID" runs it, so may other pages' buttons.
    void ReadRomId();
    // For the Program page: a bare bus reset, and Skip ROM without a reset. Nothing is shown.
    void onResetClicked();
    void onSkipRomClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The ROM ID of the Search ID entry at position (a character of the list) into the Match ROM
    // box, selected in the list; false when no entry is there.
    bool takeListedRomId(int position);
    void onSearchIdClicked();
    void onSelectDeviceClicked();
    void onApplicationOptionSelected();

    // Each builds one frame at the given place (twips) and returns its width (Search Rom) or
    // its bottom edge (the others).
    int buildSearchFrame();
    int buildMatchFrame(int left, int top, int width);
    int buildReadFrame(int left, int top, int width);
    int buildApplicationFrame(int left, int top, int width);
    void buildHiddenFrames(int left, int top, int width);

    Communication& m_comm;
    Prompt& m_prompt;
    OperationStatus* m_status = nullptr;

    QGroupBox* m_searchFrame = nullptr;
    QGroupBox* m_matchFrame = nullptr;
    QGroupBox* m_readFrame = nullptr;
    QGroupBox* m_applicationFrame = nullptr;
    QTextEdit* m_searchResults = nullptr;
    QPushButton* m_searchButton = nullptr;
    QLabel* m_matchRomIdLabel = nullptr;
    QLineEdit* m_matchRomIdBox = nullptr;
    QPushButton* m_selectDeviceButton = nullptr;
    QLabel* m_romIdLabel = nullptr;
    IdRomFrameControls m_idRomFrame;
    QPushButton* m_readIdButton = nullptr;
    std::array<QRadioButton*, 2> m_applicationOptions{};
    RomId m_selectedRomId{}; // as the last Select Device took it
};

} // namespace kv
