#pragma once

#include "SimDevice.h"

namespace kv::sim {

// The simulated 1 kbit one-time-programmable EPROM chip: four pages of 32 data bytes, eight
// status bytes, the PROFILE byte and the ID ROM that is the chip's ROM ID. Programming only
// clears bits, everywhere: an unprogrammed ID ROM reads FF in all eight bytes and takes its ROM
// ID once; an inhibited chip refuses ID ROM writes altogether.
class Kv5510Device final : public SimDevice {
public:
    static constexpr std::uint8_t FamilyCode = 0x09;
    static constexpr std::uint8_t BlankProfile = 0xFF;

    using Memory = std::array<std::uint8_t, protocol::MemorySize>;
    using Status = std::array<std::uint8_t, protocol::StatusSize>;

    // A blank chip with the given ROM ID already in its ID ROM: data and status erased (status
    // byte 07 reads 00), PROFILE FF, not inhibited.
    explicit Kv5510Device(const RomId& romId = makeRomId(FamilyCode, 0x000001234567));

    QString typeName() const override { return QStringLiteral("kv5510"); }
    RomId romId() const override { return m_idRom; }
    std::vector<SimSetting> settings() const override;
    QString loadSettings(const SimSettingLookup& lookup) override;

    const Memory& memory() const { return m_memory; }
    const Status& status() const { return m_status; }
    std::uint8_t profile() const { return m_profile; }
    bool idRomLocked() const { return m_idRomLocked; }
    // True when the chip refuses ID ROM writes.
    bool inhibited() const { return m_profile == protocol::InhibitedProfile || m_idRomLocked; }

    // Direct access for tests and bench set-up, bypassing the bus and its one-time rules.
    void setMemory(const Memory& memory) { m_memory = memory; }
    void setStatus(const Status& status) { m_status = status; }
    void setProfile(std::uint8_t profile) { m_profile = profile; }
    void setIdRomLocked(bool locked) { m_idRomLocked = locked; }
    void setRomId(const RomId& id) { m_idRom = id; }

protected:
    void resetFunction() override;
    int frameLength(std::uint8_t command) const override;
    void frameReceived(std::span<const std::uint8_t> frame) override;
    void afterFrame(std::uint8_t byte) override;
    bool programmingPulse() override;

private:
    // Where the chip is after the command's frame.
    enum class Step {
        Data,       // collecting the eight bytes of a memory write
        Confirm,    // waiting for ProgramConfirm
        Armed,      // waiting for the programming pulse
        NextIdByte, // an ID ROM write goes on with the data for the next address
        Done,       // no command, or its transaction over; bytes are ignored until reset
    };

    void queuePages(int address);
    void queueStatus(int address);
    bool program();
    void afterProgramming();

    Memory m_memory{};
    Status m_status{};
    std::uint8_t m_profile = BlankProfile;
    bool m_idRomLocked = false;
    RomId m_idRom{};

    Step m_step = Step::Done;
    int m_address = 0;                                       // memory group, status or ID ROM address
    std::uint8_t m_value = 0;                                // status or ID ROM byte to program
    std::array<std::uint8_t, protocol::GroupSize> m_group{}; // memory write data
    int m_groupCount = 0;
};

} // namespace kv::sim
