/*
 * Turns the ID ROM boxes' text into an eight-byte RomId image and runs the bus steps that write,
 * check and inhibit it. Each IdRomProgrammer step opens with a bus reset and Skip ROM, and each
 * sent byte is followed by the settle wait. The IdRomVariant chooses the pulse form and the longer
 * waits. SendWriteCommand must come directly before ProgramImage, because ProgramImage's first CRC
 * covers the command bytes. ProgramStatusByte and StatusByteCleared each open their own
 * transaction.
 */
#include "IdRomProgrammer.h"

#include "ChipProtocol.h"
#include "CommandFrame.h"
#include "Communication.h"
#include "HexText.h"

#include <QStringList>

#include <span>

namespace kv {

using namespace kv::protocol;

namespace {

constexpr double Settle = Communication::SettleWait;
// After the write ID ROM command, before the first data byte.
constexpr double CommandWait = 1.0;
// The status byte that ProgramStatusByte writes with 00 and StatusByteCleared reads back.
constexpr std::uint8_t StatusAddress = 7;

} // namespace

QString WithoutBlanks(const QString& text) {
    QString out = text;
    out.remove(QLatin1Char(' '));
    return out;
}

std::uint8_t HexPairValue(QStringView pair) {
    // Two digits at most, so the value always fits a byte.
    return static_cast<std::uint8_t>(HexLeadingValue(pair.left(2).toString()));
}

std::uint8_t FamilyCodeValue(const QString& text) {
    return HexPairValue(WithoutBlanks(text));
}

void SetSerialNumber(RomId& image, const QString& digits) {
    for (int k = 1; k <= 6; ++k) {
        // For the text "12", only k = 6 gives first = 0 < 2, so address 6 becomes 0x12 and
        // addresses 1 to 5 become 0.
        const qsizetype first = 12 - 2 * k; // characters 13 - 2k and 14 - 2k, counted from 1
        image[k] = first < digits.size() ? HexPairValue(QStringView(digits).mid(first, 2)) : 0;
    }
}

QString SerialNumberText(const RomId& image) {
    QStringList pairs;
    for (int k = 6; k >= 1; --k)
        pairs << Hex2(image[k]);
    return pairs.join(QLatin1Char(' '));
}

std::uint8_t IdRomCrc(const RomId& image) {
    return Crc8(std::span(image.data(), 7));
}

// With addresses 1 and 2 at FF and 3 at 00, the loop zeroes 1 and 2 and sets 3 to 01. Address 7 is
// not recomputed here unless all six overflow; WriteIdRom computes it again before each write.
bool IncrementSerialNumber(RomId& image) {
    for (int k = 1; k <= 6; ++k) {
        if (image[k] != 0xFF) {
            ++image[k];
            return true;
        }
        image[k] = 0x00;
    }
    image[7] = 0x00;
    return false;
}

void IdRomProgrammer::ResetAndSkip() {
    m_comm.BusReset();
    m_comm.WaitSeconds(Settle);
    m_comm.SkipRom();
    m_comm.WaitSeconds(Settle);
}

void IdRomProgrammer::Send(int byte) {
    m_comm.BusWriteByte(byte);
    m_comm.WaitSeconds(Settle);
}

void IdRomProgrammer::ConfirmAndPulse() {
    Send(ProgramConfirm);
    // Without the lead-in this is the wrapper's switch on, settle wait and switch off.
    if (m_variant.pulseLeadIn)
        m_comm.ProgramPulse();
    else
        m_comm.ProgrammingPulse();
}

// Sends WriteIdRom and two zero bytes, all three covered by ProgramImage's four-byte CRC. The last
// zero byte gets the one-second CommandWait instead of the settle wait.
void IdRomProgrammer::SendWriteCommand() {
    ResetAndSkip();
    Send(WriteIdRom);
    Send(0x00);
    m_comm.BusWriteByte(0x00);
    m_comm.WaitSeconds(CommandWait);
}

IdRomProgrammer::Result IdRomProgrammer::ProgramImage(const RomId& image) {
    for (int a = 0; a < int(image.size()); ++a) {
        const std::uint8_t d = image[a];
        Send(d);
        const std::int16_t answer = m_comm.BusReadByte();
        // Address 0's answer covers the command, its two zero bytes and the data; later answers
        // cover only the address and the data. A mismatch returns before ProgramConfirm is sent.
        const auto crc = a == 0 ? Crc8(std::array<std::uint8_t, 4>{WriteIdRom, 0x00, 0x00, d})
                                : Crc8(std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(a), d});
        if (answer != crc)
            return Result::CrcError;
        ConfirmAndPulse();
        m_comm.WaitSeconds(a == 0 ? Settle : m_variant.readBackWait);
        if (m_comm.BusReadByte() != d)
            return Result::ProgramError;
    }
    return Result::Programmed;
}

// Returns false when SendCommandFrame does, before any confirm or pulse.
bool IdRomProgrammer::ProgramStatusByte() {
    m_comm.WaitSeconds(Settle);
    ResetAndSkip();
    if (!SendCommandFrame(m_comm, std::array<std::uint8_t, 4>{WriteStatus, StatusAddress, 0x00, 0x00},
                          FrameWaits::AfterEachByte))
        return false;
    m_comm.WaitSeconds(Settle);
    ConfirmAndPulse();
    m_comm.WaitSeconds(m_variant.statusPulseWait);
    return true;
}

bool IdRomProgrammer::StatusByteCleared() {
    ResetAndSkip();
    for (int byte : {int(ReadStatus), int(StatusAddress), 0x00})
        Send(byte);
    m_comm.BusReadByte(); // the CRC of the command, not examined
    m_comm.WaitSeconds(Settle);
    return m_comm.BusReadByte() == 0x00;
}

void IdRomProgrammer::InhibitWrite(const std::array<std::uint8_t, 2>& pair, bool second) {
    ResetAndSkip();
    Send(protocol::InhibitWrite);
    Send(pair[0]);
    Send(pair[1]);
    m_comm.BusReadByte(); // what the chip answers is not examined; the PROFILE byte tells
    // The first inhibit write waits one settle period; the second waits the variant's count, which
    // is two for the ROM CMD page.
    const int waits = second ? m_variant.waitsBeforeSecondInhibitConfirm : 1;
    for (int i = 0; i < waits; ++i)
        m_comm.WaitSeconds(Settle);
    ConfirmAndPulse();
    m_comm.WaitSeconds(Settle);
}

bool IdRomProgrammer::ProfileInhibited() {
    m_comm.ReadProfile();
    return m_comm.ProfileResult == InhibitedProfile;
}

} // namespace kv
