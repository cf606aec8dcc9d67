// A block of written and read slots goes to the bus master in one call, apart from written FF
// bytes, which a slot-by-slot bus master could take for reads.
#include "BusBlock.h"
#include "Clock.h"
#include "Communication.h"
#include "HexText.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <deque>

using namespace kv;

namespace {

// Logs each call with the bytes it carried; a read slot answers the next scripted byte.
class CallLog final : public BusMaster {
public:
    QStringList calls;
    std::deque<std::uint8_t> answers;

    bool reset() override { return calls << QStringLiteral("reset"), true; }
    std::uint8_t readByte() override { return calls << QStringLiteral("readByte"), next(); }
    bool readBit() override { return true; }
    void writeByte(std::uint8_t b) override { calls << QStringLiteral("writeByte ") + Hex2(b); }
    void writeBit(bool) override {}
    void writeBytes(std::span<const std::uint8_t> bytes) override {
        calls << QStringLiteral("writeBytes") + text(bytes);
    }
    void exchangeBytes(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override {
        calls << QStringLiteral("exchangeBytes") + text(out);
        fill(out, in);
    }
    bool resetAndExchange(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override {
        calls << QStringLiteral("resetAndExchange") + text(out);
        fill(out, in);
        return true;
    }
    void setProgrammingPulse(bool) override {}
    QString description() const override { return QStringLiteral("call log"); }

private:
    std::uint8_t next() {
        const std::uint8_t b = answers.empty() ? 0xFF : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return b;
    }
    void fill(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
        for (std::size_t i = 0; i < out.size(); ++i)
            in[i] = out[i] == 0xFF ? next() : out[i];
    }
    static QString text(std::span<const std::uint8_t> bytes) {
        QString s;
        for (std::uint8_t b : bytes)
            s += QLatin1Char(' ') + Hex2(b);
        return s;
    }
};

class NoWait final : public Clock {
public:
    void WaitSeconds(double) override {}
};

} // namespace

TEST(BusBlock, GoesOutAsOneCallUnlessItWritesFF) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> written; // between the command and the two reads
        QStringList calls;
    };
    const Case cases[] = {
        {"no written FF", {0x12, 0x34}, {QStringLiteral("resetAndExchange 55 0F 12 34 FF FF")}},
        {"written FF apart",
         {0x12, 0xFF, 0xFF, 0x34},
         {QStringLiteral("resetAndExchange 55 0F 12"), QStringLiteral("writeBytes FF FF"),
          QStringLiteral("exchangeBytes 34 FF FF")}},
        {"ending on written FF",
         {0x12, 0xFF},
         {QStringLiteral("resetAndExchange 55 0F 12"), QStringLiteral("writeBytes FF"),
          QStringLiteral("exchangeBytes FF FF")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallLog bus;
        bus.answers = {0xA1, 0xB2};
        NoWait clock;
        Communication comm(bus, clock);
        BusBlock block;
        block.write(std::array<std::uint8_t, 2>{0x55, 0x0F});
        block.write(c.written);
        const std::size_t first = block.read(2);
        EXPECT_TRUE(block.sendAfterReset(comm));
        EXPECT_EQ(bus.calls, c.calls);
        EXPECT_EQ(block.answer(first), 0xA1);
        EXPECT_EQ(block.answer(first + 1), 0xB2);
        EXPECT_EQ(block.answer(2 + c.written.size() - 1), c.written.back()) << "a written byte comes back as sent";
        EXPECT_EQ(comm.LastReadByte, 0xB2);
        EXPECT_TRUE(block.anythingRead());
    }
}

TEST(BusBlock, ReadsOfFFAloneAreNothingRead) {
    CallLog bus;
    NoWait clock;
    Communication comm(bus, clock);
    BusBlock block;
    block.write(0xFF); // a written FF is no answer from anyone
    block.read(3);
    block.send(comm);
    EXPECT_EQ(bus.calls, (QStringList{QStringLiteral("writeBytes FF"), QStringLiteral("exchangeBytes FF FF FF")}));
    EXPECT_FALSE(block.anythingRead());
}
