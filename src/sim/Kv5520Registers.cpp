/*
 * Keeps the battery-monitor chip's registers over a modelled pack, held as doubles in mAh and
 * seconds and folded into 16-bit words only when a register is read. loadSettings() checks the
 * bench keys into a copy of the pack and hands it to setPack(), which restarts every counter as at
 * power-on. On the bus, a read frame moves the pack on one secondsPerRead step through advance()
 * and returns every register from its address to the last, while a write frame goes to write() and
 * is echoed when taken.
 */
#include "Kv5520Registers.h"

#include "ChipProtocol.h"
#include "HexText.h"

#include <algorithm>
#include <cmath>

namespace kv::sim {

namespace reg = kv::protocol::kv5520;

namespace {

const QString CapacityKey = QStringLiteral("Pack Capacity");
const QString ChargeKey = QStringLiteral("Pack Charge");
const QString CurrentKey = QStringLiteral("Pack Current");
const QString TemperatureKey = QStringLiteral("Pack Temperature");
const QString SelfDischargeKey = QStringLiteral("Self Discharge");
const QString SecondsPerReadKey = QStringLiteral("Seconds Per Read");

// CLR bits 0 to 4 each clear one counter in write(); the static_assert there keeps them apart from
// STAT and POR, so a clear bit is never stored in CLR.
constexpr std::uint8_t ClearBits = 0x1F;
constexpr std::uint8_t StatBit = 0x20;
constexpr std::uint8_t PorBit = 0x40;

// The bench file's pack keys take values up to this size (1000 Ah, 1000 A, 11 days per read):
// far beyond any real pack, and nowhere near what a double cannot count in 0.05 mAh steps.
constexpr double PackLimit = 1e6;

// A 16-bit counter of value / unit, wrapping as the chip's counters do. The count is taken
// modulo 65536 while still a double, so no value converts out of range.
std::uint16_t counter(double value, double unit) {
    // The 1e-9 keeps a quotient that lands a hair under a whole count from flooring one too low.
    // Wrapping example: 70000 counts read as 70000 - 65536 = 4464.
    const double counts = std::fmod(std::floor(value / unit + 1e-9), 65536.0);
    // fmod of an infinite count gives NaN, which reads as 0 instead of reaching the int
    // conversion.
    if (!std::isfinite(counts))
        return 0;
    return static_cast<std::uint16_t>(static_cast<int>(counts) & 0xFFFF);
}

} // namespace

Kv5520Registers::Kv5520Registers() {
    setPack(Pack{});
}

void Kv5520Registers::setPack(const Pack& pack) {
    m_pack = pack;
    // The upper bound is at least 0, so clamp's range stays ordered; a charge of 2000 in a 1650
    // mAh pack starts at 1650.
    m_presentMah = std::clamp(pack.chargeMah, 0.0, std::max(0.0, pack.capacityMah));
    // The charge in the pack at power-on counts as charge put in, so remaining capacity (charge
    // in minus charge out) starts at it.
    m_chargeInMah = m_presentMah;
    m_chargeOutMah = 0;
    m_selfMah = 0;
    m_dischargeSeconds = 0;
    m_chargeSeconds = 0;
    m_modeWoe = PowerOnModeWoe;
    m_clr = PowerOnClr;
}

void Kv5520Registers::appendSettings(std::vector<SimSetting>& out) const {
    out.push_back({CapacityKey, QString::number(m_pack.capacityMah)});
    out.push_back({ChargeKey, QString::number(m_pack.chargeMah)});
    out.push_back({CurrentKey, QString::number(m_pack.currentMa)});
    out.push_back({TemperatureKey, QString::number(m_pack.temperatureC)});
    out.push_back({SelfDischargeKey, QString::number(m_pack.selfDischargeMa)});
    out.push_back({SecondsPerReadKey, QString::number(m_pack.secondsPerRead)});
}

QString Kv5520Registers::loadSettings(const SimSettingLookup& lookup) {
    Pack pack = m_pack;
    // Each entry points into the local copy, so a key that fails leaves m_pack as it was; only a
    // fully checked set reaches setPack().
    struct Key {
        const QString& name;
        double* value;
        double min;
        double max;
    };
    // The temperature register holds -2048 to 2047.9375 degrees in sixteenths.
    const Key keys[] = {
        {CapacityKey, &pack.capacityMah, 0, PackLimit},
        {ChargeKey, &pack.chargeMah, 0, PackLimit},
        {CurrentKey, &pack.currentMa, -PackLimit, PackLimit},
        {TemperatureKey, &pack.temperatureC, -2048, 2048 - reg::TemperatureCountC},
        {SelfDischargeKey, &pack.selfDischargeMa, 0, PackLimit},
        {SecondsPerReadKey, &pack.secondsPerRead, 0, PackLimit},
    };
    for (const Key& key : keys) {
        const auto text = lookup(key.name);
        if (!text)
            continue;
        bool ok = false;
        const double value = text->trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return QStringLiteral("key \"%1\": \"%2\" is not a number").arg(key.name, *text);
        if (value < key.min || value > key.max)
            return QStringLiteral("key \"%1\": %2 is not from %3 to %4")
                .arg(key.name, text->trimmed(), QString::number(key.min, 'g', 10), QString::number(key.max, 'g', 10));
        *key.value = value;
    }
    // Runs even when no key was present, so loading always restarts the counters and the CLR and
    // MODE/WOE bytes.
    setPack(pack);
    return {};
}

std::uint8_t Kv5520Registers::read(int address) const {
    using namespace kv::protocol::kv5520;
    // Clamped to the register's range, as the bench file's is: a pack set in code may hold more.
    const double sixteenths = std::clamp(std::round(m_pack.temperatureC / TemperatureCountC), -32768.0, 32767.0);
    // A NaN temperature gets through clamp, so it is caught here before the int conversion and
    // reads as 0.
    const std::uint16_t temp =
        static_cast<std::uint16_t>(static_cast<std::int16_t>(std::isnan(sixteenths) ? 0 : int(sixteenths)));
    std::uint16_t word = 0;
    bool high = false;
    // Each two-byte register has its low byte at the even address and its high byte at the odd
    // one.
    switch (address) {
    case 0x0102:
    case 0x0103:
        word = temp;
        high = address == 0x0103;
        break;
    case ClrRegister:
        return m_clr;
    case ModeWoeRegister:
        return m_modeWoe;
    case 0x0106:
    case 0x0107:
        word = counter(m_chargeSeconds, TimerCountSeconds);
        high = address == 0x0107;
        break;
    case 0x0108:
    case 0x0109:
        word = counter(m_dischargeSeconds, TimerCountSeconds);
        high = address == 0x0109;
        break;
    case 0x010A:
    case 0x010B:
        word = counter(m_selfMah, ChargeCountMah);
        high = address == 0x010B;
        break;
    case 0x010C:
    case 0x010D:
        word = counter(m_chargeInMah, ChargeCountMah);
        high = address == 0x010D;
        break;
    case 0x010E:
    case 0x010F:
        word = counter(m_chargeOutMah, ChargeCountMah);
        high = address == 0x010F;
        break;
    default:
        return 0xFF;
    }
    return static_cast<std::uint8_t>(high ? word >> 8 : word & 0xFF);
}

bool Kv5520Registers::write(int address, std::uint8_t value) {
    if (address == reg::ModeWoeRegister) {
        m_modeWoe = value;
        return true;
    }
    if (address != reg::ClrRegister)
        return false;
    if (value & 0x01)
        m_chargeOutMah = 0;
    if (value & 0x02)
        m_chargeInMah = 0;
    if (value & 0x04)
        m_selfMah = 0;
    if (value & 0x08)
        m_dischargeSeconds = 0;
    if (value & 0x10)
        m_chargeSeconds = 0;
    // POR can only stay or go: a 1 keeps what CLR held, a 0 clears it. Example: CLR 0x60 written
    // with 0x41 zeroes the discharge counter, drops STAT and keeps POR, leaving 0x40.
    const std::uint8_t por = (value & PorBit) ? (m_clr & PorBit) : 0;
    m_clr = static_cast<std::uint8_t>((value & StatBit) | por);
    static_assert((ClearBits & (StatBit | PorBit)) == 0);
    return true;
}

void Kv5520Registers::advance(double seconds) {
    if (!(seconds > 0))
        return;
    const double current = m_pack.currentMa;
    if (current < 0 && m_presentMah > 0) {
        // Runs until the pack is empty, then stops.
        const double flowing = std::min(seconds, m_presentMah / -current * 3600.0);
        const double mah = -current * flowing / 3600.0;
        m_chargeOutMah += mah;
        m_presentMah = std::max(0.0, m_presentMah - mah);
        m_dischargeSeconds += flowing;
    } else if (current > 0 && m_presentMah < m_pack.capacityMah) {
        const double flowing = std::min(seconds, (m_pack.capacityMah - m_presentMah) / current * 3600.0);
        const double mah = current * flowing / 3600.0;
        m_chargeInMah += mah;
        m_presentMah = std::min(m_pack.capacityMah, m_presentMah + mah);
        m_chargeSeconds += flowing;
    }
    // Self-discharge runs for the whole step after the current, even while charging, and never
    // takes more than is left.
    const double self = std::min(m_presentMah, m_pack.selfDischargeMa * seconds / 3600.0);
    m_selfMah += self;
    m_presentMah -= self;
}

// Lengths include the command byte: a read is the command and two address bytes, and a write adds
// one data byte.
int Kv5520Registers::frameLength(std::uint8_t command) {
    switch (command) {
    case reg::ReadRegisters:
        return 3;
    case reg::WriteRegister:
        return 4;
    default:
        return 0;
    }
}

void Kv5520Registers::frameReceived(std::span<const std::uint8_t> frame, const Answer& answer) {
    answer(Crc8(frame), true);
    // Address low byte first: 0x0C then 0x01 is 0x010C.
    const int address = frame[1] | (frame[2] << 8);
    if (frame[0] == reg::WriteRegister) {
        // The echo confirms the write; a register that takes none leaves the bus silent.
        if (write(address, frame[3]))
            answer(frame[3], false);
        return;
    }
    // A read outside the registers gets only the frame CRC.
    if (address < reg::FirstRegister || address > reg::LastRegister)
        return;
    // Time moves before the bytes are read, so each read sees the pack one step later than the one
    // before.
    advance(m_pack.secondsPerRead);
    std::vector<std::uint8_t> data;
    // The read runs to the last register whatever the address: from 0x010C that is four bytes,
    // then a CRC over them.
    for (int a = address; a <= reg::LastRegister; ++a)
        data.push_back(read(a));
    for (std::uint8_t b : data)
        answer(b, false);
    answer(Crc8(data), true);
}

} // namespace kv::sim
