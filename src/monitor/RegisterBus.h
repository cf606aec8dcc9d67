#pragma once

#include "Addressing.h"
#include "ChipProtocol.h"

#include <QString>

#include <array>
#include <cstdint>

namespace kv {

class Communication;

// The battery-monitor chip's register commands as bus sequences over Communication. They touch
// no control and open no dialog: each returns how it ended.

// Register bytes by address: element i is the register at 0x0102 + i (TEMPL first, DCRH last).
using RegisterBytes = std::array<std::uint8_t, protocol::kv5520::RegisterCount>;

enum class RegisterOutcome {
    Done,
    NoDevice,           // no presence pulse
    CommandCrcMismatch, // the chip's CRC of the command was wrong; nothing more was read
    DataCrcMismatch,    // the register bytes arrived with a wrong CRC; they are not taken
    EchoMismatch,       // the chip did not echo the value written
};

// Addresses the chip (Skip or Match ROM as the addressing says) and reads all fourteen
// registers. *bytes changes only when the read succeeded.
RegisterOutcome ReadRegisters(Communication& comm, const Addressing& addressing, RegisterBytes* bytes);

// Addresses the chip and writes one register byte, checking the chip's CRC and echo.
RegisterOutcome WriteRegister(Communication& comm, const Addressing& addressing, int address, std::uint8_t value);

// What went wrong, for the user; empty for Done.
QString RegisterOutcomeText(RegisterOutcome outcome);

} // namespace kv
