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

// The battery-monitor chip: its family code and its control, message and digest commands. Each
// command is followed by the two address bytes 0x00, 0x00.
namespace kv::protocol::kv5520 {

inline constexpr std::uint8_t FamilyCode = 0x3C;

inline constexpr std::uint8_t WriteControl = 0x77;
inline constexpr std::uint8_t ReadControl = 0x88;
inline constexpr std::uint8_t WriteMessage = 0x22;
inline constexpr std::uint8_t ReadDigest = 0xDD;

// Bits of the CONTROL register.
inline constexpr std::uint8_t Progk1 = 0x80;
inline constexpr std::uint8_t Progk0 = 0x40;
inline constexpr std::uint8_t Clear = 0x10;
inline constexpr std::uint8_t Por = 0x04;
inline constexpr std::uint8_t Done = 0x02;
inline constexpr std::uint8_t Auth = 0x01;

inline constexpr int MessageSize = 20; // bytes at addresses 0x00..0x13
inline constexpr int DigestSize = 20;
inline constexpr int KeySize = 16; // upper half first, as the key text shows it
inline constexpr int KeyHalfSize = 8;

} // namespace kv::protocol::kv5520

// The battery-monitor chip's register commands. The registers sit at 0x0102..0x010F; each
// command carries the register address, low byte first.
//   read:  ReadRegisters, address low, address high. The chip answers the CRC-8 of the three
//          bytes, then every register from that address up to LastRegister, then the CRC-8 of
//          those register bytes.
//   write: WriteRegister, address low, address high, value. The chip answers the CRC-8 of the
//          four bytes, then echoes the value. Only CLR and MODE/WOE take writes.
namespace kv::protocol::kv5520 {

inline constexpr std::uint8_t ReadRegisters = 0x5A;
inline constexpr std::uint8_t WriteRegister = 0x6A;

inline constexpr int FirstRegister = 0x0102; // TEMPL
inline constexpr int LastRegister = 0x010F;  // DCRH
inline constexpr int RegisterCount = LastRegister - FirstRegister + 1;
inline constexpr int ClrRegister = 0x0104;
inline constexpr int ModeWoeRegister = 0x0105;

// What the counts mean: the charge counters (DCR, CCR, SCR) count 0.05 mAh, the timer counters
// (DTC, CTC) one second, TEMP is a signed count of 1/16 degree Celsius.
inline constexpr double ChargeCountMah = 0.05;
inline constexpr double TimerCountSeconds = 1.0;
inline constexpr double TemperatureCountC = 1.0 / 16.0;

} // namespace kv::protocol::kv5520
