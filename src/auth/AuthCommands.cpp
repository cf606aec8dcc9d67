/*
 * Builds the chip's command exchanges on the bus: control read and write, key-bit programming,
 * message write, digest read and key check. Each exchange first addresses the chip with
 * AddressDevice, then sends a command and checks the chip's answer against a CRC-8. VerifyKey
 * chains the others in order: it writes the message, starts Auth, polls for Done, reads the digest
 * and compares it with a SHA-1 digest worked out on the host.
 */
#include "AuthCommands.h"

#include "CommandFrame.h"
#include "Communication.h"
#include "HexText.h"
#include "Sha1.h"

#include <cmath>
#include <span>

namespace kv {

namespace chip = protocol::kv5520;

namespace {

// The wait after the bus reset, in seconds, used in place of SettleWait only when a Progk0 write
// matches a ROM ID.
constexpr double Progk0MatchWait = 0.0005;

// Sends the bytes in one block and reads nothing back; used where no CRC answer is checked.
void sendAll(Communication& comm, std::initializer_list<std::uint8_t> bytes) {
    comm.BusWriteBytes(std::span(bytes.begin(), bytes.size()));
}

// The byte is read off the bus whether or not it matches.
bool readMatches(Communication& comm, std::uint8_t expected) {
    return comm.BusReadByte() == expected;
}

// CRC-8 of this frame is what KeyHalfProgram expects back from the chip.
std::array<std::uint8_t, 4> controlCommand(std::uint8_t data) {
    return {chip::WriteControl, 0x00, 0x00, data};
}

// Half 0 picks Progk0; any other value picks Progk1.
std::uint8_t keyBit(int half) {
    return half == 0 ? chip::Progk0 : chip::Progk1;
}

} // namespace

void AddressDevice(Communication& comm, const Addressing& addressing, AddressForm form) {
    // With a single device no ROM ID is sent. The Read form uses the combined reset-and-skip, and
    // the other forms reset and then skip.
    if (addressing.singleDevice()) {
        if (form == AddressForm::Read) {
            comm.ResetAndSkipRom();
        } else {
            comm.BusReset();
            comm.SkipRom();
        }
    } else {
        comm.BusReset();
        comm.WaitSeconds(form == AddressForm::Progk0 ? Progk0MatchWait : Communication::SettleWait);
        comm.MatchRom(addressing.romId);
    }
    // Every form ends with this settle wait before the command.
    comm.WaitSeconds(Communication::SettleWait);
}

ControlReadOutcome ReadControl(Communication& comm, const Addressing& addressing, std::uint8_t& lastControlByte) {
    AddressDevice(comm, addressing, AddressForm::Read);
    // On a command CRC failure nothing more is read.
    if (!SendCommandFrame(comm, std::array<std::uint8_t, 3>{chip::ReadControl, 0x00, 0x00}))
        return ControlReadOutcome::CommandCrcMismatch;
    std::array<std::uint8_t, 2> answer{}; // the value and its CRC-8
    comm.BusReadBytes(answer);
    if (answer[1] != Crc8Step(answer[0], 0))
        return ControlReadOutcome::DataCrcMismatch;
    // lastControlByte changes only on a good read, so after a mismatch the caller's old value
    // stays.
    lastControlByte = answer[0];
    return ControlReadOutcome::Read;
}

bool WriteControl(Communication& comm, const Addressing& addressing, std::uint8_t data) {
    AddressDevice(comm, addressing, AddressForm::Write);
    if (!SendCommandFrame(comm, controlCommand(data)))
        return false;
    // The byte that follows the frame is read and dropped.
    comm.BusReadByte();
    return true;
}

// Unlike WriteControl, it sends the frame raw and reads no answer.
void SendControl(Communication& comm, const Addressing& addressing, std::uint8_t data) {
    AddressDevice(comm, addressing, AddressForm::Write);
    sendAll(comm, {chip::WriteControl, 0x00, 0x00, data});
}

void ProgramKeyBit(Communication& comm, const Addressing& addressing, int half) {
    // Only half 0 uses the Progk0 match wait, and each half ends with its own pulse call.
    AddressDevice(comm, addressing, half == 0 ? AddressForm::Progk0 : AddressForm::Write);
    sendAll(comm, {chip::WriteControl, 0x00, 0x00, keyBit(half)});
    if (half == 0)
        comm.ProgramPulse();
    else
        comm.ProgrammingPulse();
}

bool KeyHalfProgram(Communication& comm, const Addressing& addressing, int half) {
    SendControl(comm, addressing, keyBit(half));
    comm.ProgramPulse();
    // After the pulse the chip must answer with the CRC-8 of the four control bytes.
    return readMatches(comm, Crc8(controlCommand(keyBit(half))));
}

// Writes the message one byte at a time. Each byte must return a matching CRC and then an echo of
// itself. The first mismatch ends the write and reports that byte's address, and the bytes before
// it stay written.
MessageWriteResult WriteMessage(Communication& comm, const Addressing& addressing, const MessageBytes& message) {
    using Outcome = MessageWriteResult::Outcome;
    AddressDevice(comm, addressing, AddressForm::Write);
    sendAll(comm, {chip::WriteMessage, 0x00, 0x00});
    for (int a = 0; a < chip::MessageSize; ++a) {
        const std::uint8_t d = message[a];
        comm.BusWriteByte(d);
        // The first byte's CRC also covers the command; later ones cover their address and data.
        const std::array<std::uint8_t, 4> first = {chip::WriteMessage, 0x00, 0x00, d};
        // For example, data 0xAB at address 5 is checked against CRC-8 of {0x05, 0xAB}.
        const std::array<std::uint8_t, 2> later = {static_cast<std::uint8_t>(a), d};
        if (!readMatches(comm, a == 0 ? Crc8(first) : Crc8(later)))
            return {Outcome::CrcMismatch, a};
        if (!readMatches(comm, d))
            return {Outcome::EchoMismatch, a};
    }
    return {Outcome::Written, 0};
}

QString MessageWriteFailureText(const MessageWriteResult& result) {
    using Outcome = MessageWriteResult::Outcome;
    const QString a = Hex2(result.address);
    switch (result.outcome) {
    case Outcome::Written:
        return QString();
    case Outcome::CrcMismatch:
        return QStringLiteral("Incorrect data may have been written to address 0x%1.").arg(a);
    case Outcome::EchoMismatch:
        // Address 0 has its own wording for a failed echo.
        if (result.address == 0)
            return QStringLiteral(
                "Address 0x00 did not write correctly. Writing to addresses after 0x00 has been canceled.");
        return QStringLiteral("Address 0x%1 did not get written correctly. Programming at addresses after 0x%1 has "
                              "been canceled.")
            .arg(a);
    }
    return QString();
}

DigestReadOutcome ReadDigest(Communication& comm, const Addressing& addressing,
                             const std::function<void(int, std::uint8_t)>& onByte) {
    AddressDevice(comm, addressing, AddressForm::Read);
    if (!SendCommandFrame(comm, std::array<std::uint8_t, 3>{chip::ReadDigest, 0x00, 0x00}))
        return DigestReadOutcome::CommandCrcMismatch;
    // The digest and its CRC-8 in one block.
    std::array<std::uint8_t, chip::DigestSize + 1> answer{};
    comm.BusReadBytes(answer);
    // The CRC covers the digest bytes only, and onByte sees every byte even when the final CRC
    // check then fails.
    std::uint8_t crc = 0;
    for (int i = 0; i < chip::DigestSize; ++i) {
        crc = Crc8Step(answer[i], crc);
        if (onByte)
            onByte(i, answer[i]);
    }
    return answer.back() == crc ? DigestReadOutcome::Read : DigestReadOutcome::DataCrcMismatch;
}

KeyCheckOutcome VerifyKey(Communication& comm, const Addressing& addressing, const QString& keyText,
                          const MessageBytes& message) {
    // Each stage has its own failure outcome, and a failure skips every later stage.
    if (!WriteMessage(comm, addressing, message).ok())
        return KeyCheckOutcome::MessageNotWritten;
    if (!WriteControl(comm, addressing, chip::Auth))
        return KeyCheckOutcome::ControlNotWritten;
    // Only a read whose CRCs matched can show DONE; one that did not leaves the byte clear and
    // the polling goes on, as the AUTH run's does.
    std::uint8_t control = 0;
    int poll = 0;
    for (; poll < MaxDonePolls; ++poll) {
        ReadControl(comm, addressing, control);
        if (control & chip::Done)
            break;
    }
    if (poll == MaxDonePolls)
        return KeyCheckOutcome::NeverDone;

    std::array<std::uint8_t, chip::DigestSize> digest{};
    if (ReadDigest(comm, addressing, [&digest](int address, std::uint8_t b) { digest[address] = b; }) !=
        DigestReadOutcome::Read)
        return KeyCheckOutcome::DigestNotRead;

    // The host's SHA-1 input takes the message from address 0x13 down; its output byte 19 - a
    // belongs to chip address a.
    QString messageText;
    // The text starts with message[0x13] and ends with message[0].
    for (int a = chip::MessageSize - 1; a >= 0; --a)
        messageText += Hex2(message[a]);
    const auto host = str2byte(KeyedDigest(keyText, messageText), chip::DigestSize);
    // digest[0] is compared with host[19], and digest[19] with host[0].
    for (int a = 0; a < chip::DigestSize; ++a)
        if (digest[a] != host[chip::DigestSize - 1 - a])
            return KeyCheckOutcome::DigestDiffers;
    return KeyCheckOutcome::Verified;
}

// r from 0 to 1 maps to 0 to 255; for example 0.5 gives 127.5, which rounds to 128, written as 80.
QString RandomByteText(double r) {
    // nearbyint rounds in the default mode, to nearest with halves to even.
    return Hex2(static_cast<int>(std::nearbyint(r * 255.0)));
}

MessageBytes MessageFromText(const QString& text) {
    // The same reading as the host's SHA-1 input, so chip and host see one message.
    const auto pairs = str2byte(text, chip::MessageSize);
    MessageBytes bytes{};
    // The text's first pair goes to address MessageSize - 1, the reverse of VerifyKey's text.
    for (int a = 0; a < chip::MessageSize; ++a)
        bytes[a] = pairs[chip::MessageSize - 1 - a];
    return bytes;
}

QString DetermineKey(const QString& message1, const QString& message2) {
    QString key;
    for (const QString& message : {message1, message2}) {
        // The bytes are hashed in text order, without the address reversal MessageFromText
        // applies.
        const QString h = SHA1_BytesHexHash(str2byte(message, chip::MessageSize));
        // Each message adds 16 hex characters from position 24 of its hash, put in front of the
        // key so far, so message2's part comes first in the 32-character key.
        key = h.mid(24, 16) + key;
    }
    return key.toUpper();
}

} // namespace kv
