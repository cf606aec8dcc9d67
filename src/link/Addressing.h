#pragma once

#include "RomId.h"

namespace kv {

// How a device operation addresses its chip after the reset: Skip ROM (every chip on the bus, the
// single-device mode) or Match ROM with one chip's ROM ID. The caller decides; the bus sequences
// only follow it.
class Addressing {
public:
    enum class Mode { SkipRom, MatchRom };
    Mode mode = Mode::SkipRom;
    RomId romId{}; // bus order; used with MatchRom

    static Addressing Skip() { return {}; }
    static Addressing Match(const RomId& id) { return {Mode::MatchRom, id}; }
    bool singleDevice() const { return mode == Mode::SkipRom; }
    bool operator==(const Addressing&) const = default;
};

} // namespace kv
