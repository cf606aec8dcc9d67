#pragma once

#include "EpromCommands.h"
#include "RomId.h"

#include <cstdint>

namespace kv {

class Communication;

// The memory and status commands for a caller that keeps no settle waits between bus steps (the
// command-line programmer): each is one block from its reset on, the chip addressed once with
// Match ROM, so a line-driver adapter carries it in one round trip. Every CRC-8 answer is
// checked as the window's sequences check it; the window keeps those, with their waits.

// How a chip answered a block.
enum class BlockAnswer {
    Matched,            // every CRC-8 answer was right
    CommandCrcMismatch, // the chip's CRC-8 of the command was wrong
    DataCrcMismatch,    // the command's was right, the one of the data that followed it wrong
    NoChip,             // a CRC-8 was wrong and nothing answered: no presence pulse, or every byte read FF
};

// Reads the 32 bytes of the page that starts at address: Match ROM, the read-page command, its
// CRC-8, the page and the page's CRC-8. The buffer takes the bytes whenever the command's CRC-8
// was right, as ReadPage leaves it.
BlockAnswer ReadPageBlock(Communication& comm, const RomId& chip, int address, PageBuffer& buffer);

// Reads the status bytes and their CRC-8 with the read-status command.
BlockAnswer ReadStatusBlock(Communication& comm, const RomId& chip, StatusBytes& status);

struct GroupBlockResult {
    BlockAnswer answer = BlockAnswer::Matched; // Matched, and only then, when the pulse was given
    GroupBytes readBack{};                     // the group as the chip sent it back after the pulse
};

// Programs one group: Match ROM, the write-memory command and its CRC-8, the eight bytes and their
// CRC-8, the confirm byte, as one block. Only when both CRC-8 answers were right comes the
// programming pulse, then the eight bytes the chip sends back. The chip takes a pulse only right
// after the confirm byte, and no pulse follows a wrong answer, so nothing is programmed that the
// chip got wrong; a reset then disarms it at once.
GroupBlockResult ProgramGroupBlock(Communication& comm, const RomId& chip, int groupAddress, const GroupBytes& bytes);

// Programs one status byte the same way: the write-status command with the value, its CRC-8 and
// the confirm byte as one block, the pulse only when the CRC-8 was right (Matched).
BlockAnswer ProgramStatusBlock(Communication& comm, const RomId& chip, int address, std::uint8_t value);

} // namespace kv
