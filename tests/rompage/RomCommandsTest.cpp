#include "RomCommands.h"
#include "PageBench.h"

#include <algorithm>

using namespace kv;
using namespace rompage;

namespace {

const RomId SampleId = chipId(0x09, 0x0000'0123'4567); // shown as E2 00 00 01 23 45 67 09

TEST(RomCommands, SearchEntryPadNarrowsAsTheDeviceNumberWidens) {
    const std::pair<int, const char*> cases[] = {
        {0, "Device (0) =    E2 00 00 01 23 45 67 09 "},  {9, "Device (9) =    E2 00 00 01 23 45 67 09 "},
        {10, "Device (10) =  E2 00 00 01 23 45 67 09 "},  {99, "Device (99) =  E2 00 00 01 23 45 67 09 "},
        {100, "Device (100) = E2 00 00 01 23 45 67 09 "}, {999, "Device (999) = E2 00 00 01 23 45 67 09 "},
    };
    for (const auto& [i, text] : cases)
        EXPECT_EQ(SearchEntryText(i, SampleId), QString::fromLatin1(text)) << i;
}

TEST(RomId, TypedForSelectDeviceEachPairIsReadByItsLeadingHexDigits) {
    // Bus order: the last pair typed (the family code) is the first byte.
    const std::pair<const char*, RomId> cases[] = {
        {"E200000123456709", {0x09, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00, 0xE2}},
        {"e2a1B", {0, 0, 0, 0, 0, 0x0B, 0xA1, 0xE2}},     // either case; a lone last digit
        {"G11Z2", {0, 0, 0, 0, 0, 0x02, 0x01, 0x00}},     // pairs, not digits, are the units
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},                   // nothing typed
        {"0102030405060708FF", {8, 7, 6, 5, 4, 3, 2, 1}}, // beyond 16 characters is ignored
    };
    for (const auto& [digits, id] : cases)
        EXPECT_EQ(ParseRomId(QString::fromLatin1(digits), nullptr, RomIdCheck::LeadingDigits), id) << digits;
}

TEST(RomId, TextInEachLayoutAndStrictReadingBack) {
    EXPECT_EQ(RomIdText(SampleId), QStringLiteral("E2 00 00 01 23 45 67 09 "));
    EXPECT_EQ(RomIdText(SampleId, RomIdLayout::Spaced), QStringLiteral("E2 00 00 01 23 45 67 09"));
    EXPECT_EQ(RomIdText(SampleId, RomIdLayout::Digits), QStringLiteral("E200000123456709"));
    for (const RomIdLayout layout : {RomIdLayout::Window, RomIdLayout::Spaced, RomIdLayout::Digits})
        EXPECT_EQ(ParseRomId(RomIdText(SampleId, layout), nullptr), SampleId);

    struct Row {
        const char* text;
        RomIdCheck check;
        bool read;
    };
    const Row rows[] = {
        {"e2:00-00 01 23 45 67 09", RomIdCheck::Crc, true}, // either case, ":" "-" and blanks between
        {"E300000123456709", RomIdCheck::Crc, false},       // the CRC byte does not hold
        {"E300000123456709", RomIdCheck::DigitsOnly, true}, // unless only the digits count
        {"E2000001234567", RomIdCheck::DigitsOnly, false},  // 14 digits
        {"E2000001234567G9", RomIdCheck::DigitsOnly, false},
    };
    for (const Row& row : rows) {
        QString error;
        EXPECT_EQ(ParseRomId(QString::fromLatin1(row.text), &error, row.check).has_value(), row.read) << row.text;
        EXPECT_EQ(error.isEmpty(), row.read) << row.text;
    }
}

TEST(RomCommands, PassAfterTheLastDeviceOnlyResetsAndClearsTheCounters) {
    // With a chip the pass restarts the enumeration; on an empty bus it changes nothing.
    for (const bool chip : {true, false}) {
        SCOPED_TRACE(chip);
        testkit::PageRig b(chip ? std::vector<RomId>{SampleId} : std::vector<RomId>{});
        SearchState search{true, 5, SampleId};
        const auto end = SearchRom(b.comm(), search);
        EXPECT_EQ(end, chip ? SearchPassEnd::Restarted : SearchPassEnd::NoPresence);
        EXPECT_EQ(b.trace().lines(), QStringList{chip ? QStringLiteral("reset -> 1") : QStringLiteral("reset -> 0")});
        EXPECT_EQ(search.doneSearch, !chip);
        EXPECT_EQ(search.lastDiscrepancy, chip ? 0 : 5);
        EXPECT_EQ(search.foundRomId, SampleId);
    }
}

TEST(RomCommands, PassesFindEveryChipOnceInSearchOrder) {
    // First bits in bus order 0 0 / 0 1 / 1: the second pass keeps the first pass's 0 at bit 1
    // and turns at bit 2, the third turns at bit 1. The random bench branches everywhere.
    const std::vector<RomId> benches[] = {
        {SampleId},
        {chipId(0x01, 7), chipId(0x00, 7), chipId(0x02, 7)},
        randomChips(40, 11),
    };
    for (const auto& chips : benches) {
        SCOPED_TRACE(chips.size());
        testkit::PageRig b(chips);
        SearchState search;
        std::vector<RomId> listed;
        while (!search.doneSearch && listed.size() <= chips.size()) {
            ASSERT_EQ(SearchRom(b.comm(), search), SearchPassEnd::Complete);
            listed.push_back(search.foundRomId);
        }
        std::vector<RomId> expected = chips;
        std::sort(expected.begin(), expected.end(),
                  [](const RomId& x, const RomId& y) { return searchOrderKey(x) < searchOrderKey(y); });
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(search.lastDiscrepancy, 0);
        // Every pass is a reset, F0 and 64 slots of two reads and a write; nothing else.
        EXPECT_EQ(b.trace().lines().size(), qsizetype(chips.size()) * (2 + 64 * 3));
    }
}

} // namespace
