/*
 * Table tests for the hex and CRC helpers: each row pairs an input with the value expected back,
 * and the row's name or text is streamed into the failure message so a failing row names itself.
 * Crc8 is checked on known vectors, Hex2 on padding, ValidateHexByte on what it accepts, with 999
 * expected for every rejected text, and HexLeadingValue on how far it reads.
 */
#include "HexText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kv;

TEST(Crc8, KnownVectors) {
    const std::string check = "123456789";
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int crc;
    } rows[] = {
        {"the standard check string", {check.begin(), check.end()}, 0xA1},
        {"nothing", {}, 0x00},
        // Single bytes: entries of the byte-wise lookup table.
        {"00", {0x00}, 0x00},
        {"01", {0x01}, 0x5E},
        {"02", {0x02}, 0xBC},
        {"03", {0x03}, 0xE2},
        {"80", {0x80}, 0x8C},
        {"FF", {0xFF}, 0x35},
        // ROM IDs in bus order: family code and serial number, whose CRC is the eighth byte.
        {"ROM ID 02 1C B8 01 00 00 00", {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00}, 0xA2},
        {"ROM ID 09 67 45 23 01 00 00", {0x09, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00}, 0xE2},
        // A run followed by its own CRC folds to 0, which is how a receiver checks one.
        {"ROM ID with its CRC", {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2}, 0x00},
        {"command frame", {0xC3, 0x00, 0x00}, 0xB7},
        {"command frame with its CRC", {0xC3, 0x00, 0x00, 0xB7}, 0x00},
    };
    for (const auto& row : rows)
        EXPECT_EQ(int(Crc8(row.bytes)), row.crc) << row.name;
}

TEST(Hex2, PadsToTwoUpperCaseDigits) {
    // Hex2 pads to at least two digits but never cuts longer values, so 256 gives "100" and 4095
    // gives "FFF".
    const std::vector<std::pair<int, const char*>> rows = {{0, "00"},   {5, "05"},    {15, "0F"},   {171, "AB"},
                                                           {255, "FF"}, {256, "100"}, {4095, "FFF"}};
    for (const auto& [value, text] : rows)
        EXPECT_EQ(Hex2(value), QString::fromLatin1(text)) << value;
}

TEST(ValidateHexByte, AcceptsOnlyHexBytesOfAtMostThreeDigits) {
    // Up to three digits pass only while the value fits a byte: "0FF" gives 255, but "1FF" and
    // "100" give 999, as do spaces, signs and a 0x prefix.
    const std::vector<std::pair<const char*, int>> rows = {
        {"7", 7},     {"0a", 10},    {"FF", 255}, {"ff", 255},  {"0FF", 255}, {"0", 0},
        {"000", 0},   {"", 999},     {" 1", 999}, {"1 ", 999},  {"G1", 999},  {"1FF", 999},
        {"100", 999}, {"1234", 999}, {"-1", 999}, {"0x1", 999}, {"0G", 999},  {"+1", 999},
    };
    for (const auto& [text, value] : rows)
        EXPECT_EQ(ValidateHexByte(QString::fromLatin1(text)), value) << '"' << text << '"';
}

TEST(HexLeadingValue, ReadsLeadingHexDigitsOnly) {
    // Digits are read up to the first non-hex character, so "1G" gives 1 and " 7f" gives 0; a
    // value past 32 bits, as "123456789", stays at 0xFFFFFFFF.
    const std::vector<std::pair<const char*, std::uint32_t>> rows = {
        {"", 0},
        {"zz", 0},
        {"1G", 1},
        {"ab", 0xAB},
        {"AB", 0xAB},
        {"0E2", 0xE2},
        {" 7f", 0},
        {"12 34", 0x12},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"123456789", 0xFFFFFFFFu},
        {"XX", 0},
    };
    for (const auto& [text, value] : rows)
        EXPECT_EQ(HexLeadingValue(QString::fromLatin1(text)), value) << '"' << text << '"';
}
