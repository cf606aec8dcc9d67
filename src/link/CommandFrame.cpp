#include "CommandFrame.h"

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
    return comm.BusReadByte() == Crc8(frame);
}

} // namespace kv
