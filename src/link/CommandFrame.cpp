/*
 * Sends one frame, either as a single block or byte by byte with a settle wait after each, then
 * reads one answer byte and returns what NoteCrcCheck makes of the frame's CRC-8 and that byte.
 */
#include "CommandFrame.h"

#include "BusStepRecorder.h"
#include "Communication.h"
#include "HexText.h"

namespace kv {

bool SendCommandFrame(Communication& comm, std::span<const std::uint8_t> frame, FrameWaits waits) {
    if (waits == FrameWaits::None) {
        comm.BusWriteBytes(frame);
    } else {
        for (std::uint8_t byte : frame) {
            comm.BusWriteByte(byte);
            comm.WaitSeconds(Communication::SettleWait);
        }
    }
    const auto answer = static_cast<std::uint8_t>(comm.BusReadByte());
    return NoteCrcCheck(Crc8(frame), answer);
}

} // namespace kv
