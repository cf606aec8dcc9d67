#pragma once

#include <array>
#include <cstdint>

// Bytes of the single-wire protocol that the tool and the chips share. The ROM-level and memory
// command bytes are fixed by the chips; ProgramConfirm and the two inhibit pairs are this
// program's own choices, used by the tool and by the simulated chips alike.
namespace kv::protocol {

// ROM commands
inline constexpr std::uint8_t ReadRom = 0x33;
inline constexpr std::uint8_t SearchRom = 0xF0;
inline constexpr std::uint8_t MatchRom = 0x55;
inline constexpr std::uint8_t SkipRom = 0xCC;

// Memory and device commands of the EPROM chip, sent after a ROM command
inline constexpr std::uint8_t ReadPageCrc = 0xC3;
inline constexpr std::uint8_t ReadStatus = 0xAA;
inline constexpr std::uint8_t WriteMemory = 0x0F;
inline constexpr std::uint8_t WriteStatus = 0x55;
inline constexpr std::uint8_t ProfileQuery = 0x99;
inline constexpr std::uint8_t WriteIdRom = 0x88;
inline constexpr std::uint8_t InhibitWrite = 0x89;

// The value of the PROFILE byte once a chip has been inhibited.
inline constexpr std::uint8_t InhibitedProfile = 0x55;

// Sent after the chip's CRC answers matched, right before the programming pulse; a chip takes a
// programming pulse only right after it.
inline constexpr std::uint8_t ProgramConfirm = 0xA5;

// Parameters of the inhibit write: the first programs the PROFILE byte to InhibitedProfile, the
// second blows the fuse that closes the ID ROM for writing. They must differ.
inline constexpr std::array<std::uint8_t, 2> FirstInhibitPair = {0x00, 0x55};
inline constexpr std::array<std::uint8_t, 2> SecondInhibitPair = {0x01, 0x00};

inline constexpr int PageSize = 32;
inline constexpr int PageCount = 4;
inline constexpr int MemorySize = PageSize * PageCount;
inline constexpr int GroupSize = 8;
inline constexpr int StatusSize = 8;
inline constexpr int RomIdSize = 8;

} // namespace kv::protocol
