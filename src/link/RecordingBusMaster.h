#pragma once

#include "ObservedBusMaster.h"

namespace kv {

class BusTrace;

// Passes every bus step on to another bus master and keeps one trace line for it ("reset -> 1",
// "write 55", "read -> B7", "read bit -> 1", "write bit 0", "search triplets ...", "pulse on").
class RecordingBusMaster final : public ObservedBusMaster {
public:
    RecordingBusMaster(BusMaster& inner, BusTrace& trace) : ObservedBusMaster(inner), m_trace(trace) {}

private:
    void observe(BusStep step) override;

    BusTrace& m_trace;
};

} // namespace kv
