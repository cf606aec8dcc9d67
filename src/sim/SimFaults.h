#pragma once

#include <cstdint>
#include <random>

namespace kv::sim {

// How often the simulated bus misbehaves, each a probability from 0 to 1. The seed makes a run
// repeat exactly.
struct FaultRates {
    std::uint32_t seed = 1;
    double crcError = 0;
    double noPresence = 0;
    double programFail = 0;
    double silentAfterPresence = 0;

    bool operator==(const FaultRates&) const = default;
};

// The random source behind the injected faults. A rate of 0 never draws, so switching one fault
// on does not change the sequence another one sees unless both are on.
class SimFaults {
public:
    SimFaults() = default;

    void setRates(const FaultRates& rates);
    const FaultRates& rates() const { return m_rates; }

    // The CRC byte as it goes out on the bus: sometimes with one bit flipped.
    std::uint8_t transmitCrc(std::uint8_t crc);
    // True when a reset should go unanswered although the devices did reset.
    bool dropPresence();
    // True when an armed programming pulse should leave the chip unchanged.
    bool failProgramming();
    // True when a chip should give its presence pulse at a reset, then ignore the bus until the
    // next one (drawn for each chip at each reset).
    bool silenceAfterPresence();

private:
    bool happens(double rate);

    FaultRates m_rates;
    std::mt19937 m_random{m_rates.seed};
};

} // namespace kv::sim
