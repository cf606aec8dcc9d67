#pragma once

#include "SearchTriplets.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace kv {

class BusAdapter;
class Clock;

// What TestOrigin found on the bus.
struct OriginTest {
    bool partOrigin = false; // the chip's PROFILE byte reads as inhibited
    bool icPresent = false;  // a chip answered the reset
};

// The single-wire bus state and primitives, one instance for the process. The primitives check
// nothing and retry nothing: every check (presence, CRC-8) belongs to the operation that calls
// them. All waits go through the injected clock.
class Communication {
public:
    // The settle wait between bus steps.
    static constexpr double SettleWait = 0.07;
    // The lead-in of ProgramPulse.
    static constexpr double PulseLeadIn = 0.002;

    Communication(BusAdapter& adapter, Clock& clock);
    ~Communication();
    Communication(const Communication&) = delete;
    Communication& operator=(const Communication&) = delete;

    // Bus state, as the last step left it.
    std::int16_t PresenceStatus = 0; // 1 when the last BusReset saw a presence pulse
    std::int16_t LastReadByte = 0;   // the byte of the last BusReadByte
    // The ROM ID for Match ROM: element k (1..8) is SelectedRomId[k - 1]. Element 1 holds the
    // first pair typed (the CRC byte), element 8 the last (the family code); Match ROM sends
    // element 8 first, so the chip gets its own order.
    std::array<std::int16_t, 8> SelectedRomId{};
    std::int16_t ProfileResult = 0; // 0x55 when the last ReadProfile read 0x55, else 0

    // Where the addressing mode comes from: true for single-device mode (Skip ROM). The ROM CMD
    // page installs its Application option here; without one, single-device mode is used.
    void setSingleDeviceMode(std::function<bool()> query) { m_singleDevice = std::move(query); }
    bool SingleDeviceMode() const { return !m_singleDevice || m_singleDevice(); }

    BusAdapter& adapter() { return m_adapter; }
    Clock& clock() { return m_clock; }

    void WaitSeconds(double seconds);

    void BusReset();
    void BusWriteByte(int value);
    // Also kept in LastReadByte.
    std::int16_t BusReadByte();
    // One bit slot each; a bit read is the adapter's value divided by 128, rounded.
    int BusReadBit();
    void BusWriteBit(int bit);
    // Byte slots back to back, with no wait between them: the same bus steps as a BusWriteByte or
    // BusReadByte for each byte, which the adapter may carry out as one block. The last byte read
    // is kept in LastReadByte.
    void BusWriteBytes(std::span<const std::uint8_t> bytes);
    void BusReadBytes(std::span<std::uint8_t> bytes);
    // A Search ROM pass's 64 bit triplets by the adapter's search accelerator; nothing when the
    // adapter has none (see BusMaster::searchTriplets).
    std::optional<SearchTriplets> BusSearchTriplets(std::uint64_t directions);

    void SkipRom();
    void MatchRom();
    void ResetAndSkipRom();
    void ResetAndMatchRom();
    void CommInit();
    OriginTest TestOrigin();
    void ReadProfile();

    // The programming pulse: switch on, 0.07 s, switch off. The wait holds user input back, so
    // no click, dialog or close can run while the pulse is on.
    void ProgrammingPulse();
    // 0.002 s, then the programming pulse.
    void ProgramPulse();
    bool ProgrammingPulseOn() const { return s_pulsing == this; }

    // Every way the program ends calls this first: a pulse that is on (the program ends inside its
    // wait) is switched off, so the adapter is left idle.
    static void SwitchOffActivePulse();

private:
    void sendSelectedRomId();

    BusAdapter& m_adapter;
    Clock& m_clock;
    std::function<bool()> m_singleDevice;
    void switchPulseOff();

    static inline Communication* s_pulsing = nullptr; // whose pulse is on, if any
};

} // namespace kv
