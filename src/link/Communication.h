#pragma once

#include "Addressing.h"
#include "BusMaster.h"
#include "SearchTriplets.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kv {

class Clock;

// What TestOrigin found on the bus.
struct OriginTest {
    bool partOrigin = false; // the chip's PROFILE byte reads as inhibited
    bool icPresent = false;  // a chip answered the reset
};

// The single-wire bus state and primitives over the bus master in use, one instance for the process.
// The primitives check nothing and retry nothing: every check (presence, CRC-8) belongs to the
// operation that calls them. All waits go through the injected clock.
class Communication {
public:
    // The settle wait between bus steps.
    static constexpr double SettleWait = 0.07;
    // The lead-in of ProgramPulse.
    static constexpr double PulseLeadIn = 0.002;

    Communication(BusMaster& bus, Clock& clock);
    ~Communication();
    Communication(const Communication&) = delete;
    Communication& operator=(const Communication&) = delete;

    // Bus state, as the last step left it.
    std::int16_t PresenceStatus = 0; // 1 when the last BusReset saw a presence pulse
    std::int16_t LastReadByte = 0;   // the byte of the last BusReadByte
    std::int16_t ProfileResult = 0;  // 0x55 when the last ReadProfile read 0x55, else 0

    // The bus steps go to this bus master from now on.
    void attach(BusMaster& bus) { m_bus = &bus; }
    BusMaster& bus() { return *m_bus; }
    Clock& clock() { return m_clock; }

    void WaitSeconds(double seconds);

    void BusReset();
    void BusWriteByte(int value);
    // Also kept in LastReadByte.
    std::int16_t BusReadByte();
    // One bit slot each.
    int BusReadBit();
    void BusWriteBit(int bit);
    // Byte slots back to back, with no wait between them: the same bus steps as a BusWriteByte or
    // BusReadByte for each byte, which the adapter may carry out as one block. The last byte read
    // is kept in LastReadByte.
    void BusWriteBytes(std::span<const std::uint8_t> bytes);
    void BusReadBytes(std::span<std::uint8_t> bytes);
    // Byte slots back to back as one block (BusMaster::exchangeBytes): a byte FF reads, any other
    // byte is written. The last byte read is kept in LastReadByte.
    void BusExchangeBytes(std::span<const std::uint8_t> out, std::span<std::uint8_t> in);
    // A reset and then those slots as one block (BusMaster::resetAndExchange), with no wait
    // between them; PresenceStatus as BusReset leaves it, also returned.
    bool BusResetAndExchange(std::span<const std::uint8_t> out, std::span<std::uint8_t> in);
    // A Search ROM pass's 64 bit triplets by the adapter's search accelerator; nothing when the
    // adapter has none (see BusMaster::searchTriplets).
    std::optional<SearchTriplets> BusSearchTriplets(std::uint64_t directions);

    void SkipRom();
    // Match ROM, a settle wait after each byte; the ROM ID goes out in bus order.
    void MatchRom(const RomId& id);
    void ResetAndSkipRom();
    // The reset, then Match ROM's nine bytes as one block.
    void ResetAndMatchRom(const RomId& id);
    // Reset, then Skip ROM or Match ROM as the addressing says.
    void CommInit(const Addressing& addressing);
    OriginTest TestOrigin(const Addressing& addressing);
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
    void switchPulseOff();
    // LastReadByte from the last read slot of a block, if it had one.
    void keepLastRead(std::span<const std::uint8_t> out, std::span<const std::uint8_t> in);

    BusMaster* m_bus;
    Clock& m_clock;

    // Process-wide because every way the program ends (a signal, closing the window) must reach
    // the pulse that is on, whoever holds the bus.
    static inline Communication* s_pulsing = nullptr;
};

} // namespace kv
