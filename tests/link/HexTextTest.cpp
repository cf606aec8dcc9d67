#include "HexText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kv;

TEST(Crc8, KnownVectors) {
    const std::string check = "123456789";
    EXPECT_EQ(Crc8(check), 0xA1);
    EXPECT_EQ(Crc8(std::vector<std::uint8_t>{0xC3, 0x00, 0x00}), 0xB7);
    // The ROM ID used in the documentation: seven bytes in bus order, then their CRC.
    EXPECT_EQ(Crc8(std::vector<std::uint8_t>{0x09, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00}), 0xE2);
    // Appending the CRC to its bytes folds to 0.
    EXPECT_EQ(Crc8Step(0xB7, Crc8(std::vector<std::uint8_t>{0xC3, 0x00, 0x00})), 0);
}

TEST(Crc8, StepEqualsShiftAndXorForm) {
    for (int crc = 0; crc < 256; ++crc)
        for (int data = 0; data < 256; data += 17) {
            std::uint8_t c = static_cast<std::uint8_t>(crc), d = static_cast<std::uint8_t>(data);
            for (int i = 0; i < 8; ++i) {
                const bool fb = (c ^ d) & 1;
                c = static_cast<std::uint8_t>((c >> 1) ^ (fb ? 0x8C : 0));
                d >>= 1;
            }
            ASSERT_EQ(Crc8Step(static_cast<std::uint8_t>(data), static_cast<std::uint8_t>(crc)), c);
        }
}

TEST(Hex2, PadsToTwoUpperCaseDigits) {
    const std::vector<std::pair<int, const char*>> rows = {{0, "00"},   {5, "05"},    {15, "0F"},   {171, "AB"},
                                                           {255, "FF"}, {256, "100"}, {4095, "FFF"}};
    for (const auto& [value, text] : rows)
        EXPECT_EQ(Hex2(value), QString::fromLatin1(text)) << value;
}

TEST(ValidateHexByte, AcceptsOnlyHexBytesOfAtMostThreeDigits) {
    const std::vector<std::pair<const char*, int>> rows = {
        {"7", 7},     {"0a", 10},    {"FF", 255}, {"ff", 255},  {"0FF", 255}, {"0", 0},
        {"000", 0},   {"", 999},     {" 1", 999}, {"1 ", 999},  {"G1", 999},  {"1FF", 999},
        {"100", 999}, {"1234", 999}, {"-1", 999}, {"0x1", 999}, {"0G", 999},  {"+1", 999},
    };
    for (const auto& [text, value] : rows)
        EXPECT_EQ(ValidateHexByte(QString::fromLatin1(text)), value) << '"' << text << '"';
}

TEST(HexLeadingValue, ReadsLeadingHexDigitsOnly) {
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
