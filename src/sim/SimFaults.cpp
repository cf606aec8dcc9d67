#include "SimFaults.h"

namespace kv::sim {

void SimFaults::setRates(const FaultRates& rates) {
    m_rates = rates;
    m_random.seed(rates.seed);
}

bool SimFaults::happens(double rate) {
    if (rate <= 0)
        return false;
    // Compared on the raw 32-bit draw: the engine is fully defined, the library's distributions
    // are not, so the same seed gives the same faults with every compiler.
    return static_cast<double>(m_random()) < rate * 4294967296.0;
}

std::uint8_t SimFaults::transmitCrc(std::uint8_t crc) {
    if (!happens(m_rates.crcError))
        return crc;
    return static_cast<std::uint8_t>(crc ^ (1u << (m_random() % 8)));
}

bool SimFaults::dropPresence() {
    return happens(m_rates.noPresence);
}

bool SimFaults::failProgramming() {
    return happens(m_rates.programFail);
}

bool SimFaults::silenceAfterPresence() {
    return happens(m_rates.silentAfterPresence);
}

} // namespace kv::sim
