#pragma once

#include "Kv5520Registers.h"
#include "SimDevice.h"

namespace kv::sim {

// The simulated battery-monitor chip's authentication side: the CONTROL register, the 160-bit
// message, the 128-bit key and the SHA-1 digest. AUTH computes SHA-1(K || SHA-1(K || M)) and sets
// DONE a set number of control reads later, so a test can make DONE late in virtual time. A
// programming pulse after a PROGK0 or PROGK1 control write replaces that key half with the last
// 8 SHA-1 output bytes of the held message. POR is set at power-up; CLEAR clears DONE and POR.
class Kv5520Device final : public SimDevice {
public:
    static constexpr std::uint8_t FamilyCode = protocol::kv5520::FamilyCode;

    // Key bytes in the order the AUTH page's key text shows them: upper half first.
    using Key = std::array<std::uint8_t, protocol::kv5520::KeySize>;
    // Message and digest bytes by chip address, 0x00 first.
    using Message = std::array<std::uint8_t, protocol::kv5520::MessageSize>;
    using Digest = std::array<std::uint8_t, protocol::kv5520::DigestSize>;

    explicit Kv5520Device(const RomId& romId = makeRomId(FamilyCode, 0x000001234567));

    QString typeName() const override { return QStringLiteral("kv5520"); }
    RomId romId() const override { return m_romId; }
    std::vector<SimSetting> settings() const override;
    QString loadSettings(const SimSettingLookup& lookup) override;

    const Key& key() const { return m_key; }
    const Message& message() const { return m_message; }
    const Digest& digest() const { return m_digest; }
    std::uint8_t control() const { return m_control; }
    // Control reads after AUTH that still find DONE clear.
    int computeReads() const { return m_computeReads; }

    // Direct access for tests and bench set-up.
    void setKey(const Key& key) { m_key = key; }
    void setMessage(const Message& message) { m_message = message; }
    void setComputeReads(int reads) { m_computeReads = reads; }
    void setControl(std::uint8_t value) { m_control = value; }
    // The battery-monitor registers and the pack behind them.
    Kv5520Registers& registers() { return m_registers; }
    const Kv5520Registers& registers() const { return m_registers; }

    // What the chip computes: the digest by address, and the key half a message programs.
    static Digest keyedDigest(const Key& key, const Message& message);
    static std::array<std::uint8_t, protocol::kv5520::KeyHalfSize> keyHalf(const Message& message);

protected:
    void resetFunction() override;
    int frameLength(std::uint8_t command) const override;
    void frameReceived(std::span<const std::uint8_t> frame) override;
    void afterFrame(std::uint8_t byte) override;
    bool programmingPulse() override;

private:
    // Where the chip is after the command's frame.
    enum class Step {
        MessageData, // a message write takes one byte per address
        Done,        // no command, or its transaction over; bytes are ignored until reset
    };

    void controlWritten(std::uint8_t data);
    void controlRead();
    void messageByte(std::uint8_t byte);
    void digestRead();

    RomId m_romId{};
    Key m_key{};
    Message m_message{};
    Digest m_digest{};
    Digest m_computing{};
    std::uint8_t m_control = protocol::kv5520::Por;
    int m_computeReads = 1;
    int m_readsLeft = -1;     // control reads until DONE; -1 when nothing is computing
    std::uint8_t m_armed = 0; // the PROGK bits waiting for the programming pulse

    Step m_step = Step::Done;
    int m_address = 0;

    Kv5520Registers m_registers;
};

} // namespace kv::sim
