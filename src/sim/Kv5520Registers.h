#pragma once

#include "SimDevice.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kv::sim {

// The battery-monitor chip's fourteen registers (0x0102..0x010F) over a modelled battery pack.
// The pack charges or discharges at a fixed current; the discharge, charge and self-discharge
// counters and the two timers follow it. Time moves only when advance() is called: the chip
// advances it by a fixed step at every register read, so a run is the same every time.
class Kv5520Registers {
public:
    // The pack as the bench file describes it.
    struct Pack {
        double capacityMah = 1650;  // "Pack Capacity": charging stops when full
        double chargeMah = 1650;    // "Pack Charge": the charge at power-on
        double currentMa = -400;    // "Pack Current": above 0 charges, below 0 discharges
        double temperatureC = 25;   // "Pack Temperature"
        double selfDischargeMa = 0; // "Self Discharge"
        double secondsPerRead = 10; // "Seconds Per Read": how far a register read moves time
    };

    // MODE/WOE at power-on: WOE field 4, nothing else set. CLR at power-on: only POR.
    static constexpr std::uint8_t PowerOnModeWoe = 0x08;
    static constexpr std::uint8_t PowerOnClr = 0x40;

    Kv5520Registers();

    // Starts the pack over from the given description, as at power-on.
    void setPack(const Pack& pack);
    const Pack& pack() const { return m_pack; }
    double presentChargeMah() const { return m_presentMah; }

    // Bench file keys, appended to the device's own.
    void appendSettings(std::vector<SimSetting>& out) const;
    // Absent keys keep their value; returns why a key cannot be taken, or an empty text.
    QString loadSettings(const SimSettingLookup& lookup);

    // The register byte at an address; addresses outside the registers read FF.
    std::uint8_t read(int address) const;
    // Only CLR and MODE/WOE take writes; false for any other address. CLR bits 0-4 clear their
    // counter and read back 0, STAT is kept, POR can only be cleared, bit 7 reads 0.
    bool write(int address, std::uint8_t value);
    void advance(double seconds);

    // The bus side. A command byte for which frameLength() is not 0 starts a register command;
    // the device collects that many bytes, the command byte included, and hands them to
    // frameReceived(), which answers through the callback (crc marks the check bytes, which
    // faults may corrupt). Bytes after the frame are the device's to ignore.
    using Answer = std::function<void(std::uint8_t byte, bool crc)>;
    static int frameLength(std::uint8_t command);
    void frameReceived(std::span<const std::uint8_t> frame, const Answer& answer);

private:
    Pack m_pack;
    double m_presentMah = 0;
    double m_chargeInMah = 0;  // CCR
    double m_chargeOutMah = 0; // DCR
    double m_selfMah = 0;      // SCR
    double m_dischargeSeconds = 0;
    double m_chargeSeconds = 0;
    std::uint8_t m_modeWoe = PowerOnModeWoe;
    std::uint8_t m_clr = PowerOnClr;
};

} // namespace kv::sim
