#pragma once

#include "BusMaster.h"
#include "ChipProtocol.h"
#include "HexText.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Talks to a bus the way the tool does, byte by byte.
class BusScript {
public:
    explicit BusScript(kv::BusMaster& bus) : m_bus(bus) {}

    // Reset and Skip ROM: the one chip on the bus listens.
    bool skipRom() {
        const bool presence = m_bus.reset();
        send({kv::protocol::SkipRom});
        return presence;
    }
    void send(const Bytes& bytes) {
        for (auto b : bytes)
            m_bus.writeByte(b);
    }
    std::uint8_t receive() { return m_bus.readByte(); }
    Bytes receive(int count) {
        Bytes out;
        for (int i = 0; i < count; ++i)
            out.push_back(m_bus.readByte());
        return out;
    }
    void pulse() {
        m_bus.setProgrammingPulse(true);
        m_bus.setProgrammingPulse(false);
    }

    // A memory write of one group as the tool sends it, the chip's CRC answers checked on the
    // way; returns the read-back.
    Bytes writeGroup(std::uint8_t address, const Bytes& data) {
        armGroup(address, data);
        pulse();
        return receive(kv::protocol::GroupSize);
    }
    // writeGroup up to the programming pulse.
    void armGroup(std::uint8_t address, const Bytes& data) {
        skipRom();
        const Bytes command = {kv::protocol::WriteMemory, address, 0x00};
        send(command);
        m_crcOk = receive() == kv::Crc8(command);
        send(data);
        m_crcOk = m_crcOk && receive() == kv::Crc8(data);
        send({kv::protocol::ProgramConfirm});
    }
    // Whether the CRCs of the last writeGroup were right.
    bool crcOk() const { return m_crcOk; }

private:
    kv::BusMaster& m_bus;
    bool m_crcOk = false;
};
