#include "AuthBench.h"

#include "AuthCommands.h"
#include "HexText.h"

using namespace authpage;

namespace {

const QString NotProgrammed = QStringLiteral("Key not programmed correctly.");

QString keyText(const kv::sim::Kv5520Device::Key& key) {
    QString out;
    for (auto b : key)
        out += kv::Hex2(b);
    return out;
}

QStringList steps(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names)
        out << QLatin1StringView(n);
    return out;
}

TEST(KeyPage, GeneratedKeyTransfersToTheAuthPageAndAuthenticates) {
    AuthBench b;
    b.click("Command16"); // Generate
    EXPECT_TRUE(b.prompt().texts().isEmpty());
    EXPECT_EQ(b.label("lblKeyStatus")->text(), QStringLiteral("128 bits of key programmed."));
    EXPECT_EQ(b.box("txtRandom", 0)->text().size(), 40);
    EXPECT_NE(b.box("txtRandom", 0)->text(), b.box("txtRandom", 1)->text());
    // The host's key is the one the chip made of the two messages.
    EXPECT_EQ(b.label("lblKey")->text(), keyText(b.chip().key()));
    // The check that one chip answers (a Search ROM pass), both halves, then one AUTH run (DONE
    // on the second poll) and the digest read, on a challenge that is neither key message.
    EXPECT_EQ(b.transactions(), steps({"F0", "M", "W40", "P", "M", "W80", "P", "M", "W01", "R", "R", "D"}));
    for (int h = 0; h < 2; ++h)
        EXPECT_NE(b.chip().message(), kv::MessageFromText(b.box("txtRandom", h)->text()));

    b.click("Command19"); // Transfer Key
    EXPECT_EQ(b.box("txtKey")->text(), b.label("lblKey")->text());
    EXPECT_TRUE(b.label("lblKeyStatus")->text().isEmpty());

    b.click("cmdGenerateRandom");
    b.click("cmdWriteMessage");
    b.click("cmdAuth");
    EXPECT_TRUE(b.prompt().texts().isEmpty());
    EXPECT_EQ(b.label("lblAuthStatus")->text(), QStringLiteral("Authentication Successful"));
}

TEST(KeyPage, UpperHalfControlFailureKeepsTheLowerHalfAndThePreviousKey) {
    AuthBench b;
    b.label("lblKey")->setText(QStringLiteral("previous"));
    const auto before = b.chip().key();
    b.bus->spoilReadAfter({0x77, 0x00, 0x00, 0x80}, 0); // the chip's CRC of the PROGK1 control write
    b.click("Command16");
    EXPECT_EQ(b.prompt().texts(), QStringList{QStringLiteral("Incorrect data may have been programmed to Control.")});
    EXPECT_EQ(b.label("lblKeyStatus")->text(), QStringLiteral("Lower 64 bits of key programmed."));
    EXPECT_EQ(b.label("lblKey")->text(), QStringLiteral("previous"));
    EXPECT_NE(keyText(b.chip().key()).right(16), keyText(before).right(16));
}

TEST(KeyPage, StepButtonsProgramTheSameKeyAsGenerateAndVerifyAfterTheUpperPulse) {
    AuthBench b;
    for (const char* step : {"Command20", "Command22", "Command21", "Command22"})
        b.click(step);
    EXPECT_TRUE(b.prompt().texts().isEmpty());
    EXPECT_EQ(b.label("lblKeyStatus")->text(), QStringLiteral("128 bits of key programmed."));
    EXPECT_EQ(b.label("lblKey")->text(), keyText(b.chip().key()));
    // Each half starts with the one-chip check; the lower half's pulse is bare, the upper half's
    // is followed by the check of the key.
    EXPECT_EQ(b.transactions(), steps({"F0", "M", "W40", "P", "F0", "M", "W80", "P", "M", "W01", "R", "R", "D"}));
    EXPECT_FALSE(b.button("Command20")->isVisible());

    // A further pulse has no half before it: only the pulse.
    b.trace().clear();
    b.click("Command22");
    EXPECT_EQ(b.transactions(), steps({"P"}));
    EXPECT_TRUE(b.prompt().texts().isEmpty());
}

// Programming pulses that do not take: the command CRCs all match, only the check can tell.
TEST(KeyPage, KeyThatDidNotTakeIsReportedAndNotShown) {
    const struct {
        const char* name;
        std::initializer_list<const char*> clicks;
    } cases[] = {
        {"Generate", {"Command16"}},
        {"step buttons", {"Command20", "Command22", "Command21", "Command22"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AuthBench b;
        b.bench().setFaultRates({.programFail = 1});
        b.label("lblKey")->setText(QStringLiteral("previous"));
        const auto before = b.chip().key();
        for (const char* name : c.clicks)
            b.click(name);
        EXPECT_EQ(b.chip().key(), before);
        EXPECT_EQ(b.prompt().texts(), QStringList{NotProgrammed});
        EXPECT_EQ(b.label("lblKeyStatus")->text(), QStringLiteral("Key not programmed."));
        EXPECT_EQ(b.label("lblKey")->text(), QStringLiteral("previous"));
    }
}

// A key the chip does hold, but whose check did not finish, is not claimed either: nobody saw it
// work. One message, none of the check's own steps.
TEST(KeyPage, CheckThatCannotFinishReportsOnce) {
    using Spoil = std::vector<std::uint8_t>;
    const struct {
        const char* name;
        Spoil after;
        int read;
        int computeReads;
        bool verified;
    } cases[] = {
        {"challenge CRC", {0x77, 0x00, 0x00, 0x80}, 1, 1, false}, // after the PROGK1 command's CRC
        {"challenge echo", {0x77, 0x00, 0x00, 0x80}, 2, 1, false},
        {"AUTH control CRC", {0x77, 0x00, 0x00, 0x01}, 0, 1, false},
        {"DONE never seen", {}, 0, 10, false},
        {"digest command CRC", {0xCC, 0xDD, 0x00, 0x00}, 0, 1, false},
        {"digest data CRC", {0xCC, 0xDD, 0x00, 0x00}, 21, 1, false},
        // The read that would have shown DONE fails its CRC; the next poll sees it.
        {"one poll's CRC", {0xCC, 0x88, 0x00, 0x00}, 5, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AuthBench b;
        b.chip().setComputeReads(c.computeReads);
        if (!c.after.empty())
            b.bus->spoilReadAfter(c.after, c.read);
        b.label("lblKey")->setText(QStringLiteral("previous"));
        b.click("Command16");
        const QString key = kv::DetermineKey(b.box("txtRandom", 0)->text(), b.box("txtRandom", 1)->text());
        ASSERT_EQ(keyText(b.chip().key()), key); // programmed, only the check went wrong
        if (c.verified) {
            EXPECT_TRUE(b.prompt().texts().isEmpty());
            EXPECT_EQ(b.label("lblKeyStatus")->text(), QStringLiteral("128 bits of key programmed."));
            EXPECT_EQ(b.label("lblKey")->text(), key);
        } else {
            EXPECT_EQ(b.prompt().texts(), QStringList{NotProgrammed});
            EXPECT_EQ(b.label("lblKeyStatus")->text(), QStringLiteral("Key not programmed."));
            EXPECT_EQ(b.label("lblKey")->text(), QStringLiteral("previous"));
        }
    }
}

} // namespace
