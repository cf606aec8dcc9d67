/*
 * Builds each chip command as one BusBlock that a single send carries, starting after a reset.
 * addressed() opens every block with Match ROM and the chip's ROM id. Writes and reads are queued,
 * and each read keeps the handle that later fetches its answer. After sendAfterReset, each CRC-8
 * answer is checked through NoteCrcCheck, and wrong() turns a failed check into NoChip when no
 * chip answered. readBlock serves both read commands. The two program functions add the confirm
 * byte and give a pulse only after every CRC-8 matched; otherwise they reset the bus.
 */
#include "EpromBlocks.h"

#include "BusBlock.h"
#include "BusStepRecorder.h"
#include "Communication.h"
#include "HexText.h"

#include <algorithm>
#include <array>
#include <span>

namespace kv {

using namespace kv::protocol;

namespace {

// Match ROM: what every block starts with, right after its reset.
BusBlock addressed(const RomId& chip) {
    BusBlock block;
    block.write(MatchRom);
    block.write(chip);
    return block;
}

// A wrong answer from a chip that is there, or none at all.
BlockAnswer wrong(BlockAnswer mismatch, bool presence, const BusBlock& block) {
    // A mismatch is reported as such only when the reset got a presence pulse and
    // block.anythingRead() holds. A presence pulse with nothing read still gives NoChip.
    return presence && block.anythingRead() ? mismatch : BlockAnswer::NoChip;
}

// Match ROM, a read command, its CRC-8, the bytes it reads and their CRC-8. out takes the bytes
// whenever the command's CRC-8 was right.
BlockAnswer readBlock(Communication& comm, const RomId& chip, std::span<const std::uint8_t> frame,
                      std::span<std::uint8_t> out) {
    BusBlock block = addressed(chip);
    block.write(frame);
    // Reads are only queued here. Each returned handle is later passed to answer() and
    // stepsAfter() to find that read's bytes in the finished block.
    const std::size_t commandCrc = block.read(1);
    const std::size_t bytes = block.read(out.size());
    const std::size_t bytesCrc = block.read(1);
    // Everything queued so far goes out at once, after a reset. The returned presence is kept only
    // to tell NoChip from a real mismatch.
    const bool presence = block.sendAfterReset(comm);

    // The command CRC-8 is checked first. When it fails, out is never written.
    if (!NoteCrcCheck(Crc8(frame), block.answer(commandCrc), block.stepsAfter(commandCrc)))
        return wrong(BlockAnswer::CommandCrcMismatch, presence, block);
    const auto read = block.answer(bytes, out.size());
    // The bytes are copied before their own CRC-8 is checked, so on DataCrcMismatch out still
    // holds what arrived.
    std::copy(read.begin(), read.end(), out.begin());
    if (!NoteCrcCheck(Crc8(read), block.answer(bytesCrc), block.stepsAfter(bytesCrc)))
        return wrong(BlockAnswer::DataCrcMismatch, presence, block);
    return BlockAnswer::Matched;
}

} // namespace

BlockAnswer ReadPageBlock(Communication& comm, const RomId& chip, int address, PageBuffer& buffer) {
    // The page command's frame carries the page's start address. Its low byte and a 00 high byte
    // form the frame.
    return readBlock(comm, chip, MemoryCommandFrame(ReadPageCrc, address), buffer);
}

BlockAnswer ReadStatusBlock(Communication& comm, const RomId& chip, StatusBytes& status) {
    // Status is always read from address 0x00, so the whole StatusBytes array is filled.
    return readBlock(comm, chip, MemoryCommandFrame(ReadStatus, 0x00), status);
}

// Frame, command CRC read, the group's bytes, data CRC read and confirm byte are queued together.
// The pulse cannot be part of this block because it depends on the CRC-8 answers.
GroupBlockResult ProgramGroupBlock(Communication& comm, const RomId& chip, int groupAddress, const GroupBytes& bytes) {
    const auto frame = MemoryCommandFrame(WriteMemory, groupAddress);
    BusBlock block = addressed(chip);
    block.write(frame);
    const std::size_t commandCrc = block.read(1);
    block.write(bytes);
    const std::size_t dataCrc = block.read(1);
    block.write(ProgramConfirm);
    const bool presence = block.sendAfterReset(comm);

    GroupBlockResult result;
    // The data CRC-8 is checked only when the command's matched. result.answer keeps its Matched
    // default when both pass.
    if (!NoteCrcCheck(Crc8(frame), block.answer(commandCrc), block.stepsAfter(commandCrc)))
        result.answer = wrong(BlockAnswer::CommandCrcMismatch, presence, block);
    else if (!NoteCrcCheck(Crc8(bytes), block.answer(dataCrc), block.stepsAfter(dataCrc)))
        result.answer = wrong(BlockAnswer::DataCrcMismatch, presence, block);
    if (result.answer != BlockAnswer::Matched) {
        // The reset ends the armed command, so no later pulse can program the group.
        comm.BusReset();
        return result;
    }
    comm.ProgrammingPulse();
    BusBlock readBack;
    const std::size_t sent = readBack.read(GroupSize);
    // The read-back goes in its own block without a reset, so the chip carries on from the pulse.
    readBack.send(comm);
    const auto back = readBack.answer(sent, GroupSize);
    std::copy(back.begin(), back.end(), result.readBack.begin());
    // The read-back is only traced, not compared. The answer stays Matched even when bytes differ,
    // and the caller judges result.readBack.
    NoteGroupReadBack(groupAddress, bytes, result.readBack);
    return result;
}

BlockAnswer ProgramStatusBlock(Communication& comm, const RomId& chip, int address, std::uint8_t value) {
    const auto frame = StatusWriteFrame(address, value);
    BusBlock block = addressed(chip);
    block.write(frame);
    const std::size_t commandCrc = block.read(1);
    block.write(ProgramConfirm);
    const bool presence = block.sendAfterReset(comm);

    // Only one CRC-8 is answered for a status write: the one over the four-byte frame.
    if (!NoteCrcCheck(Crc8(frame), block.answer(commandCrc), block.stepsAfter(commandCrc))) {
        comm.BusReset();
        return wrong(BlockAnswer::CommandCrcMismatch, presence, block);
    }
    comm.ProgramPulse(); // with its lead-in, as WriteStatusByte gives it
    return BlockAnswer::Matched;
}

} // namespace kv
