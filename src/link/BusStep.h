#pragma once

#include <QString>

#include <cstdint>

namespace kv {

// One step the tool took on the bus, as the recorder keeps it.
struct BusStep {
    enum class Kind : std::uint8_t {
        Reset,      // presence: a chip answered
        WriteByte,  // value
        ReadByte,   // value
        WriteBit,   // value 0 or 1
        ReadBit,    // value 0 or 1
        SearchPass, // the adapter's 64 search triplets: directions, written, equalReads
        PulseOn,    // the programming pulse switched on
        PulseOff,   // switched off; seconds: since it was switched on
        Wait,       // a wait of seconds; value 1 while the programming pulse is on
    };
    Kind kind = Kind::Reset;
    bool presence = false;
    std::uint8_t value = 0;
    std::uint64_t directions = 0;
    std::uint64_t written = 0;
    std::uint64_t equalReads = 0;
    double seconds = 0;
    double time = 0;             // seconds on the recorder's clock when the step began
    std::uint64_t operation = 0; // the BusOperation it belongs to (0: none)
    QString meaning;             // what the tool knows the step means, "" when nothing
};

// What the step did, without its meaning: "reset: presence", "write 55", "read -> B7",
// "write bit 1", "read bit 0", "search pass", "pulse on", "pulse off after 70.0 ms",
// "settle wait 70.0 ms".
QString StepText(const BusStep& step);
// The step with its meaning on one line, as the programmer's --verbose prints it:
// "write CC  | Skip ROM"; the step alone when it has none.
QString StepWithMeaning(const BusStep& step);

} // namespace kv
