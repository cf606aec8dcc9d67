#pragma once

#include <cstdint>

namespace kv {

// The flash pages' FED bits: bit p set leaves modification and erase of flash page p enabled,
// clearing it disables them for good; bit 7 is reserved. Nothing reads them from a chip yet, so
// the byte stays 0 unless something sets it. The FED dialog is built from it each time it opens.
inline std::uint8_t FedByte = 0;

// The row number that asks BoldRegisterBits (of the register view and of the flash panel) for the
// flash grid's FED column rather than a register row.
inline constexpr int FedRow = 999;

} // namespace kv
