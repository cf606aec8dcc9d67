#pragma once

namespace kv::timing {

// Regular speed on the single-wire bus, in microseconds, as the chip times it. The line-driver
// emulator paces the bus by these figures, and a waveform of a trace is drawn from them.

// The master holds the line low for the reset, then lets it go and listens for the presence pulse.
inline constexpr int ResetLow = 512;
inline constexpr int ResetHigh = 584;
inline constexpr int ResetTime = ResetLow + ResetHigh;
// A chip answers the reset by pulling the line low a little after it is let go.
inline constexpr int PresenceWait = 30;
inline constexpr int PresenceLow = 120;

// A slot starts with the master pulling the line low. For a 1 (or a read) it lets go after
// WriteOneLowBase plus the adapter's write-1 low code, samples SampleOffsetBase plus its
// sample-offset code later, and the slot ends SlotTail after the sample.
inline constexpr int WriteOneLowBase = 8;
inline constexpr int SampleOffsetBase = 3;
inline constexpr int SlotTail = 49;
// For a 0 the master holds the line low WriteZeroLow, then lets it recover for the sample offset.
inline constexpr int WriteZeroLow = 57;
// A chip answering 0 in a read slot holds the line low past the sample point, this long in all.
inline constexpr int ReadZeroLow = 30;

// The codes the serial adapter sets (write-1 low and sample offset).
inline constexpr int AdapterWriteOneLowCode = 2;
inline constexpr int AdapterSampleOffsetCode = 5;

// One slot's low time and its whole length with the given codes.
struct SlotShape {
    int low = 0;    // how long the line is low from the slot's start
    int length = 0; // the whole slot
};

constexpr int WriteOneLow(int writeOneLowCode = AdapterWriteOneLowCode) {
    return WriteOneLowBase + writeOneLowCode;
}
constexpr int SampleOffset(int sampleOffsetCode = AdapterSampleOffsetCode) {
    return SampleOffsetBase + sampleOffsetCode;
}
constexpr int OneSlotLength(int writeOneLowCode = AdapterWriteOneLowCode,
                            int sampleOffsetCode = AdapterSampleOffsetCode) {
    return WriteOneLow(writeOneLowCode) + SampleOffset(sampleOffsetCode) + SlotTail;
}
constexpr int ZeroSlotLength(int sampleOffsetCode = AdapterSampleOffsetCode) {
    return WriteZeroLow + SampleOffset(sampleOffsetCode); // the recovery is the sample offset
}

// A written bit's slot, and a read slot that came back as the given bit.
constexpr SlotShape WriteSlot(bool one) {
    return one ? SlotShape{WriteOneLow(), OneSlotLength()} : SlotShape{WriteZeroLow, ZeroSlotLength()};
}
constexpr SlotShape ReadSlot(bool one) {
    return SlotShape{one ? WriteOneLow() : ReadZeroLow, OneSlotLength()};
}

} // namespace kv::timing
