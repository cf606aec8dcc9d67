/*
 * Tests the AUTH page on the AuthBench rig, with one simulated chip behind a bus that can corrupt
 * one chosen read. The fixture puts the same key into the chip and into the key box and fills the
 * message boxes, then each test clicks page buttons and checks the prompts, the bus trace, the
 * labels and the state of the chip. Bus failures are injected with spoilReadAfter, which counts
 * reads after a given command byte (0x22 message write, 0xDD digest read), so each CRC or echo
 * check can be hit on its own.
 */
#include "AuthBench.h"

#include "HexText.h"

using namespace authpage;
using kv::sim::Kv5520Device;

namespace {

// Thirty-two hex characters, which keyFromText reads as 16 byte pairs.
const QString Key = QStringLiteral("00112233445566778899AABBCCDDEEFF");
// Address a holds the byte a, so the row reads 13 12 .. 00 from the left.
const QString Message = QStringLiteral("131211100F0E0D0C0B0A09080706050403020100");
// SHA-1(K || SHA-1(K || M)) with M from address 0x13 down, worked out apart from this program.
const QString Expected = QStringLiteral("B1BA495CCA4856894995A0C41390278D302E13A3");

// The chip key is set before the boxes are filled, so a run with the unchanged key box computes
// the digest with the same key on both sides.
class AuthPage : public ::testing::Test {
protected:
    AuthPage() {
        b.chip().setKey(keyFromText(Key));
        b.setMessage(Message);
        b.box("txtKey")->setText(Key);
    }
    AuthBench b;
};

// The chip keeps the fixture key, so its digest is Expected in both cases; only the host result
// changes with the key box, and it alone decides the status.
TEST_F(AuthPage, AuthRunComparesTheChipsDigestWithTheHostsResult) {
    const struct {
        const char* key;
        const char* status;
        QColor colour;
    } cases[] = {
        {"00112233445566778899AABBCCDDEEFF", "Authentication Successful", QColor(0, 192, 0)},
        {"00112233445566778899AABBCCDDEEFE", "Authentication Failed", QColor(255, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        b.box("txtKey")->setText(QString::fromLatin1(c.key));
        // The message is written again before each run, so the chip's digest is computed from
        // Message.
        b.click("cmdWriteMessage");
        b.click("cmdAuth");
        EXPECT_TRUE(b.prompt().texts().isEmpty()) << b.prompt().texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(b.digestText(), Expected);
        QString host;
        // Reading index 19 down to 0 puts the highest address first, the same order as digestText.
        for (int a = 19; a >= 0; --a)
            host += b.find<QLabel>(QStringLiteral("lblHostResult(%1)").arg(a))->text();
        EXPECT_EQ(host == Expected, QString::fromLatin1(c.status).endsWith(QStringLiteral("Successful")));
        QLabel* status = b.label("lblAuthStatus");
        EXPECT_TRUE(status->isVisible());
        EXPECT_EQ(status->text(), QString::fromLatin1(c.status));
        EXPECT_EQ(status->palette().color(QPalette::WindowText), c.colour);
    }
}

TEST_F(AuthPage, AuthRefusesAKeyThatIsNot32CharactersAndSendsNothing) {
    for (int length : {31, 33}) {
        SCOPED_TRACE(length);
        b.prompt().clear();
        b.trace().clear();
        // The maximum length is raised so that 33 characters can be typed into the box at all.
        b.box("txtKey")->setMaxLength(64);
        b.box("txtKey")->setText(QString(length, QLatin1Char('A')));
        b.click("cmdAuth");
        EXPECT_EQ(b.prompt().texts(), QStringList{QStringLiteral("Ensure that the Key is equivalent to 128 bits.")});
        // A refused key causes no bus traffic of any kind.
        EXPECT_TRUE(b.trace().lines().isEmpty());
    }
    // The host computation alone takes whatever text is there.
    b.click("Command18");
    EXPECT_FALSE(b.find<QLabel>(QStringLiteral("lblHostResult(0)"))->text().isEmpty());
}

TEST_F(AuthPage, AuthStopsSilentlyAfterTenPollsWithoutDone) {
    // The chip reports DONE only after ten reads, but the page polls ten times and stops, so the
    // steps are W01 followed by ten R.
    b.chip().setComputeReads(10);
    b.label("lblAuthStatus")->hide();
    b.click("cmdAuth");
    EXPECT_EQ(b.controlSteps(),
              QStringList({QStringLiteral("W01"), QStringLiteral("R"), QStringLiteral("R"), QStringLiteral("R"),
                           QStringLiteral("R"), QStringLiteral("R"), QStringLiteral("R"), QStringLiteral("R"),
                           QStringLiteral("R"), QStringLiteral("R"), QStringLiteral("R")}));
    EXPECT_TRUE(b.prompt().texts().isEmpty());
    // A silent stop leaves the status label hidden, and the Refresh button is enabled again.
    EXPECT_FALSE(b.label("lblAuthStatus")->isVisible());
    EXPECT_TRUE(b.button("cmdRefresh")->isEnabled());
    EXPECT_FALSE(b.button("chkDone")->isChecked());
}

TEST_F(AuthPage, DoneTurningOnDuringTheRunWritesZeroBeforeTheDigestIsRead) {
    b.chip().setComputeReads(2);
    b.click("cmdWriteMessage");
    // The message write is cleared from the trace, so only the steps of the run are compared.
    b.trace().clear();
    b.click("cmdAuth");
    // Two polls without DONE, the third finds it; DONE and then POR change and each writes 00.
    EXPECT_EQ(b.controlSteps(), QStringList({QStringLiteral("W01"), QStringLiteral("R"), QStringLiteral("R"),
                                             QStringLiteral("R"), QStringLiteral("W00"), QStringLiteral("W00")}));
    EXPECT_TRUE(b.button("chkDone")->isChecked());
    EXPECT_TRUE(b.button("chkPor")->isChecked());
    EXPECT_EQ(b.label("lblAuthStatus")->text(), QStringLiteral("Authentication Successful"));
}

TEST_F(AuthPage, DigestDataCrcFailureStillLeadsToTheComparison) {
    b.click("cmdWriteMessage");
    b.bus->spoilReadAfter(0xDD, 21); // the CRC after the 20 digest bytes
    b.click("cmdAuth");
    // The CRC error is reported, yet the digest bytes are shown and compared as read.
    EXPECT_EQ(b.prompt().texts(), QStringList{QStringLiteral("CRC did not match for Read Digest data.")});
    EXPECT_EQ(b.digestText(), Expected);
    EXPECT_EQ(b.label("lblAuthStatus")->text(), QStringLiteral("Authentication Successful"));
    EXPECT_TRUE(b.label("lblAuthStatus")->isVisible());
}

TEST_F(AuthPage, UnreadDigestIsNotComparedAsItStoodBefore) {
    b.click("cmdWriteMessage");
    // A first successful run leaves "Successful" on the label, so the second run shows whether a
    // digest that was not read is still compared.
    b.click("cmdAuth");
    ASSERT_EQ(b.label("lblAuthStatus")->text(), QStringLiteral("Authentication Successful"));
    b.bus->spoilReadAfter(0xDD, 0); // the CRC of the digest command
    b.click("cmdAuth");
    EXPECT_EQ(b.prompt().texts(),
              QStringList{QStringLiteral("CRC did not match for Read Digest Command and Address.")});
    // The status changes to Failed, so the digest left from the first run is not compared again.
    EXPECT_EQ(b.label("lblAuthStatus")->text(), QStringLiteral("Authentication Failed"));
}

TEST_F(AuthPage, RefreshUpdatesDoneAndItsWriteComesBeforePorIsUpdated) {
    // The chip starts with both DONE and POR set, so one refresh changes both indicators.
    b.chip().setControl(kv::protocol::kv5520::Done | kv::protocol::kv5520::Por);
    bool porWhenDoneActed = true;
    QStringList stepsWhenDoneActed;
    // Connected after the page's own action, so it runs once DONE's write is done.
    QObject::connect(b.button("chkDone"), &QAbstractButton::toggled, [&] {
        porWhenDoneActed = b.button("chkPor")->isChecked();
        stepsWhenDoneActed = b.controlSteps();
    });
    b.click("cmdRefresh");
    EXPECT_FALSE(porWhenDoneActed);
    EXPECT_EQ(stepsWhenDoneActed, QStringList({QStringLiteral("R"), QStringLiteral("W00")}));
    // The second W00 comes from POR, after DONE's.
    EXPECT_EQ(b.controlSteps(), QStringList({QStringLiteral("R"), QStringLiteral("W00"), QStringLiteral("W00")}));
    EXPECT_TRUE(b.button("chkDone")->isChecked());
    EXPECT_TRUE(b.button("chkPor")->isChecked());
    EXPECT_EQ(b.auth->LastControlByte, 0x06);

    // A click on an indicator writes 00 too, never its bit, and only toggles what it shows.
    b.trace().clear();
    // The indicator follows the click and unchecks itself, while the bus gets only a 00 write.
    b.click("chkDone");
    EXPECT_EQ(b.controlSteps(), QStringList{QStringLiteral("W00")});
    EXPECT_FALSE(b.button("chkDone")->isChecked());
}

TEST_F(AuthPage, ProgkButtonsDifferInTheirWaits) {
    // Multiple-device addressing, where PROGK0's short wait before Match ROM shows.
    const auto id = b.chip().romId();
    // Match addressing puts a Match ROM sequence before each command, so PROGK0's shorter waits
    // can be seen in the trace.
    b.auth->setAddressing([id] { return kv::Addressing::Match(id); });
    QStringList match = {QStringLiteral("write 55"), QStringLiteral("wait 0.07")};
    // ROM bytes go out from id[0] to id[7], each followed by a wait: k = 8 sends id[0] and k = 1
    // sends id[7].
    for (int k = 8; k >= 1; --k)
        match << QStringLiteral("write ") + kv::Hex2(id[8 - k]) << QStringLiteral("wait 0.07");
    match << QStringLiteral("wait 0.07"); // the settle wait before the command

    const struct {
        const char* button;
        const char* resetWait;
        const char* bit;
        QStringList beforePulse;
        // PROGK0 writes bit 40, waits an extra 0.002 and fills key text positions 8 onward; PROGK1
        // writes bit 80 after the longer reset wait and fills positions 0 onward.
        int keyOffset; // where the half lands in the key text order
    } cases[] = {
        {"cmdProgk0", "wait 0.0005", "write 40", {QStringLiteral("wait 0.002")}, 8},
        {"cmdProgk1", "wait 0.07", "write 80", {}, 0},
    };
    Kv5520Device::Message message{};
    // A nonzero byte at 0x13 gives keyHalf a message that is not all zero.
    message[0x13] = 0x5A;
    b.chip().setMessage(message);
    const auto half = Kv5520Device::keyHalf(message);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        b.trace().clear();
        b.click(c.button);
        QStringList expected = {QStringLiteral("reset"), QString::fromLatin1(c.resetWait)};
        // After command 77 come two 00 bytes, and the data byte is the fourth entry, the one
        // controlSteps reports as W40 or W80.
        expected << match << QStringLiteral("write 77") << QStringLiteral("write 00") << QStringLiteral("write 00")
                 << QString::fromLatin1(c.bit) << c.beforePulse << QStringLiteral("pulse on")
                 << QStringLiteral("wait 0.07") << QStringLiteral("pulse off");
        EXPECT_EQ(b.trace().commands(), expected);
        EXPECT_TRUE(std::equal(half.begin(), half.end(), b.chip().key().begin() + c.keyOffset));
    }
    EXPECT_TRUE(b.prompt().texts().isEmpty());
}

TEST_F(AuthPage, MessageWriteFailuresNameTheAddress) {
    const struct {
        // Reads alternate CRC and echo for each address, so an even count n hits the CRC of
        // address n/2 and an odd count hits its echo: 10 is the CRC of 0x05 and 39 is the echo of
        // 0x13.
        int readAfter22; // reads after the command: CRC and echo per address
        const char* message;
        bool dataButtonsBack;
    } cases[] = {
        {1, "Address 0x00 did not write correctly. Writing to addresses after 0x00 has been canceled.", true},
        {0, "Incorrect data may have been written to address 0x00.", false},
        {10, "Incorrect data may have been written to address 0x05.", false},
        {39, "Address 0x13 did not get written correctly. Programming at addresses after 0x13 has been canceled.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        for (const char* name : {"cmdWriteMemory", "cmdReadMemory", "cmdEepromWrite", "cmdReadEeprom"})
            b.button(name)->setEnabled(false);
        b.prompt().clear();
        b.bus->spoilReadAfter(0x22, c.readAfter22);
        b.click("cmdWriteMessage");
        EXPECT_EQ(b.prompt().texts(), QStringList{QString::fromLatin1(c.message)});
        for (const char* name : {"cmdWriteMemory", "cmdReadMemory", "cmdEepromWrite", "cmdReadEeprom"})
            EXPECT_EQ(b.button(name)->isEnabled(), c.dataButtonsBack) << name;
    }
}

TEST_F(AuthPage, MessageBoxesHoldOneByteAndSelectAllOnFocus) {
    QLineEdit* box = b.box("txtMessage", 7);
    EXPECT_EQ(box->maxLength(), 2);
    box->setText(QStringLiteral("AB"));
    b.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&b.window));
    box->setFocus();
    // A zero wait lets the event loop deliver the focus event, and the selection happens there.
    QTest::qWait(0);
    EXPECT_EQ(box->selectedText(), QStringLiteral("AB"));
}

} // namespace
