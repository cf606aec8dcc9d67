#pragma once

#include "Addressing.h"
#include "ChipProtocol.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace kv {

class Communication;

// The battery-monitor chip's control, message, digest and key commands as bus sequences over
// Communication. They touch no control and open no dialog: each returns how it ended and the
// page says what that means.

// The three ways a command of this chip addresses it; they differ only in their waits.
enum class AddressForm {
    Write,  // control and message writes: reset and Skip ROM with no wait between
    Progk0, // the PROGK0 button: only 0.0005 s between reset and Match ROM
    Read,   // control and digest reads: ResetAndSkipRom for a single chip
};

// Addresses the chip (Skip ROM or Match ROM as the addressing says), then the settle wait.
void AddressDevice(Communication& comm, const Addressing& addressing, AddressForm form);

enum class ControlReadOutcome {
    Read,               // both CRC answers matched; the value was taken
    CommandCrcMismatch, // the value is left as it was
    DataCrcMismatch,    // the value is left as it was
};

// Reads the CONTROL register into lastControlByte.
ControlReadOutcome ReadControl(Communication& comm, const Addressing& addressing, std::uint8_t& lastControlByte);

// Addresses the chip and writes one byte to the CONTROL register. True when the chip's CRC of
// the four bytes matched (the byte that follows it is read and dropped).
bool WriteControl(Communication& comm, const Addressing& addressing, std::uint8_t data);

// The PROGK0 and PROGK1 buttons: the key bit, then the programming pulse (PROGK0 after 0.002 s,
// PROGK1 at once). Nothing is read back.
void ProgramKeyBit(Communication& comm, const Addressing& addressing, int half);

// Addresses the chip and sends the control byte; nothing follows and nothing is read.
void SendControl(Communication& comm, const Addressing& addressing, std::uint8_t data);

// Programs key half 0 (lower) or 1 (upper) from the message the chip holds: the key bit, the
// pulse, then the chip's CRC of the command. True when it matched.
bool KeyHalfProgram(Communication& comm, const Addressing& addressing, int half);

// A message by chip address, 0x00 first.
using MessageBytes = std::array<std::uint8_t, protocol::kv5520::MessageSize>;

struct MessageWriteResult {
    enum class Outcome {
        Written,
        CrcMismatch,  // the chip's CRC after the byte of address was wrong
        EchoMismatch, // the chip's echo of the byte of address was wrong
    };
    Outcome outcome = Outcome::Written;
    int address = 0;

    bool ok() const { return outcome == Outcome::Written; }
};

// Writes the 20 message bytes, address 0x00 first, checking the chip's CRC and echo of each.
MessageWriteResult WriteMessage(Communication& comm, const Addressing& addressing, const MessageBytes& message);
// The message for the user of a failed write.
QString MessageWriteFailureText(const MessageWriteResult& result);

enum class DigestReadOutcome {
    Read,
    CommandCrcMismatch, // nothing was read
    DataCrcMismatch,    // the bytes were read and handed on, but their CRC was wrong
};

// Reads the chip's 20-byte digest, address 0x00 first; each byte goes to onByte as it arrives.
DigestReadOutcome ReadDigest(Communication& comm, const Addressing& addressing,
                             const std::function<void(int address, std::uint8_t)>& onByte);

// Control reads an AUTH run makes at most while it waits for DONE.
inline constexpr int MaxDonePolls = 10;

enum class KeyCheckOutcome {
    Verified,          // the chip's digest is the host's: the chip holds the key
    DigestDiffers,     // the chip computed its digest from another key
    MessageNotWritten, // the challenge write failed; nothing was asked of the chip
    ControlNotWritten, // the chip's CRC of the AUTH control write did not match
    NeverDone,         // DONE was not seen in MaxDonePolls control reads
    DigestNotRead,     // a CRC of the digest read did not match
};

// Proves that the chip holds keyText (32 digits, as the key text shows it) by one AUTH run on
// message, the same bus sequence as the AUTH page's Send and AUTH: the message write, the AUTH
// control write, at most MaxDonePolls control reads until DONE, the digest read. The chip's
// digest is compared with SHA-1(K || SHA-1(K || M)) computed here; only Verified means the key
// was seen to work.
KeyCheckOutcome VerifyKey(Communication& comm, const Addressing& addressing, const QString& keyText,
                          const MessageBytes& message);

// One random message byte as text: r (uniform in [0, 1)) scaled to 0..255, halves to even.
QString RandomByteText(double r);

// A 40-digit message text by chip address: the last pair is address 0x00, the first 0x13. Pairs
// missing at the end of a short text read as 0 at the low addresses.
MessageBytes MessageFromText(const QString& text);

// The key the chip programs from two messages: the last 8 SHA-1 output bytes of message 2 (the
// upper half) followed by those of message 1, as 32 upper-case digits.
QString DetermineKey(const QString& message1, const QString& message2);

} // namespace kv
