#include "AuthBench.h"

#include "HexText.h"

using namespace authpage;

namespace {

QString keyText(const kv::sim::Kv5520Device::Key& key) {
    QString out;
    for (auto b : key)
        out += kv::Hex2(b);
    return out;
}

TEST(KeyPage, GeneratedKeyTransfersToTheAuthPageAndAuthenticates) {
    AuthBench b;
    b.click("Command16"); // Generate
    EXPECT_TRUE(b.prompt.texts().isEmpty());
    EXPECT_EQ(b.label("lblKeyStatus")->text(), QStringLiteral("128 bits of key programmed."));
    EXPECT_EQ(b.box("txtRandom", 0)->text().size(), 40);
    EXPECT_NE(b.box("txtRandom", 0)->text(), b.box("txtRandom", 1)->text());
    // The host's key is the one the chip made of the two messages.
    EXPECT_EQ(b.label("lblKey")->text(), keyText(b.chip().key()));

    b.click("Command19"); // Transfer Key
    EXPECT_EQ(b.box("txtKey")->text(), b.label("lblKey")->text());
    EXPECT_TRUE(b.label("lblKeyStatus")->text().isEmpty());

    b.click("cmdGenerateRandom");
    b.click("cmdWriteMessage");
    b.click("cmdAuth");
    EXPECT_TRUE(b.prompt.texts().isEmpty());
    EXPECT_EQ(b.label("lblAuthStatus")->text(), QStringLiteral("Authentication Successful"));
}

TEST(KeyPage, UpperHalfControlFailureKeepsTheLowerHalfAndThePreviousKey) {
    AuthBench b;
    b.label("lblKey")->setText(QStringLiteral("previous"));
    const auto before = b.chip().key();
    b.bus->spoilReadAfter({0x77, 0x00, 0x00, 0x80}, 0); // the chip's CRC of the PROGK1 control write
    b.click("Command16");
    EXPECT_EQ(b.prompt.texts(), QStringList{QStringLiteral("Incorrect data may have been programmed to Control.")});
    EXPECT_EQ(b.label("lblKeyStatus")->text(), QStringLiteral("Lower 64 bits of key programmed."));
    EXPECT_EQ(b.label("lblKey")->text(), QStringLiteral("previous"));
    EXPECT_NE(keyText(b.chip().key()).right(16), keyText(before).right(16));
}

TEST(KeyPage, StepButtonsProgramTheSameKeyAsGenerate) {
    AuthBench b;
    for (const char* step : {"Command20", "Command22", "Command21", "Command22", "Command17"})
        b.click(step);
    EXPECT_TRUE(b.prompt.texts().isEmpty());
    EXPECT_EQ(b.label("lblKey")->text(), keyText(b.chip().key()));
    EXPECT_FALSE(b.button("Command20")->isVisible());
}

} // namespace
