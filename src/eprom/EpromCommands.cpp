#include "EpromCommands.h"

#include "Communication.h"
#include "HexText.h"

#include <optional>

namespace kv {

using namespace kv::protocol;

namespace {

constexpr std::uint8_t AddressHigh = 0x00; // the memory has 128 bytes
constexpr std::uint8_t Filler = 0xFF;      // programs no bit

std::uint8_t commandCrc(std::uint8_t command, int address) {
    const std::array<std::uint8_t, 3> sent = {command, static_cast<std::uint8_t>(address), AddressHigh};
    return Crc8(sent);
}

} // namespace

ReadPageOutcome ReadPage(Communication& comm, int address, PageBuffer& buffer) {
    if (comm.SingleDeviceMode()) {
        comm.ResetAndSkipRom();
    } else {
        comm.BusReset();
        comm.WaitSeconds(Communication::SettleWait);
        comm.MatchRom();
    }
    comm.WaitSeconds(Communication::SettleWait);

    comm.BusWriteByte(ReadPageCrc);
    comm.BusWriteByte(address);
    comm.BusWriteByte(AddressHigh);
    comm.BusReadByte();
    if (comm.LastReadByte != commandCrc(ReadPageCrc, address))
        return ReadPageOutcome::CommandCrcMismatch;

    for (auto& byte : buffer) {
        comm.BusReadByte();
        byte = static_cast<std::uint8_t>(comm.LastReadByte);
    }
    comm.BusReadByte();
    return comm.LastReadByte == Crc8(buffer) ? ReadPageOutcome::Read : ReadPageOutcome::DataCrcMismatch;
}

GroupWriteResult WriteMemoryGroup(Communication& comm, int groupAddress, const GroupBytes& bytes) {
    using Outcome = GroupWriteResult::Outcome;
    comm.CommInit();
    comm.CommInit();
    comm.WaitSeconds(Communication::SettleWait);

    comm.BusWriteByte(WriteMemory);
    comm.BusWriteByte(groupAddress);
    comm.BusWriteByte(AddressHigh);
    comm.BusReadByte();
    if (comm.LastReadByte != commandCrc(WriteMemory, groupAddress))
        return {Outcome::CommandCrcMismatch, groupAddress};

    for (auto byte : bytes)
        comm.BusWriteByte(byte);
    comm.BusReadByte();
    if (comm.LastReadByte != Crc8(bytes))
        return {Outcome::DataCrcMismatch, groupAddress};

    comm.BusWriteByte(ProgramConfirm);
    comm.WaitSeconds(Communication::SettleWait);
    comm.ProgrammingPulse();
    // All eight are read even after a difference, so the chip ends its answer where it expects.
    std::optional<int> firstDifference;
    for (int k = 0; k < GroupSize; ++k) {
        comm.BusReadByte();
        if (!firstDifference && comm.LastReadByte != bytes[k])
            firstDifference = groupAddress + k;
    }
    if (firstDifference)
        return {Outcome::ReadBackDiffers, *firstDifference};
    return {Outcome::Programmed, groupAddress};
}

ByteWriteOutcome WriteMemoryByte(Communication& comm, int address, std::uint8_t value) {
    const int group = address & ~(GroupSize - 1);
    const int position = address - group;

    comm.CommInit();
    comm.BusWriteByte(WriteMemory);
    comm.WaitSeconds(Communication::SettleWait);
    comm.BusWriteByte(group);
    comm.WaitSeconds(Communication::SettleWait);
    comm.BusWriteByte(AddressHigh);
    comm.WaitSeconds(Communication::SettleWait);
    comm.BusReadByte();
    if (comm.LastReadByte != commandCrc(WriteMemory, group))
        return ByteWriteOutcome::CommandCrcMismatch;

    std::uint8_t crc = 0;
    for (int k = 0; k < GroupSize; ++k) {
        comm.WaitSeconds(Communication::SettleWait);
        const std::uint8_t byte = k == position ? value : Filler;
        comm.BusWriteByte(byte);
        crc = Crc8Step(byte, crc);
    }
    comm.WaitSeconds(Communication::SettleWait);
    comm.BusReadByte();
    comm.WaitSeconds(Communication::SettleWait);
    if (comm.LastReadByte != crc)
        return ByteWriteOutcome::DataCrcMismatch;

    comm.BusWriteByte(ProgramConfirm);
    comm.ProgramPulse();
    // The chip answers with the group from its start; the last byte read is the one programmed.
    for (int k = 0; k <= position; ++k)
        comm.BusReadByte();
    return comm.LastReadByte == value ? ByteWriteOutcome::Programmed : ByteWriteOutcome::ReadBackDiffers;
}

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
    comm.BusReadByte();
    comm.WaitSeconds(Communication::SettleWait);

    const std::array<std::uint8_t, 4> sent = {WriteStatus, static_cast<std::uint8_t>(address), AddressHigh, value};
    if (comm.LastReadByte != Crc8(sent))
        return false;
    comm.BusWriteByte(ProgramConfirm);
    comm.ProgramPulse();
    return true;
}

} // namespace kv
