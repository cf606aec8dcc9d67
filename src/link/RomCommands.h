#pragma once

#include "RomId.h"

#include <QString>

#include <array>
#include <cstdint>

namespace kv {

class Communication;

// How one Search ROM pass ended.
enum class SearchPassEnd {
    NoPresence, // no presence pulse at the reset; nothing changed
    Restarted,  // the enumeration was done: counters cleared, nothing sent after the reset
    NoDevice,   // both bits of a slot read 1: no device took part
    Complete,   // all 64 bits: foundRomId holds one device's ROM ID
};

// The enumeration, carried from one Search ROM pass to the next; a new search starts from the
// default state.
struct SearchState {
    bool doneSearch = false; // the last pass found the last device
    int lastDiscrepancy = 0; // the bit (1..64) where the last pass took 0 at a discrepancy
    RomId foundRomId{};      // the last pass's ROM ID; one that found no device may have stored
                             // the bytes it completed
};

// One Search ROM pass, from and into the state: bit by bit, or through the adapter's search
// accelerator when it offers one, with the same outcome; only, where the accelerator's reply
// could also mean that no device was left, its ROM ID counts only when its CRC-8 holds.
SearchPassEnd SearchRom(Communication& comm, SearchState& state);

// How many chips answer one Search ROM pass made from a fresh start.
enum class ChipsAnswering {
    None,    // no presence pulse
    One,     // the pass found a ROM ID without meeting a discrepancy
    Several, // at some bit the chips differed
    Unclear, // a presence pulse, but no chip went through the pass
};
// Skip ROM reaches every chip on the bus; this tells whether that is one chip.
ChipsAnswering ChipsOnBus(Communication& comm);

// Read ROM on the one device on the bus. Gives the eight bytes as they are shown (see RomIdText)
// and whether the eighth byte is the CRC-8 of the first seven.
bool ReadRomIdText(Communication& comm, QString& text);

// Search ID's line for device i (0 for the first found). The pad narrows as the number widens.
QString SearchEntryText(int i, const RomId& id);

} // namespace kv
