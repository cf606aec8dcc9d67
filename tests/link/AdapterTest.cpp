#include "AdapterHost.h"
#include "FakeBusMaster.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

AdapterEntry entry(const char* name, AdapterKind kind) {
    return {QString::fromLatin1(name), kind, [n = QString::fromLatin1(name)] {
                auto m = std::make_unique<FakeBusMaster>();
                m->name = n;
                return m;
            }};
}

} // namespace

TEST(AdapterChoice, HardwareFirstThenSimulatedUnlessTakenOff) {
    struct Row {
        std::vector<const char*> hardware;
        bool simulatedOn;
        const char* listed; // what ListFreeAdapters names
        const char* opened; // what OpenFirstFreeDevice opens, "" for nothing
    };
    const std::vector<Row> rows = {
        {{}, true, "Simulated bench", "Simulated bench"},
        {{}, false, "", ""},
        {{"Serial /dev/ttyUSB0"}, true, "Serial /dev/ttyUSB0,Simulated bench", "Serial /dev/ttyUSB0"},
        {{"Serial /dev/ttyUSB0", "Serial /dev/ttyUSB1"},
         false,
         "Serial /dev/ttyUSB0,Serial /dev/ttyUSB1",
         "Serial /dev/ttyUSB0"},
    };
    for (const Row& row : rows) {
        AdapterRegistry registry;
        registry.addAdapter(entry("Simulated bench", AdapterKind::Simulated));
        registry.addScanner([&row] {
            std::vector<AdapterEntry> found;
            for (const char* n : row.hardware)
                found.push_back(entry(n, AdapterKind::Hardware));
            return found;
        });
        registry.setSimulatedEnabled(row.simulatedOn);
        AdapterHost host(registry);

        std::int32_t count = -1;
        QString names;
        host.ListFreeAdapters(1, count, names);
        EXPECT_EQ(names, QString::fromLatin1(row.listed));
        EXPECT_EQ(count, names.isEmpty() ? 0 : names.count(QLatin1Char(',')) + 1);

        const bool opened = host.OpenFirstFreeDevice();
        EXPECT_EQ(opened, *row.opened != 0);
        EXPECT_EQ(host.AdapterDescription(), opened ? QString::fromLatin1(row.opened) : QStringLiteral("No adapter"));
    }
}

TEST(AdapterHost, OpensByListedNameAndDispatchesSingleWireOperations) {
    AdapterRegistry registry;
    FakeBusMaster* fake = nullptr;
    registry.addAdapter({QStringLiteral("Bench, left"), AdapterKind::Hardware, [&] {
                             auto m = std::make_unique<FakeBusMaster>();
                             fake = m.get();
                             return m;
                         }});
    AdapterHost host(registry);
    // A comma inside a name would split the list; the host lists and opens it without one.
    EXPECT_NE(host.OpenAdapter(QStringLiteral("Bench, left")), 0);
    ASSERT_EQ(host.OpenAdapter(QStringLiteral("Bench; left")), 0);
    ASSERT_NE(fake, nullptr);

    fake->answers = {0x3C, 0x01, 0x00};
    std::int16_t v = 0;
    host.AdapterRead(8, BusAdapter::OpReset, v);
    EXPECT_EQ(v, 1);
    host.AdapterRead(8, BusAdapter::OpByte, v);
    EXPECT_EQ(v, 0x3C);
    host.AdapterRead(8, BusAdapter::OpBit, v);
    EXPECT_EQ(v, 128);
    host.AdapterRead(8, BusAdapter::OpBit, v);
    EXPECT_EQ(v, 0);
    host.AdapterWrite(8, BusAdapter::OpByte, 0xCC);
    host.AdapterWrite(3, BusAdapter::OpByte, 0x11); // another bus mode: not ours
    EXPECT_EQ(fake->written, std::vector<std::uint8_t>{0xCC});
    fake->presence = false;
    host.AdapterRead(8, BusAdapter::OpReset, v);
    EXPECT_EQ(v, 0);
}
