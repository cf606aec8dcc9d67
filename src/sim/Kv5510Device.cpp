/*
 * Simulates the one-time-programmable EPROM chip on the bus side, through overrides that take a
 * command byte's frame length, the whole frame, each byte after it and a programming pulse.
 * frameReceived answers reads at once and, for writes, starts a sequence of steps that afterFrame
 * walks (data, confirm, armed). Only a pulse in the Armed step programs, and programming ANDs new
 * values in, so bits are only ever cleared. A reset returns it to Done, as does any byte other
 * than the expected one in the Confirm or Armed step. settings and loadSettings turn the ROM ID,
 * pages, status, profile and lock into text settings and back.
 */
#include "Kv5510Device.h"

#include "HexText.h"

#include <algorithm>

namespace kv::sim {

using namespace kv::protocol;

namespace {

// Setting keys; each page is saved under its own key built by pageKey.
const QString StatusKey = QStringLiteral("Status");
const QString ProfileKey = QStringLiteral("Profile");
const QString LockedKey = QStringLiteral("ID ROM Locked");

QString pageKey(int page) {
    return QStringLiteral("Page %1").arg(page);
}

} // namespace

// Erased memory and status read FF, except the last status byte, which a blank chip reads as 00.
Kv5510Device::Kv5510Device(const RomId& romId) : m_idRom(romId) {
    m_memory.fill(0xFF);
    m_status.fill(0xFF);
    m_status[StatusSize - 1] = 0x00;
}

// Whole frame length, command byte included: the command, a two-byte little-endian address and,
// for the two single-byte writes, the data byte; 0 for any other command byte.
int Kv5510Device::frameLength(std::uint8_t command) const {
    switch (command) {
    case ProfileQuery:
        return 1;
    case ReadPageCrc:
    case ReadStatus:
    case WriteMemory:
    case InhibitWrite:
        return 3;
    case WriteStatus:
    case WriteIdRom:
        return 4;
    default:
        return 0;
    }
}

// A reset drops any transaction in progress, including an armed write, so a pulse after it
// programs nothing.
void Kv5510Device::resetFunction() {
    m_step = Step::Done;
}

void Kv5510Device::frameReceived(std::span<const std::uint8_t> frame) {
    m_step = Step::Done;
    // Returning here also keeps frame[1] and frame[2] from being read out of a one-byte frame.
    if (frame[0] == ProfileQuery) { // the one command answered without a CRC
        send(m_profile);
        return;
    }
    // Every other frame is answered with the CRC of the whole frame, even when the address then
    // turns out to be out of range and the command does nothing more.
    sendCrc(Crc8(frame));
    // Little-endian address: bytes 45 01 give 0x0145.
    m_address = frame[1] | (frame[2] << 8);
    switch (frame[0]) {
    case ReadPageCrc:
        if (m_address < MemorySize)
            queuePages(m_address);
        break;
    case ReadStatus:
        if (m_address < StatusSize)
            queueStatus(m_address);
        break;
    case WriteMemory:
        if (m_address < MemorySize) {
            // Rounds down to the start of the group (the mask needs GroupSize to be a power of
            // two): with eight-byte groups, 13 becomes 8.
            m_address &= ~(GroupSize - 1);
            m_groupCount = 0;
            m_step = Step::Data;
        }
        break;
    // An out-of-range address leaves the step at Done, so the rest of the transaction is ignored
    // and nothing is programmed.
    case WriteStatus:
        m_value = frame[3];
        if (m_address < StatusSize)
            m_step = Step::Confirm;
        break;
    case WriteIdRom:
        m_value = frame[3];
        if (m_address < RomIdSize)
            m_step = Step::Confirm;
        break;
    // Here the two address bytes are not a location but the pair that program compares with the
    // inhibit pairs, so no range check applies.
    case InhibitWrite:
        m_step = Step::Confirm;
        break;
    }
}

void Kv5510Device::afterFrame(std::uint8_t byte) {
    switch (m_step) {
    case Step::Data:
        // The CRC sent once the group is full covers the data bytes only, not the address from the
        // frame.
        m_group[m_groupCount++] = byte;
        if (m_groupCount == GroupSize) {
            sendCrc(Crc8(m_group));
            m_step = Step::Confirm;
        }
        break;
    // Each further ID ROM byte gets a CRC over the low byte of its address and the data: address 3
    // with data 5A gives the CRC of {03, 5A}.
    case Step::NextIdByte: {
        m_value = byte;
        const std::array<std::uint8_t, 2> sent = {static_cast<std::uint8_t>(m_address), byte};
        sendCrc(Crc8(sent));
        m_step = Step::Confirm;
        break;
    }
    case Step::Confirm:
        // Only the exact ProgramConfirm byte arms the write; any other byte ends the transaction
        // unprogrammed.
        m_step = byte == ProgramConfirm ? Step::Armed : Step::Done;
        break;
    case Step::Armed: // anything but the pulse disarms
    case Step::Done:
        m_step = Step::Done;
        break;
    }
}

void Kv5510Device::queuePages(int address) {
    // From the address to the end of its page, then whole pages, each followed by its own CRC.
    while (address < MemorySize) {
        // With 32-byte pages, address 40 gives end 64: 24 bytes and their CRC, then 64 to 96 with
        // its own CRC, and so on up to MemorySize.
        const int end = (address / PageSize + 1) * PageSize;
        const std::span<const std::uint8_t> run(m_memory.data() + address, end - address);
        for (auto b : run)
            send(b);
        sendCrc(Crc8(run));
        address = end;
    }
}

void Kv5510Device::queueStatus(int address) {
    // Status reads run from the address to the last status byte under a single CRC, with no page
    // breaks.
    const std::span<const std::uint8_t> run(m_status.data() + address, StatusSize - address);
    for (auto b : run)
        send(b);
    sendCrc(Crc8(run));
}

bool Kv5510Device::programmingPulse() {
    if (m_step != Step::Armed)
        return false;
    // When programmingTakes is false, program is never called and nothing changes, yet
    // afterProgramming still runs and the chip answers with the bytes as they stand.
    const bool changed = programmingTakes() && program();
    afterProgramming();
    return changed;
}

bool Kv5510Device::program() {
    bool changed = false;
    // store reports a change only when a cell really differs, so repeating the same write returns
    // false.
    const auto store = [&changed](std::uint8_t& cell, std::uint8_t value) {
        changed = changed || cell != value;
        cell = value;
    };
    switch (receivedFrame()[0]) {
    case WriteMemory: {
        const int page = m_address / PageSize;
        // Bit n of status byte 0 guards page n; a protected page returns without touching memory,
        // and afterProgramming then reads back the old bytes.
        if (!((m_status[0] >> page) & 1u)) // a cleared bit write-protects its page
            return false;
        for (int i = 0; i < GroupSize; ++i)
            store(m_memory[m_address + i], m_memory[m_address + i] & m_group[i]);
        break;
    }
    case WriteStatus:
        store(m_status[m_address], m_status[m_address] & m_value);
        break;
    case WriteIdRom:
        if (inhibited())
            return false;
        store(m_idRom[m_address], m_idRom[m_address] & m_value);
        break;
    case InhibitWrite: {
        const std::array<std::uint8_t, 2> pair = {receivedFrame()[1], receivedFrame()[2]};
        // Only the two known pairs act: the first ANDs PROFILE with InhibitedProfile, the second
        // sets the lock, counted as a change only the first time; any other pair changes nothing.
        if (pair == FirstInhibitPair) {
            store(m_profile, m_profile & InhibitedProfile);
        } else if (pair == SecondInhibitPair) {
            changed = !m_idRomLocked;
            m_idRomLocked = true;
        }
        break;
    }
    }
    return changed;
}

void Kv5510Device::afterProgramming() {
    m_step = Step::Done;
    switch (receivedFrame()[0]) {
    case WriteMemory:
        // The pulse is answered with the programmed bytes read back, without a CRC; InhibitWrite
        // answers nothing.
        for (int i = 0; i < GroupSize; ++i)
            send(m_memory[m_address + i]);
        break;
    case WriteStatus:
        send(m_status[m_address]);
        break;
    case WriteIdRom:
        send(m_idRom[m_address]);
        // The write goes on at the next address while one is left, so one transaction can program
        // from the given address to the end of the ID ROM, each byte with its own confirm and
        // pulse.
        if (++m_address < RomIdSize)
            m_step = Step::NextIdByte;
        break;
    }
}

std::vector<SimSetting> Kv5510Device::settings() const {
    std::vector<SimSetting> out;
    out.push_back({RomIdKey, RomIdText(m_idRom, RomIdLayout::Spaced)});
    for (int page = 0; page < PageCount; ++page)
        out.push_back({pageKey(page), hexBytes(std::span(m_memory).subspan(std::size_t(page) * PageSize, PageSize))});
    out.push_back({StatusKey, hexBytes(m_status)});
    out.push_back({ProfileKey, Hex2(m_profile)});
    out.push_back({LockedKey, m_idRomLocked ? QStringLiteral("True") : QStringLiteral("False")});
    return out;
}

QString Kv5510Device::loadSettings(const SimSettingLookup& lookup) {
    // Only the ROM ID is needed; a chip section without the rest is a blank chip.
    if (QString error = loadRomIdSetting(lookup, m_idRom); !error.isEmpty())
        return error;

    // A missing key keeps what is already there (blank after construction); the first malformed
    // value stops loading and returns an error naming its key.
    for (int page = 0; page < PageCount; ++page) {
        if (const auto text = lookup(pageKey(page))) {
            const auto error =
                parseHexBytes(*text, std::span(m_memory).subspan(std::size_t(page) * PageSize, PageSize));
            if (!error.isEmpty())
                return keyError(pageKey(page), error);
        }
    }
    if (const auto text = lookup(StatusKey)) {
        if (const QString error = parseHexBytes(*text, m_status); !error.isEmpty())
            return keyError(StatusKey, error);
    }
    if (const auto text = lookup(ProfileKey)) {
        if (const QString error = parseHexBytes(*text, std::span(&m_profile, 1)); !error.isEmpty())
            return keyError(ProfileKey, error);
    }
    if (const auto text = lookup(LockedKey)) {
        // The lock accepts True or False in any letter case, or 1 or 0.
        if (text->compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0 || *text == QStringLiteral("1"))
            m_idRomLocked = true;
        else if (text->compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0 || *text == QStringLiteral("0"))
            m_idRomLocked = false;
        else
            return keyError(LockedKey, QStringLiteral("\"%1\" is neither True nor False").arg(*text));
    }
    return QString();
}

} // namespace kv::sim
