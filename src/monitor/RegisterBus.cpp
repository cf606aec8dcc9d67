/*
 * Runs the chip's register read and write sequences: each addresses the chip, sends a command
 * frame, reads the answer and reduces how it went to one RegisterOutcome. A failing step returns
 * at once, so a later bus step runs only after every earlier one has succeeded.
 * RegisterOutcomeText turns an outcome into the message shown to the user.
 */
#include "RegisterBus.h"

#include "BusStepRecorder.h"
#include "CommandFrame.h"
#include "Communication.h"
#include "HexText.h"

#include <algorithm>

namespace kv {

namespace reg = protocol::kv5520;

namespace {

// A presence status of 1 after CommInit means a device answered; any other value is treated as no
// device.
bool address(Communication& comm, const Addressing& addressing) {
    comm.CommInit(addressing);
    return comm.PresenceStatus == 1;
}

std::uint8_t readByte(Communication& comm) {
    return static_cast<std::uint8_t>(comm.BusReadByte());
}

} // namespace

RegisterOutcome ReadRegisters(Communication& comm, const Addressing& addressing, RegisterBytes* bytes) {
    if (!address(comm, addressing))
        return RegisterOutcome::NoDevice;
    // The opcode, then the first register's address with the low byte first.
    const std::array<std::uint8_t, 3> command = {reg::ReadRegisters, reg::FirstRegister & 0xFF,
                                                 reg::FirstRegister >> 8};
    if (!SendCommandFrame(comm, command))
        return RegisterOutcome::CommandCrcMismatch;
    // The registers and their CRC-8 in one block.
    std::array<std::uint8_t, reg::RegisterCount + 1> answer{};
    comm.BusReadBytes(answer);
    RegisterBytes read{};
    std::copy_n(answer.begin(), read.size(), read.begin());
    // The CRC covers the register bytes alone and is compared with the final byte; on a mismatch
    // *bytes keeps its old contents.
    if (!NoteCrcCheck(Crc8(read), answer.back()))
        return RegisterOutcome::DataCrcMismatch;
    *bytes = read;
    return RegisterOutcome::Done;
}

RegisterOutcome WriteRegister(Communication& comm, const Addressing& addressing, int registerAddress,
                              std::uint8_t value) {
    if (!address(comm, addressing))
        return RegisterOutcome::NoDevice;
    // The address is split into two bytes, low byte first, and any bits above the sixteenth are
    // dropped.
    const std::array<std::uint8_t, 4> command = {reg::WriteRegister, static_cast<std::uint8_t>(registerAddress & 0xFF),
                                                 static_cast<std::uint8_t>((registerAddress >> 8) & 0xFF), value};
    if (!SendCommandFrame(comm, command))
        return RegisterOutcome::CommandCrcMismatch;
    // The chip sends back one byte, and only an exact copy of value counts as done.
    return readByte(comm) == value ? RegisterOutcome::Done : RegisterOutcome::EchoMismatch;
}

QString RegisterOutcomeText(RegisterOutcome outcome) {
    switch (outcome) {
    case RegisterOutcome::Done:
        return {};
    case RegisterOutcome::NoDevice:
        return QStringLiteral("No device detected.");
    case RegisterOutcome::CommandCrcMismatch:
        return QStringLiteral("CRC did not match for the register command and address.");
    case RegisterOutcome::DataCrcMismatch:
        return QStringLiteral("CRC did not match for the register data.");
    case RegisterOutcome::EchoMismatch:
        return QStringLiteral("The register did not take the value written.");
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

} // namespace kv
