// The kit's own promises: a control a test asks for that is not there stops the test with its
// name instead of handing back null, a golden file reports the first line that differs, and a
// forwarding bus master's override sees every byte, blocks included.
#include "ForwardingBusMaster.h"
#include "Golden.h"
#include "Harness.h"
#include "PageRig.h"
#include "TestFiles.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace kv::testkit;

namespace {

// What a step of a test reported: the failure texts, and whether it stopped the test.
struct Reported {
    QStringList failures;
    bool stopped = false;
};

Reported run(const std::function<void()>& step) {
    Reported out;
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter intercept(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        try {
            step();
        } catch (const std::runtime_error&) {
            out.stopped = true;
        }
    }
    for (int i = 0; i < results.size(); ++i)
        out.failures << QString::fromStdString(results.GetTestPartResult(i).message());
    return out;
}

TEST(TestKit, AMissingOrMistypedControlStopsTheTestWithItsName) {
    Harness h;
    PageRig rig(std::vector<kv::RomId>{});
    QWidget page;
    (new QPushButton(&page))->setObjectName(QStringLiteral("cmdThere"));
    rig.show(page);

    const std::pair<const char*, std::function<void()>> steps[] = {
        {"cmdNoSuchButton", [&] { h.find(QStringLiteral("cmdNoSuchButton")); }},
        {"Command11", [&] { h.find<QLabel>(QStringLiteral("Command11")); }}, // a button, not a label
        {"mnuNoSuchItem", [&] { h.action(QStringLiteral("mnuNoSuchItem")); }},
        {"mnuNoSuchItem", [&] { h.trigger(QStringLiteral("mnuNoSuchItem")); }},
        {"txtNoSuchBox", [&] { h.type(QStringLiteral("txtNoSuchBox"), QStringLiteral("1")); }},
        {"cmdNoSuchButton", [&] { rig.click(QStringLiteral("cmdNoSuchButton")); }},
        {"cmdThere", [&] { rig.find<QLabel>(QStringLiteral("cmdThere")); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        const Reported r = run(step);
        EXPECT_TRUE(r.stopped);
        ASSERT_EQ(r.failures.size(), 1);
        EXPECT_TRUE(r.failures[0].contains(QLatin1StringView(name))) << r.failures[0].toStdString();
    }

    // The optional forms are for a test that checks a control is absent.
    const Reported quiet = run([&] {
        EXPECT_EQ(h.findOptional(QStringLiteral("cmdNoSuchButton")), nullptr);
        EXPECT_EQ(h.findOptional<QLabel>(QStringLiteral("Command11")), nullptr);
        EXPECT_EQ(h.findOptionalAction(QStringLiteral("mnuNoSuchItem")), nullptr);
        EXPECT_NE(h.findOptional<QPushButton>(QStringLiteral("Command11")), nullptr);
    });
    EXPECT_FALSE(quiet.stopped);
    EXPECT_TRUE(quiet.failures.isEmpty()) << quiet.failures.join(QLatin1Char('\n')).toStdString();
}

TEST(TestKit, GoldenFileReportsTheFirstDifferingLineAndIsRegeneratedOnRequest) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("golden.txt"));
    writeFile(path, "reset -> 1\nwrite CC\nread -> 55\n");
    const QStringList golden = {QStringLiteral("reset -> 1"), QStringLiteral("write CC"), QStringLiteral("read -> 55")};

    struct Case {
        QStringList lines;
        const char* failure; // empty: passes
    };
    const Case cases[] = {
        {golden, ""},
        {{QStringLiteral("reset -> 1"), QStringLiteral("write 33"), QStringLiteral("read -> 55")},
         "line 2 differs\n  golden: \"write CC\"\n  actual: \"write 33\""},
        {golden.mid(0, 2), "line 3 missing: \"read -> 55\""},
        {golden + QStringList{QStringLiteral("wait 0.07")}, "line 4 extra: \"wait 0.07\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        const Reported r = run([&] { ExpectMatchesGolden(c.lines, path); });
        if (*c.failure == 0) {
            EXPECT_TRUE(r.failures.isEmpty()) << r.failures.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(r.failures.size(), 1);
            EXPECT_TRUE(r.failures[0].contains(QLatin1StringView(c.failure))) << r.failures[0].toStdString();
        }
    }
    EXPECT_EQ(run([&] { ExpectMatchesGolden(golden, path + QStringLiteral(".none")); }).failures.size(), 1);

    const QStringList changed = {QStringLiteral("reset -> 0")};
    qputenv("KV_UPDATE_GOLDEN", "1");
    const Reported update = run([&] { ExpectMatchesGolden(changed, path); });
    qunsetenv("KV_UPDATE_GOLDEN");
    EXPECT_TRUE(update.failures.isEmpty());
    EXPECT_EQ(readFile(path), QByteArray("reset -> 0\n"));
    EXPECT_TRUE(run([&] { ExpectMatchesGolden(changed, path); }).failures.isEmpty());
}

// A bus master that reads blocks and searches on its own, as a serial adapter does, and whose
// single bytes read 0x10.
class BlockBus final : public kv::BusMaster {
public:
    bool reset() override { return true; }
    std::uint8_t readByte() override { return 0x10; }
    bool readBit() override { return true; }
    void writeByte(std::uint8_t) override {}
    void writeBit(bool) override {}
    void readBytes(std::span<std::uint8_t> bytes) override { std::fill(bytes.begin(), bytes.end(), 0xBB); }
    std::optional<kv::SearchTriplets> searchTriplets(std::uint64_t) override { return kv::SearchTriplets{}; }
    void setProgrammingPulse(bool) override { tell(QStringLiteral("pulse")); }
    QString description() const override { return QStringLiteral("Block bus"); }
    QString openNotice() const override { return QStringLiteral("opened"); }
};

// Flips the lowest bit of every byte read, and changes nothing else.
class FlippingBus final : public ForwardingBusMaster {
public:
    using ForwardingBusMaster::ForwardingBusMaster;
    std::uint8_t readByte() override { return inner().readByte() ^ 0x01; }
};

TEST(TestKit, ForwardingBusMasterPassesEverythingOnAndItsOverrideSeesBlocks) {
    FlippingBus bus(std::make_unique<BlockBus>());
    QStringList heard;
    bus.setNoticeListener([&heard](const QString& notice) { heard << notice; });

    std::uint8_t block[3] = {};
    bus.readBytes(block);
    EXPECT_EQ(std::vector<std::uint8_t>(std::begin(block), std::end(block)), std::vector<std::uint8_t>(3, 0x11));
    EXPECT_FALSE(bus.searchTriplets(0).has_value()); // a search must go through the bit steps
    EXPECT_TRUE(bus.reset());
    EXPECT_TRUE(bus.readBit());
    bus.setProgrammingPulse(true);
    EXPECT_EQ(heard, QStringList{QStringLiteral("pulse")});
    EXPECT_EQ(bus.description(), QStringLiteral("Block bus"));
    EXPECT_EQ(bus.openNotice(), QStringLiteral("opened"));
}

} // namespace
