#pragma once

#include <cstdint>

namespace kv {

// What an adapter's search accelerator did in one Search ROM pass, after the ROM command: for each
// of the 64 ROM bits (bit n - 1 for ROM bit n, in bus order) the two read slots and the write
// slot a pass takes. The adapter was given the direction for each bit where the two reads come
// out equal; it writes the bit the devices sent where they differ.
struct SearchTriplets {
    std::uint64_t written = 0;    // the bit written in each write slot
    std::uint64_t equalReads = 0; // both reads gave the same value: a discrepancy, or no device
};

} // namespace kv
