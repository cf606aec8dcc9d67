#pragma once

#include <cstdint>

namespace kv {

// The row number that asks BoldRegisterBits (of the register view and of the flash panel) for the
// flash grid's FED column rather than a register row.
inline constexpr int FedRow = 999;

} // namespace kv
