/*
 * Collects a block's written and read slots, then sends it in runs. Runs of written FF bytes go
 * out through BusWriteBytes, and every other run goes out as one exchange, with an optional reset
 * on the first run. m_isRead tells read placeholders apart from written FF bytes, since both hold
 * FF in m_out. m_in holds what each slot brought back.
 */
#include "BusBlock.h"

#include "Communication.h"

#include <algorithm>

namespace kv {

void BusBlock::write(std::span<const std::uint8_t> bytes) {
    m_out.insert(m_out.end(), bytes.begin(), bytes.end());
    m_isRead.insert(m_isRead.end(), bytes.size(), false);
}

std::size_t BusBlock::read(std::size_t count) {
    const std::size_t first = m_out.size();
    // A read slot goes out as FF, the byte that lets the chips drive the line.
    m_out.insert(m_out.end(), count, 0xFF);
    m_isRead.insert(m_isRead.end(), count, true);
    return first;
}

bool BusBlock::sendAfterReset(Communication& comm) {
    return sendFrom(comm, true);
}

void BusBlock::send(Communication& comm) {
    sendFrom(comm, false);
}

bool BusBlock::sendFrom(Communication& comm, bool reset) {
    // m_in starts as all FF before each send.
    m_in.assign(m_out.size(), 0xFF);
    const auto writtenOnes = [this](std::size_t i) { return !m_isRead[i] && m_out[i] == 0xFF; };
    bool presence = true;
    std::size_t begin = 0;
    // Runs of written FF bytes apart, everything between them as one exchange.
    while (begin < m_out.size() || reset) {
        std::size_t end = begin;
        const bool ones = begin < m_out.size() && writtenOnes(begin);
        while (end < m_out.size() && writtenOnes(end) == ones)
            ++end;
        const std::span<const std::uint8_t> out(m_out.data() + begin, end - begin);
        const std::span<std::uint8_t> in(m_in.data() + begin, end - begin);
        if (ones) {
            // A first run of written FF cannot be sent with the reset, so the reset goes alone and
            // presence is read from PresenceStatus.
            if (reset) {
                comm.BusReset();
                presence = comm.PresenceStatus == 1;
            }
            comm.BusWriteBytes(out);
            // A plain write brings nothing back, so the written bytes serve as their own echo.
            std::copy(out.begin(), out.end(), in.begin());
        } else if (reset) {
            presence = comm.BusResetAndExchange(out, in);
        } else {
            comm.BusExchangeBytes(out, in);
        }
        reset = false;
        begin = end;
    }
    // With no reset, presence stays true, and send ignores it.
    return presence;
}

std::span<const std::uint8_t> BusBlock::answer(std::size_t index, std::size_t count) const {
    return std::span(m_in).subspan(index, count);
}

bool BusBlock::anythingRead() const {
    // Written slots are skipped, because their echo shows only what was sent.
    for (std::size_t i = 0; i < m_in.size(); ++i)
        if (m_isRead[i] && m_in[i] != 0xFF)
            return true;
    return false;
}

} // namespace kv
