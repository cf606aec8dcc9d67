#pragma once

#include "ChipProtocol.h"
#include "RomId.h"

#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kv::sim {

class SimFaults;

// One key of a device section in the bench file, value in the form the bench writes it.
struct SimSetting {
    QString key;
    QString value;
};

// Looks up a key of the device's section; nothing when the key is absent.
using SimSettingLookup = std::function<std::optional<QString>(const QString& key)>;

// A device on the simulated single-wire bus, modelled slot by slot. This base class is the ROM
// layer every device shares (presence, Read/Match/Skip/Search ROM) and, once the device is
// selected, collects the function command's frame: the command byte and the fixed bytes after
// it. The subclass says how long each command's frame is and what it answers, by queueing bytes,
// and takes the bytes that follow the frame (data, a confirmation).
class SimDevice {
public:
    SimDevice() = default;
    virtual ~SimDevice() = default;
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // Bus side: one call per slot. readBit gives the level this device drives, 1 when silent.
    // reset returns the presence pulse.
    bool reset();
    bool readBit();
    void writeBit(bool bit);
    // Returns true when the pulse changed what the device stores, so the bench saves it.
    bool setProgrammingPulse(bool on);
    // True while the device ignores the bus: its read slots stay high and writes change nothing
    // until the next reset.
    bool silent() const { return m_state == RomState::Silent; }
    // True when the device has a bit to drive in the next slot the master leaves high: a search
    // bit or its complement, or a queued answer. On a real wire such a slot is a read for this
    // device and a written 1 for every other.
    bool drivesSlot() const {
        return m_state == RomState::SearchRom ? m_searchSlot < 2 : m_state != RomState::Silent && !m_out.empty();
    }

    // Faults come from the bench; without them the device is perfect.
    void setFaults(SimFaults* faults) { m_faults = faults; }

    // The name in the bench file's Type key, e.g. "kv5510".
    virtual QString typeName() const = 0;
    virtual RomId romId() const = 0;
    // Everything the bench file keeps of the device except its Type, in file order.
    virtual std::vector<SimSetting> settings() const = 0;
    // Takes the device's state from its section; returns why it cannot, or an empty text.
    // Keys that are absent keep their present value.
    virtual QString loadSettings(const SimSettingLookup& lookup) = 0;

    // A ROM ID with the given family code and 48-bit serial number and its correct CRC.
    static RomId makeRomId(std::uint8_t family, std::uint64_t serial);

protected:
    // Function layer back to its idle state; called on every reset.
    virtual void resetFunction() = 0;
    // The length of a command's frame, its command byte included; 0 for a command the device
    // does not know, which makes it fall silent until the next reset.
    virtual int frameLength(std::uint8_t command) const = 0;
    // The frame is complete: answer it and get ready for the bytes after it.
    virtual void frameReceived(std::span<const std::uint8_t> frame) = 0;
    // A byte after the frame; one that the command does not take is ignored until the reset.
    virtual void afterFrame(std::uint8_t byte) = 0;
    // The frame of this transaction so far; empty after a reset.
    std::span<const std::uint8_t> receivedFrame() const { return m_frame; }
    // The switch-on edge of the programming pulse; returns true when stored contents changed.
    virtual bool programmingPulse() { return false; }

    // Answers, sent after what is already queued. CRC bytes are the ones faults may corrupt.
    void send(std::uint8_t byte);
    void sendCrc(std::uint8_t crc);
    // Drops everything queued and ignores the bus until the next reset.
    void goSilent();
    // False when an injected fault keeps an armed programming pulse from taking.
    bool programmingTakes();

    // Bench file helpers: bytes as "FF 00 ..." and back. Parsing returns an error text for the
    // key ("31 bytes, expected 32") or an empty text.
    static QString hexBytes(std::span<const std::uint8_t> bytes);
    static QString parseHexBytes(const QString& text, std::span<std::uint8_t> out);
    static QString keyError(const QString& key, const QString& why);
    // The "ROM ID" key every chip section needs, written as the tool shows it (CRC byte first),
    // into bus order. Kept as written even with a wrong CRC byte: that is how a CRC error on Read
    // ROM is tried. Returns an error text or an empty one.
    static QString loadRomIdSetting(const SimSettingLookup& lookup, RomId& busOrder);
    static inline const QString RomIdKey = QStringLiteral("ROM ID");

private:
    enum class RomState { Command, MatchRom, SearchRom, Selected, Silent };
    struct Outgoing {
        std::uint8_t byte = 0;
        bool crc = false;
    };

    void romCommand(std::uint8_t command);
    void receivedByte(std::uint8_t byte);
    void functionByte(std::uint8_t byte);
    bool romIdBit(int index) const;

    RomState m_state = RomState::Command;
    std::uint8_t m_inByte = 0;
    int m_inBits = 0;
    RomId m_matchBytes{};
    int m_matchCount = 0;
    RomId m_searchId{}; // the ROM ID taken at Search ROM; it cannot change during the search
    int m_searchBit = 0;
    int m_searchSlot = 0;              // 0: send the bit, 1: send its complement, 2: take the direction
    std::vector<std::uint8_t> m_frame; // command byte and the fixed bytes after it
    int m_frameLength = 0;             // 0 until the command byte has come
    std::deque<Outgoing> m_out;
    int m_outBit = 0;
    bool m_pulseOn = false;
    SimFaults* m_faults = nullptr;
};

} // namespace kv::sim
