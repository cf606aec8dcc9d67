#pragma once

#include <cstdint>
#include <span>

namespace kv {

class Communication;

// Whether a settle wait follows each byte of a frame.
enum class FrameWaits {
    None,          // the bytes go out back to back
    AfterEachByte, // Communication::SettleWait after each byte
};

// Writes the bytes of a frame (a command, or the data that follows one), then reads the chip's
// answer: true when it is the CRC-8 of the frame. The answer also stays in LastReadByte.
bool SendCommandFrame(Communication& comm, std::span<const std::uint8_t> frame, FrameWaits waits = FrameWaits::None);

} // namespace kv
