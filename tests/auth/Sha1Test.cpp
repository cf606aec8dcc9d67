#include "Sha1.h"
#include "AuthCommands.h"
#include "ScriptedPrompt.h"
#include "Sha1CalculatorWindow.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kv;

namespace {

QString hex(const std::vector<std::uint8_t>& bytes) {
    QString out;
    for (auto b : bytes)
        out += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return out;
}

TEST(Str2byte, ReadsEachPairByItsLeadingHexDigits) {
    const struct {
        const char* text;
        int count;
        const char* bytes;
    } cases[] = {
        {"", 3, "000000"},     {"abc", 2, "AB0C"}, // a lone last character is its own value
        {"1G2", 2, "0102"},                        // "1G" stops at G
        {"G1zz", 2, "0000"},                       // no leading digit
        {" 5", 1, "00"},                           // a blank is not a digit
        {"123456", 2, "1234"},                     // text past the count is ignored
        {"ffFF", 3, "FFFF00"},                     // either case; pairs past the end are 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hex(str2byte(QString::fromLatin1(c.text), c.count)), QString::fromLatin1(c.bytes));
    }
}

TEST(RandomByte, ScalesTo255WithHalvesToEven) {
    const std::pair<double, const char*> cases[] = {{0.0, "00"}, {0.5, "80"}, {0.25, "40"}, {0.99999, "FF"}};
    for (const auto& [r, text] : cases)
        EXPECT_EQ(RandomByteText(r), QString::fromLatin1(text)) << r;
}

TEST(DetermineKey, TakesTheLastEightOutputBytesOfEachMessageUpperHalfFirst) {
    // SHA-1 of 20 zero bytes is 6768033E216468247BD031A0A2D9876D79818F8F.
    EXPECT_EQ(DetermineKey(QString(), QString()), QStringLiteral("A2D9876D79818F8FA2D9876D79818F8F"));
    // Message 1 (lower half, last 16 digits) "abc" reads AB 0C and zeros.
    EXPECT_EQ(DetermineKey(QStringLiteral("abc"), QString()).right(16), QStringLiteral("764A447145ADE7C4"));
    // A short message keeps its first pair at address 0x13, for the chip as for the host.
    const MessageBytes m = MessageFromText(QStringLiteral("abc"));
    EXPECT_EQ(m[19], 0xAB);
    EXPECT_EQ(m[18], 0x0C);
    EXPECT_EQ(m[0], 0x00);
}

// The calculator window computes on the host alone.
class Sha1Window : public ::testing::Test {
protected:
    QString press(const char* key, const char* message, const char* button) {
        calc.findChild<QLineEdit*>(QStringLiteral("txtKey"))->setText(QString::fromLatin1(key));
        calc.findChild<QLineEdit*>(QStringLiteral("txtMsg"))->setText(QString::fromLatin1(message));
        calc.findChild<QPushButton*>(QLatin1StringView(button))->click();
        return calc.findChild<QLineEdit*>(QStringLiteral("txtDigest"))->text();
    }

    testkit::ScriptedPrompt prompt;
    Sha1CalculatorWindow calc{prompt};
};

TEST_F(Sha1Window, DigestsMatchKnownSha1Values) {
    const struct {
        const char* key;
        const char* message;
        const char* button;
        const char* digest;
    } cases[] = {
        {"", "", "cmdSHA1Msg", "6768033E216468247BD031A0A2D9876D79818F8F"},    // 20 zero bytes
        {"", "", "cmdSHA1KeyMsg", "8696CF0F4655636CC93C566C1BE2DAD311DA646C"}, // 36 zero bytes
        {"", "abc", "cmdSHA1Msg", "773BAFCD6738C1C08FDB8443764A447145ADE7C4"}, // AB 0C, 18 zeros
        {"", "ABC", "cmdSHA1Msg", "773BAFCD6738C1C08FDB8443764A447145ADE7C4"}, // case does not matter
        // Only the first 40 digits of the message count.
        {"", "00000000000000000000000000000000000000001234", "cmdSHA1Msg", "6768033E216468247BD031A0A2D9876D79818F8F"},
        // The two stages: SHA-1 of 36 zero bytes is H1; then SHA-1 of 16 zero bytes and H1.
        {"00000000000000000000000000000000", "", "cmdKVHMAC", "868D5493EBAD51F128E314AA4055F5EF54C62669"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.message);
        EXPECT_EQ(press(c.key, c.message, c.button), QString::fromLatin1(c.digest));
    }
    EXPECT_TRUE(prompt.texts().isEmpty());
}

TEST_F(Sha1Window, QuitEndsTheProgram) {
    int ended = 0;
    calc.setExitNow([&ended] { ++ended; });
    calc.findChild<QPushButton*>(QStringLiteral("cmdQuit"))->click();
    EXPECT_EQ(ended, 1);
}

} // namespace
