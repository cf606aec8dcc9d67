/*
 * Checks IncrementSerialNumber on eight-byte ID images: bytes 1 to 6 count as one serial number
 * with byte 1 lowest, a carry moves upward, and going past all FF makes the function return false.
 */
#include "IdRomProgrammer.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

TEST(IdRomProgrammer, SerialNumberIncrementCarriesUpwardAndWrapsToZero) {
    struct Case {
        RomId before;
        RomId after;
        bool next;
    };
    // Bytes 0 and 7 stay put while counting; on the wrap, the serial bytes and byte 7 become 0 and
    // only byte 0 is kept.
    const Case cases[] = {
        {{0x09, 0x01, 0, 0, 0, 0, 0, 0x5A}, {0x09, 0x02, 0, 0, 0, 0, 0, 0x5A}, true},
        {{0x09, 0xFF, 0xFF, 0xFF, 0x00, 0, 0, 0x5A}, {0x09, 0x00, 0x00, 0x00, 0x01, 0, 0, 0x5A}, true},
        {{0x09, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5A}, {0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5A}, true},
        {{0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5A}, {0x09, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        RomId image = c.before;
        EXPECT_EQ(IncrementSerialNumber(image), c.next);
        EXPECT_EQ(image, c.after);
    }
}

} // namespace
