#include "BusWaveform.h"

namespace kv {

QByteArray BusWaveformVcd(const std::vector<BusStep>& steps) {
    (void)steps;
    return {}; // drawn in the next change
}

} // namespace kv
