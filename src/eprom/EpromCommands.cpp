/*
 * Runs the chip's memory and status commands step by step over Communication, with settle waits
 * between bus steps. Every frame the chip answers with a CRC-8 goes through SendCommandFrame,
 * which returns false on a wrong answer. Each program command keeps one order: command frame,
 * data, confirm byte, pulse, read-back. A CRC failure returns before the confirm byte, so no pulse
 * follows it. Outcomes are written to the bus trace through NoteCrcCheck and NoteBusMeaning. The
 * frame builders and NoteGroupReadBack are shared with the one-block variants.
 */
#include "EpromCommands.h"

#include "BusStepRecorder.h"
#include "CommandFrame.h"
#include "Communication.h"
#include "HexText.h"

#include <algorithm>
#include <span>

namespace kv {

using namespace kv::protocol;

namespace {

constexpr std::uint8_t AddressHigh = 0x00; // the memory has 128 bytes
constexpr std::uint8_t Filler = 0xFF;      // programs no bit

} // namespace

void NoteGroupReadBack(int groupAddress, const GroupBytes& programmed, const GroupBytes& readBack) {
    // The message is built inside the lambda handed to NoteBusMeaning. A difference is reported at
    // its absolute address: in the group at 0x18, a difference at index 3 is reported at 0x1B.
    NoteBusMeaning([&] {
        // Counted from 1 of 16, as the DATA page's status line counts them.
        const QString group =
            QStringLiteral("group %1 of %2").arg(groupAddress / GroupSize + 1).arg(MemorySize / GroupSize);
        const auto difference = std::mismatch(readBack.begin(), readBack.end(), programmed.begin()).first;
        if (difference == readBack.end())
            return group + QStringLiteral(" programmed and read back");
        const auto at = difference - readBack.begin();
        return group + QStringLiteral(" read back %1 at %2 where %3 was programmed")
                           .arg(Hex2(*difference), Hex2(groupAddress + int(at)), Hex2(programmed[at]));
    });
}

// static_cast keeps only the address's low byte. Address 0x1A gives {code, 0x1A, 0x00}.
std::array<std::uint8_t, 3> MemoryCommandFrame(std::uint8_t code, int address) {
    return {code, static_cast<std::uint8_t>(address), AddressHigh};
}

// All four bytes, command code included, are what the chip's CRC-8 answer covers.
std::array<std::uint8_t, 4> StatusWriteFrame(int address, std::uint8_t value) {
    return {WriteStatus, static_cast<std::uint8_t>(address), AddressHigh, value};
}

ReadPageOutcome ReadPage(Communication& comm, const Addressing& addressing, int address, PageBuffer& buffer) {
    // A single chip is reached with reset plus Skip ROM. Otherwise the code resets, waits, then
    // sends Match ROM with the stored ROM id.
    if (addressing.singleDevice()) {
        comm.ResetAndSkipRom();
    } else {
        comm.BusReset();
        comm.WaitSeconds(Communication::SettleWait);
        comm.MatchRom(addressing.romId);
    }
    comm.WaitSeconds(Communication::SettleWait);

    // On a command CRC mismatch the buffer is left as it was.
    if (!SendCommandFrame(comm, MemoryCommandFrame(ReadPageCrc, address)))
        return ReadPageOutcome::CommandCrcMismatch;

    // The page and its CRC-8 in one block.
    std::array<std::uint8_t, PageSize + 1> answer{};
    // One read takes PageSize + 1 bytes: the page followed by its CRC-8, which is answer.back().
    comm.BusReadBytes(answer);
    // The page is copied before its CRC is checked, so the buffer holds the bytes even on
    // DataCrcMismatch.
    std::copy_n(answer.begin(), PageSize, buffer.begin());
    return NoteCrcCheck(Crc8(buffer), answer.back()) ? ReadPageOutcome::Read : ReadPageOutcome::DataCrcMismatch;
}

GroupWriteResult WriteMemoryGroup(Communication& comm, const Addressing& addressing, int groupAddress,
                                  const GroupBytes& bytes) {
    using Outcome = GroupWriteResult::Outcome;
    // The chip is addressed twice in a row before the command, as the header describes for the
    // "Write" button's sequence.
    comm.CommInit(addressing);
    comm.CommInit(addressing);
    comm.WaitSeconds(Communication::SettleWait);

    if (!SendCommandFrame(comm, MemoryCommandFrame(WriteMemory, groupAddress)))
        return {Outcome::CommandCrcMismatch, groupAddress, 0};
    if (!SendCommandFrame(comm, bytes))
        return {Outcome::DataCrcMismatch, groupAddress, 0};

    comm.BusWriteByte(ProgramConfirm);
    comm.WaitSeconds(Communication::SettleWait);
    // The pulse comes only after both CRC answers matched and the confirm byte plus a settle wait
    // went out.
    comm.ProgrammingPulse();
    // All eight are read even after a difference, so the chip ends its answer where it expects.
    GroupBytes readBack{};
    comm.BusReadBytes(readBack);
    const auto difference = std::mismatch(readBack.begin(), readBack.end(), bytes.begin()).first;
    NoteGroupReadBack(groupAddress, bytes, readBack);
    if (difference != readBack.end())
        return {Outcome::ReadBackDiffers, groupAddress + int(difference - readBack.begin()), *difference};
    return {Outcome::Programmed, groupAddress, 0};
}

ByteWriteOutcome WriteMemoryByte(Communication& comm, const Addressing& addressing, int address, std::uint8_t value) {
    // Clearing the low bits assumes GroupSize is a power of two. Address 0x2D gives group 0x28 and
    // position 5.
    const int group = address & ~(GroupSize - 1);
    const int position = address - group;

    comm.CommInit(addressing);
    if (!SendCommandFrame(comm, MemoryCommandFrame(WriteMemory, group), FrameWaits::AfterEachByte))
        return ByteWriteOutcome::CommandCrcMismatch;

    GroupBytes bytes;
    bytes.fill(Filler);
    bytes[position] = value;
    comm.WaitSeconds(Communication::SettleWait);
    // The settle wait runs on both outcomes, before the early return.
    const bool dataCrcMatched = SendCommandFrame(comm, bytes, FrameWaits::AfterEachByte);
    comm.WaitSeconds(Communication::SettleWait);
    if (!dataCrcMatched)
        return ByteWriteOutcome::DataCrcMismatch;

    comm.BusWriteByte(ProgramConfirm);
    // Unlike WriteMemoryGroup, no settle wait separates the confirm byte from this pulse.
    comm.ProgramPulse();
    // The chip answers with the group from its start; the last byte read is the one programmed.
    GroupBytes readBack{};
    // Only position + 1 bytes are read, stopping at the programmed byte. Position 5 reads six
    // bytes.
    comm.BusReadBytes(std::span(readBack.data(), std::size_t(position) + 1));
    // The comparison uses comm.LastReadByte, the final byte of that read.
    const bool programmed = comm.LastReadByte == value;
    NoteBusMeaning([&] {
        return programmed ? QStringLiteral("address %1 programmed and read back").arg(Hex2(address))
                          : QStringLiteral("address %1 read back %2 where %3 was programmed")
                                .arg(Hex2(address), Hex2(comm.LastReadByte), Hex2(value));
    });
    return programmed ? ByteWriteOutcome::Programmed : ByteWriteOutcome::ReadBackDiffers;
}

StatusReadResult ReadStatusMemory(Communication& comm, const Addressing& addressing,
                                  const std::function<void()>& commandAccepted,
                                  const std::function<void(int index, std::uint8_t byte)>& onByte) {
    using Outcome = StatusReadResult::Outcome;
    StatusReadResult result;
    comm.CommInit(addressing);
    // The chip is addressed twice, as in WriteMemoryGroup, before the read-status frame.
    comm.CommInit(addressing);
    const bool commandCrcMatched =
        SendCommandFrame(comm, MemoryCommandFrame(ReadStatus, 0x00), FrameWaits::AfterEachByte);
    comm.WaitSeconds(Communication::SettleWait);
    if (!commandCrcMatched) {
        result.outcome = Outcome::CommandCrcMismatch;
        return result;
    }
    // The callback fires only after the command CRC matched, so a caller sees it only for a read
    // that goes on.
    if (commandAccepted)
        commandAccepted();

    for (int i = 0; i < StatusSize; ++i) {
        result.bytes[i] = static_cast<std::uint8_t>(comm.BusReadByte());
        comm.WaitSeconds(Communication::SettleWait);
        // onByte sees each byte after its settle wait and before the next read. The CRC over all
        // bytes is not known yet.
        if (onByte)
            onByte(i, result.bytes[i]);
    }
    const auto crc = static_cast<std::uint8_t>(comm.BusReadByte());
    // The CRC covers every status byte together. A mismatch still leaves result.bytes filled.
    const bool dataCrcMatched = NoteCrcCheck(Crc8(result.bytes), crc);
    comm.WaitSeconds(Communication::SettleWait);
    result.outcome = dataCrcMatched ? Outcome::Read : Outcome::DataCrcMismatch;
    return result;
}

// Nothing addresses the chip here: the caller must have reset and addressed it first.
bool WriteStatusByte(Communication& comm, int address, std::uint8_t value, const std::function<void()>& afterCommand) {
    comm.BusWriteByte(WriteStatus);
    if (afterCommand)
        afterCommand();
    comm.WaitSeconds(Communication::SettleWait);
    comm.BusWriteByte(address);
    comm.WaitSeconds(Communication::SettleWait);
    comm.BusWriteByte(AddressHigh);
    comm.WaitSeconds(Communication::SettleWait);
    comm.BusWriteByte(value);
    comm.WaitSeconds(Communication::SettleWait);
    // BusReadByte returns a 16-bit value; only its low byte is compared with the CRC-8.
    const std::int16_t answer = comm.BusReadByte();
    comm.WaitSeconds(Communication::SettleWait);

    // The frame is rebuilt to compute the CRC-8 the chip should have answered for the four bytes
    // just sent.
    const std::array<std::uint8_t, 4> sent = StatusWriteFrame(address, value);
    if (!NoteCrcCheck(Crc8(sent), static_cast<std::uint8_t>(answer)))
        return false;
    // The confirm byte and pulse follow only a matching CRC. On false the function returns with
    // nothing more on the bus.
    comm.BusWriteByte(ProgramConfirm);
    comm.ProgramPulse();
    return true;
}

} // namespace kv
