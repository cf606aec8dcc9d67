#pragma once

#include "Addressing.h"
#include "IdRomProgrammer.h"

#include <QWidget>

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kv {

class Communication;
class Prompt;
class RomCommandPage;

// The Program page, a bench page: writes the ID ROM of the chip on the bus (family code,
// serial number, CRC) with an optional serial number increment, inhibits further ID ROM writes,
// and gives a bare programming pulse, reset, Skip ROM and raw byte write and read. It also runs
// the ROM CMD page's hidden copy of Write ID ROM and Inhibit; both copies share one ID ROM image.
class ProgramPage : public QWidget {
    Q_OBJECT

public:
    ProgramPage(Communication& comm, Prompt& prompt, RomCommandPage& romCommand, QWidget* parent = nullptr);

    // Shows or hides the "Write ID ROM" and "Inhibit Write ID ROM" frames, hidden at first.
    void setHiddenFramesVisible(bool visible);
    // Shows which chip Write ID ROM and Inhibit reach under the window's addressing: always the
    // only chip on the bus, by Skip ROM (lblIdRomTarget). The composition root calls it whenever
    // the addressing changes.
    void showTarget(const Addressing& addressing);

private:
    // The boxes of one copy of Write ID ROM.
    struct IdRomBoxes {
        QLineEdit* familyCode = nullptr;
        QLineEdit* serialNumber = nullptr;
        QLineEdit* crc = nullptr;
        QRadioButton* serial = nullptr; // "Serial": increment after programming
    };

    void onProgramIdRomClicked();
    void onRomCommandProgramIdRomClicked();
    void onInhibitClicked();
    void onRomCommandInhibitClicked();
    void onProgramPulseClicked();
    void onWriteByteClicked();
    void onReadByteClicked();

    void WriteIdRom(const IdRomBoxes& boxes, const IdRomVariant& variant);
    void Inhibit(const IdRomVariant& variant);

    // Reset, Skip ROM, Program Pulse and the hidden Read Rom; returns where the next control goes.
    int buildBusStepButtons();
    // "Write Byte" and "Read Byte", from top down.
    void buildByteFrames(int top);
    // Builds the frame at the given place (twips) and returns its bottom edge.
    int buildIdRomFrame(int left, int top, int width);
    // Returns the frame's bottom edge.
    int buildInhibitFrame(int left, int top, int width);
    void wireRomCommandCopy();

    Communication& m_comm;
    Prompt& m_prompt;
    RomCommandPage& m_romCommand;
    // Shared by both copies of Write ID ROM; each press rebuilds it from its boxes.
    RomId m_idRom{};

    QGroupBox* m_writeIdRomFrame = nullptr;
    QGroupBox* m_inhibitFrame = nullptr;
    IdRomBoxes m_boxes;
    IdRomBoxes m_romCommandBoxes;
    std::array<QRadioButton*, 2> m_serialOptions{};
    QLineEdit* m_writeByteBox = nullptr;
    QLabel* m_readByteLabel = nullptr;
    QLabel* m_target = nullptr;
};

} // namespace kv
