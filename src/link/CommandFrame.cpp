#include "CommandFrame.h"

#include "Communication.h"
#include "HexText.h"

namespace kv {

bool SendCommandFrame(Communication& comm, std::span<const std::uint8_t> frame, FrameWaits waits) {
    for (std::uint8_t byte : frame) {
        comm.BusWriteByte(byte);
        if (waits == FrameWaits::AfterEachByte)
            comm.WaitSeconds(Communication::SettleWait);
    }
    return comm.BusReadByte() == Crc8(frame);
}

} // namespace kv
