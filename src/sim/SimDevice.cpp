/*
 * Implements the ROM layer of a simulated bus device as a state machine driven one slot at a time.
 * reset() returns it to Command state. writeBit assembles bits, least significant first, into
 * bytes, and receivedByte routes each byte by m_state: to romCommand, to the Match ROM comparison
 * or, once Selected, to functionByte. functionByte gathers the subclass's frame and passes later
 * bytes to afterFrame. Answers queue in m_out through send and sendCrc and leave bit by bit
 * through readBit; any write drops what is left. An optional SimFaults object can corrupt CRC
 * bytes, silence the device after a reset or make programming fail.
 */
#include "SimDevice.h"

#include "HexText.h"
#include "SimFaults.h"

#include <QStringList>

#include <algorithm>

namespace kv::sim {

bool SimDevice::reset() {
    // Everything a transaction had half done is cleared, so a reset in the middle of a byte,
    // match, search or frame starts over. The presence pulse is always given here.
    m_state = RomState::Command;
    m_inByte = 0;
    m_inBits = 0;
    m_matchCount = 0;
    m_searchBit = 0;
    m_searchSlot = 0;
    if (!m_out.empty())
        m_out.clear();
    m_outBit = 0;
    m_frame.clear();
    m_frameLength = 0;
    resetFunction();
    // The presence pulse is given either way: the fault is a chip that then stops listening.
    if (m_faults && m_faults->silenceAfterPresence())
        m_state = RomState::Silent;
    return true;
}

bool SimDevice::romIdBit(int index) const {
    // Bits count from the least significant bit of byte 0: index 9 is bit 1 of byte 1.
    return (m_searchId[index / 8] >> (index % 8)) & 1u;
}

bool SimDevice::readBit() {
    if (m_state == RomState::Silent)
        return true;
    if (m_state == RomState::SearchRom) {
        // A read where the direction is due is the master leaving the bus high; nothing moves.
        if (m_searchSlot == 2)
            return true;
        const bool bit = romIdBit(m_searchBit);
        // The post-increment steps to the next slot. A search bit of 1 reads as 1, then as 0.
        return m_searchSlot++ == 0 ? bit : !bit;
    }
    if (m_out.empty())
        return true;
    Outgoing& head = m_out.front();
    // Faults are applied once, as the first bit of a CRC byte goes out, so all eight bits come
    // from the same possibly altered byte.
    if (m_outBit == 0 && head.crc && m_faults)
        head.byte = m_faults->transmitCrc(head.byte);
    const bool bit = (head.byte >> m_outBit) & 1u;
    if (++m_outBit == 8) {
        m_out.pop_front();
        m_outBit = 0;
    }
    return bit;
}

void SimDevice::writeBit(bool bit) {
    // The master writing means it no longer listens: whatever was left to say is dropped.
    if (!m_out.empty())
        m_out.clear();
    m_outBit = 0;
    switch (m_state) {
    case RomState::Silent:
        return;
    case RomState::SearchRom:
        // A write before both read slots, or a direction that differs from this device's bit,
        // drops the device out of the search until the next reset.
        if (m_searchSlot != 2 || bit != romIdBit(m_searchBit)) {
            m_state = RomState::Silent;
            return;
        }
        m_searchSlot = 0;
        // Once every ROM ID bit has matched, the device is selected.
        if (++m_searchBit == protocol::RomIdSize * 8)
            m_state = RomState::Selected;
        return;
    case RomState::Command:
    case RomState::MatchRom:
    case RomState::Selected:
        break;
    }
    if (bit)
        m_inByte |= static_cast<std::uint8_t>(1u << m_inBits);
    if (++m_inBits < 8)
        return;
    const std::uint8_t byte = m_inByte;
    m_inByte = 0;
    m_inBits = 0;
    receivedByte(byte);
}

void SimDevice::receivedByte(std::uint8_t byte) {
    switch (m_state) {
    case RomState::Command:
        romCommand(byte);
        break;
    case RomState::MatchRom:
        // Cannot run past the array, because the state leaves MatchRom once RomIdSize bytes have
        // come.
        m_matchBytes[m_matchCount++] = byte;
        if (m_matchCount == protocol::RomIdSize)
            m_state = m_matchBytes == romId() ? RomState::Selected : RomState::Silent;
        break;
    case RomState::Selected:
        functionByte(byte);
        break;
    case RomState::SearchRom:
    case RomState::Silent:
        break;
    }
}

void SimDevice::functionByte(std::uint8_t byte) {
    // The first byte after selection fixes the frame length. m_frameLength is cleared only by
    // reset, so there is one function command per reset.
    if (m_frameLength == 0) {
        m_frameLength = frameLength(byte);
        if (m_frameLength == 0) {
            goSilent();
            return;
        }
    }
    if (int(m_frame.size()) < m_frameLength) {
        m_frame.push_back(byte);
        if (int(m_frame.size()) == m_frameLength)
            frameReceived(m_frame);
        return;
    }
    afterFrame(byte);
}

void SimDevice::romCommand(std::uint8_t command) {
    switch (command) {
    case protocol::ReadRom: {
        const RomId id = romId();
        // Every byte but the last is sent plain and the last as a CRC byte, so only that byte is
        // open to the CRC fault.
        for (int i = 0; i < protocol::RomIdSize - 1; ++i)
            send(id[i]);
        sendCrc(id[protocol::RomIdSize - 1]);
        m_state = RomState::Selected;
        break;
    }
    case protocol::SkipRom:
        m_state = RomState::Selected;
        break;
    case protocol::MatchRom:
        m_matchCount = 0;
        m_state = RomState::MatchRom;
        break;
    case protocol::SearchRom:
        // Copied here, so a ROM ID that changes during the search does not affect the bits sent.
        m_searchId = romId();
        m_searchBit = 0;
        m_searchSlot = 0;
        m_state = RomState::SearchRom;
        break;
    default:
        m_state = RomState::Silent;
        break;
    }
}

bool SimDevice::setProgrammingPulse(bool on) {
    // Only the switch-on edge counts: further calls with on while already on do not program again.
    const bool switchedOn = on && !m_pulseOn;
    m_pulseOn = on;
    return switchedOn && programmingPulse();
}

void SimDevice::send(std::uint8_t byte) {
    m_out.push_back({byte, false});
}

void SimDevice::sendCrc(std::uint8_t crc) {
    m_out.push_back({crc, true});
}

void SimDevice::goSilent() {
    m_out.clear();
    m_outBit = 0;
    m_state = RomState::Silent;
}

bool SimDevice::programmingTakes() {
    return !(m_faults && m_faults->failProgramming());
}

RomId SimDevice::makeRomId(std::uint8_t family, std::uint64_t serial) {
    RomId id{};
    id[0] = family;
    for (int i = 1; i < protocol::RomIdSize - 1; ++i)
        id[i] = static_cast<std::uint8_t>(serial >> (8 * (i - 1)));
    id[protocol::RomIdSize - 1] = Crc8(std::span<const std::uint8_t>(id.data(), protocol::RomIdSize - 1));
    return id;
}

QString SimDevice::hexBytes(std::span<const std::uint8_t> bytes) {
    // Written straight into one string: a bench of many chips makes this text for every page.
    static constexpr char Digits[] = "0123456789ABCDEF";
    QString out;
    // Three characters per byte, two digits and a blank: {0xAB, 0x01} gives "AB 01".
    out.reserve(qsizetype(bytes.size()) * 3);
    for (auto b : bytes) {
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += QLatin1Char(Digits[b >> 4]);
        out += QLatin1Char(Digits[b & 0x0F]);
    }
    return out;
}

QString SimDevice::keyError(const QString& key, const QString& why) {
    return QStringLiteral("key \"%1\": %2").arg(key, why);
}

QString SimDevice::loadRomIdSetting(const SimSettingLookup& lookup, RomId& busOrder) {
    const auto text = lookup(RomIdKey);
    if (!text)
        return QStringLiteral("key \"%1\" is missing").arg(RomIdKey);
    RomId shown{};
    if (const QString error = parseHexBytes(*text, shown); !error.isEmpty())
        return keyError(RomIdKey, error);
    // The shown text puts the CRC byte first, and reversing it gives bus order with the family
    // code first.
    std::reverse_copy(shown.begin(), shown.end(), busOrder.begin());
    return QString();
}

QString SimDevice::parseHexBytes(const QString& text, std::span<std::uint8_t> out) {
    // The words between blanks, found by hand: a bench of many chips parses every page.
    QStringList parts;
    // Runs of blanks separate words, and leading or trailing blanks make no empty words.
    for (qsizetype i = 0; i < text.size();) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !text[i].isSpace())
            ++i;
        if (i > start)
            parts << text.mid(start, i - start);
    }
    // The count must match exactly: "FF FF" for an 8-byte span gives "2 bytes, expected 8".
    if (parts.size() != qsizetype(out.size()))
        return QStringLiteral("%1 %2, expected %3")
            .arg(parts.size())
            .arg(parts.size() == 1 ? QStringLiteral("byte") : QStringLiteral("bytes"))
            .arg(out.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const int value = ValidateHexByte(parts[i]);
        if (value == InvalidHexByte)
            return QStringLiteral("\"%1\" is not a hexadecimal byte").arg(parts[i]);
        // Bytes are written in place as they pass, so on an error the bytes before the bad word
        // are already in out.
        out[i] = static_cast<std::uint8_t>(value);
    }
    return QString();
}

} // namespace kv::sim
