#pragma once

#include "ChipProtocol.h"

#include <array>
#include <cstdint>

namespace kv {

// A chip's ROM ID in bus order: family code first, the 48-bit serial number least significant
// byte first, the CRC-8 of the first seven bytes last. The tool shows it the other way round
// (see RomIdText).
using RomId = std::array<std::uint8_t, protocol::RomIdSize>;

} // namespace kv
