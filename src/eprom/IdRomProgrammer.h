#pragma once

#include "RomId.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace kv {

class Communication;

// The ID ROM holds the chip's ROM ID by address, in bus order: 0 the family code, 1 to 6 the
// 48-bit serial number (least significant byte at 1), 7 the CRC-8 of addresses 0 to 6.

// The text with every blank removed.
QString WithoutBlanks(const QString& text);

// A two-character pair read by its leading hexadecimal digits, either case: "1G" -> 0x01;
// "G1", "" -> 0.
std::uint8_t HexPairValue(QStringView pair);

// The family code box: its first pair once blanks are removed.
std::uint8_t FamilyCodeValue(const QString& text);

// Addresses 1 to 6 from a serial number text without blanks, most significant pair first: the
// first pair is address 6, the sixth address 1. A missing pair gives 0, so a short text fills
// the high addresses; digits after the twelfth are ignored.
void SetSerialNumber(RomId& image, const QString& digits);

// Addresses 6 down to 1, each as two digits, separated by single blanks: "00 00 00 00 01 00".
QString SerialNumberText(const RomId& image);

// The CRC-8 of addresses 0 to 6, as address 7 must hold it.
std::uint8_t IdRomCrc(const RomId& image);

// Adds 1 to the serial number, carrying from address 1 upward. When all six bytes were FF there
// is no next number: addresses 1 to 7 become 0 and the result is false.
bool IncrementSerialNumber(RomId& image);

// How the ID ROM and inhibit procedures of one page differ from those of the other.
struct IdRomVariant {
    bool pulseLeadIn;                    // ProgramPulse (0.002 s first), or the bare programming pulse
    double readBackWait;                 // after the pulse of addresses 1 to 7, before their read-back
    double statusPulseWait;              // after the status byte's pulse
    int waitsBeforeSecondInhibitConfirm; // between the byte read and ProgramConfirm of the second inhibit write
};
inline constexpr IdRomVariant ProgramPageVariant{true, 0.07, 0.07, 1};
inline constexpr IdRomVariant RomCommandPageVariant{false, 0.14, 0.14, 2};

// The bus steps of writing and inhibiting the ID ROM, always addressed with Skip ROM. The page
// runs them in order and shows the messages, so its boxes change between the steps.
class IdRomProgrammer {
public:
    enum class Result { Programmed, CrcError, ProgramError };

    IdRomProgrammer(Communication& comm, const IdRomVariant& variant) : m_comm(comm), m_variant(variant) {}

    // Reset, Skip ROM and the write ID ROM command up to its first data byte.
    void SendWriteCommand();
    // Addresses 0 to 7, each checked by the chip's CRC and by its read-back after the pulse; stops
    // at the first failure.
    Result ProgramImage(const RomId& image);
    // Writes status byte 7 with 00; false when the chip's CRC was not 23.
    bool ProgramStatusByte();
    // Reads status byte 7; true when it is 00.
    bool StatusByteCleared();

    // One inhibit write with its parameter pair. The second write of the two may wait longer
    // before its ProgramConfirm.
    void InhibitWrite(const std::array<std::uint8_t, 2>& pair, bool second);
    // The PROFILE query; true when the chip reads as inhibited.
    bool ProfileInhibited();

private:
    void ResetAndSkip();
    void Send(int byte);
    void ConfirmAndPulse();

    Communication& m_comm;
    IdRomVariant m_variant;
};

} // namespace kv
