#pragma once

#include "Addressing.h"
#include "ChipProtocol.h"

#include <array>
#include <cstdint>
#include <functional>

namespace kv {

class Communication;

// The EPROM chip's memory and status commands as bus sequences over Communication, each addressing
// the chip as it is told. They touch no control and open no dialog: each returns how it ended and
// the DATA page says what that means.

// The data bytes of the last page read.
using PageBuffer = std::array<std::uint8_t, protocol::PageSize>;
// One programming group: eight bytes from an address that is a multiple of 8.
using GroupBytes = std::array<std::uint8_t, protocol::GroupSize>;
// The status memory, byte 0 (the page write protection) first.
using StatusBytes = std::array<std::uint8_t, protocol::StatusSize>;

// The frames the chip's CRC-8 answers cover: a memory command with its two address bytes
// (the memory has 128 bytes, so the high one is 00), and the write-status command with the value.
std::array<std::uint8_t, 3> MemoryCommandFrame(std::uint8_t code, int address);
// Tells the bus trace how a group's read-back after its pulse compared with what was programmed.
void NoteGroupReadBack(int groupAddress, const GroupBytes& programmed, const GroupBytes& readBack);
std::array<std::uint8_t, 4> StatusWriteFrame(int address, std::uint8_t value);

enum class ReadPageOutcome {
    Read,               // both CRC answers matched
    CommandCrcMismatch, // the chip's CRC of the command was wrong; the buffer is untouched
    DataCrcMismatch,    // the bytes arrived but their CRC was wrong; the buffer holds them
};

// Addresses the chip, then reads the 32 bytes of the page that starts at the address into the
// buffer with the read-page-with-CRC command.
ReadPageOutcome ReadPage(Communication& comm, const Addressing& addressing, int address, PageBuffer& buffer);

struct GroupWriteResult {
    enum class Outcome {
        Programmed,         // both CRC answers matched, the pulse was applied and the chip reads back every byte
        CommandCrcMismatch, // nothing after the chip's command CRC was sent
        DataCrcMismatch,    // the data went out but the chip got it wrong; no pulse
        ReadBackDiffers,    // pulse applied, but the chip holds another value at address
    };
    Outcome outcome = Outcome::Programmed;
    int address = 0;        // the first byte that reads back differently
    std::uint8_t value = 0; // what the chip sent back for it
};

// Programs one group as the "Write" button does: addressed twice and a settle wait as the
// pulse's lead-in. After the pulse the chip sends the group from its first address; each byte
// must equal the byte sent, exactly (a byte already 00 where FF was sent differs too), since a
// one-time-programmable chip is never taken to hold what nobody read from it.
GroupWriteResult WriteMemoryGroup(Communication& comm, const Addressing& addressing, int groupAddress,
                                  const GroupBytes& bytes);

enum class ByteWriteOutcome {
    Programmed,         // the chip reads the value back
    ReadBackDiffers,    // pulse applied, but the chip holds another value
    CommandCrcMismatch, // no data sent
    DataCrcMismatch,    // no pulse
};

// Programs one data byte: its group with 0xFF in the seven other places (which programs nothing
// there), then reads the group back up to the byte.
ByteWriteOutcome WriteMemoryByte(Communication& comm, const Addressing& addressing, int address, std::uint8_t value);

struct StatusReadResult {
    enum class Outcome {
        Read,               // both CRC answers matched
        CommandCrcMismatch, // the chip's CRC of the command was wrong; no byte was read
        DataCrcMismatch,    // the bytes arrived but their CRC was wrong
    };
    Outcome outcome = Outcome::Read;
    StatusBytes bytes{}; // the bytes as they arrived
};

// Addresses the chip twice, then reads the status bytes and their CRC with the read-status
// command, a settle wait after every byte on the bus. commandAccepted runs once the chip's CRC of
// the command matched; onByte runs for each byte after its wait, before the next one is read.
StatusReadResult ReadStatusMemory(Communication& comm, const Addressing& addressing,
                                  const std::function<void()>& commandAccepted = {},
                                  const std::function<void(int index, std::uint8_t byte)>& onByte = {});

// Sends the write-status command for one status byte to a chip already addressed and, when the
// chip's CRC of the four bytes matches, confirms and pulses. afterCommand runs right after the
// command byte is on the bus. False on a CRC mismatch, after which nothing more was sent.
bool WriteStatusByte(Communication& comm, int address, std::uint8_t value,
                     const std::function<void()>& afterCommand = {});

// The status byte 00 value that protects one page: all bits 1 except the page's.
constexpr std::uint8_t ProtectionByte(int page) {
    return static_cast<std::uint8_t>(0xFFu & ~(1u << page));
}

} // namespace kv
