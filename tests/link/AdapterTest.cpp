#include "AdapterHost.h"
#include "FakeBusMaster.h"

#include <QStringList>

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
        QStringList listed; // what freeAdapters offers, in order
        const char* opened; // what OpenFirstFreeDevice opens, "" for nothing
    };
    const std::vector<Row> rows = {
        {{}, true, {"Simulated bench"}, "Simulated bench"},
        {{}, false, {}, ""},
        {{"Serial /dev/ttyUSB0"}, true, {"Serial /dev/ttyUSB0", "Simulated bench"}, "Serial /dev/ttyUSB0"},
        {{"Serial /dev/ttyUSB0", "Serial /dev/ttyUSB1"},
         false,
         {"Serial /dev/ttyUSB0", "Serial /dev/ttyUSB1"},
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

        QStringList names;
        for (const AdapterEntry& e : host.freeAdapters())
            names << e.name;
        EXPECT_EQ(names, row.listed);

        const bool opened = host.OpenFirstFreeDevice();
        EXPECT_EQ(opened, *row.opened != 0);
        EXPECT_EQ(host.description(), opened ? QString::fromLatin1(row.opened) : QStringLiteral("No adapter"));
    }
}

TEST(AdapterHost, TheBusIsEmptyUntilAnAdapterOpensThenItIsTheOpenedMaster) {
    AdapterRegistry registry;
    FakeBusMaster* fake = nullptr;
    registry.addAdapter({QStringLiteral("Bench, left"), AdapterKind::Hardware, [&] {
                             auto m = std::make_unique<FakeBusMaster>();
                             fake = m.get();
                             return m;
                         }});
    AdapterHost host(registry);
    // Closed: a pulled-up line.
    EXPECT_FALSE(host.bus().reset());
    EXPECT_EQ(host.bus().readByte(), 0xFF);
    EXPECT_TRUE(host.bus().readBit());
    EXPECT_EQ(host.master(), nullptr);

    BusMaster* told = nullptr;
    host.setOpenedListener([&told](BusMaster& bus) { told = &bus; });
    ASSERT_TRUE(host.OpenFirstFreeDevice());
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(told, fake);
    EXPECT_EQ(&host.bus(), fake);

    // An entry that opens nothing leaves the open adapter in place.
    EXPECT_FALSE(
        host.open({QStringLiteral("Gone"), AdapterKind::Hardware, [] { return std::unique_ptr<BusMaster>(); }}));
    EXPECT_EQ(&host.bus(), fake);
}
