#include "Kv5520Registers.h"
#include "BusScript.h"
#include "Kv5520Device.h"
#include "SimBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

using namespace kv::sim;
namespace reg = kv::protocol::kv5520;

namespace {

int word(const Kv5520Registers& r, int lowAddress) {
    return r.read(lowAddress) | (r.read(lowAddress + 1) << 8);
}

TEST(Kv5520Registers, CountersFollowThePackUntilItIsEmptyOrFull) {
    Kv5520Registers r;
    r.setPack({.capacityMah = 100, .chargeMah = 10, .currentMa = -360, .temperatureC = -1.5});
    r.advance(60);                                 // 6 mAh out in 60 s
    EXPECT_EQ(word(r, 0x010E), 120);               // DCR, 0.05 mAh counts
    EXPECT_EQ(word(r, 0x010C), 200);               // CCR: the charge at power-on counts as put in
    EXPECT_EQ(word(r, 0x0108), 60);                // DTC, seconds
    EXPECT_EQ(word(r, 0x0106), 0);                 // CTC
    EXPECT_EQ(std::int16_t(word(r, 0x0102)), -24); // TEMP, 1/16 degree
    r.advance(3600);                               // empty after 40 more seconds; then nothing flows
    EXPECT_EQ(word(r, 0x010E), 200);
    EXPECT_EQ(word(r, 0x0108), 100);
    EXPECT_DOUBLE_EQ(r.presentChargeMah(), 0);

    r.setPack({.capacityMah = 100, .chargeMah = 99, .currentMa = 360});
    r.advance(60); // full after 10 s
    EXPECT_EQ(word(r, 0x010C), 2000);
    EXPECT_EQ(word(r, 0x0106), 10);
}

TEST(Kv5520Registers, ClrBitsClearTheirCountersAndOnlyTwoRegistersTakeWrites) {
    Kv5520Registers r;
    r.advance(100);
    ASSERT_GT(word(r, 0x010E), 0);
    EXPECT_EQ(r.read(reg::ClrRegister), Kv5520Registers::PowerOnClr);
    EXPECT_TRUE(r.write(reg::ClrRegister, 0x01 | 0x08 | 0x20)); // DCR, DTC, STAT; POR written 0
    EXPECT_EQ(word(r, 0x010E), 0);
    EXPECT_EQ(word(r, 0x0108), 0);
    EXPECT_GT(word(r, 0x010C), 0);
    EXPECT_EQ(r.read(reg::ClrRegister), 0x20); // clear bits read back 0, POR only clears
    EXPECT_TRUE(r.write(reg::ClrRegister, 0xFF));
    EXPECT_EQ(r.read(reg::ClrRegister), 0x20);
    EXPECT_EQ(word(r, 0x010C), 0);

    EXPECT_TRUE(r.write(reg::ModeWoeRegister, 0x4E));
    EXPECT_EQ(r.read(reg::ModeWoeRegister), 0x4E);
    EXPECT_FALSE(r.write(0x010E, 0x12));
    EXPECT_EQ(r.read(0x0110), 0xFF);
}

TEST(Kv5520Registers, BenchKeysAreCheckedAndKept) {
    Kv5520Registers r;
    std::map<QString, QString> keys = {{QStringLiteral("Pack Current"), QStringLiteral("150")},
                                       {QStringLiteral("Seconds Per Read"), QStringLiteral("2")}};
    auto lookup = [&keys](const QString& key) -> std::optional<QString> {
        const auto it = keys.find(key);
        return it == keys.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    EXPECT_EQ(r.loadSettings(lookup), QString());
    EXPECT_EQ(r.pack().currentMa, 150);
    EXPECT_EQ(r.pack().secondsPerRead, 2);
    EXPECT_EQ(r.pack().capacityMah, 1650); // absent keys keep their value
    std::vector<SimSetting> out;
    r.appendSettings(out);
    EXPECT_EQ(out.size(), 6u);

    // Each key's range ends are taken; a step past either end, or a number that is none, is not.
    const std::vector<std::tuple<const char*, const char*, bool>> rows = {
        {"Pack Charge", "lots", false},          {"Pack Capacity", "-5", false},
        {"Pack Capacity", "1000000", true},      {"Pack Capacity", "1000000.5", false},
        {"Pack Capacity", "1e300", false},       {"Pack Charge", "1e300", false},
        {"Pack Current", "-1000000", true},      {"Pack Current", "-1e300", false},
        {"Self Discharge", "1e7", false},        {"Seconds Per Read", "0", true},
        {"Seconds Per Read", "inf", false},      {"Pack Temperature", "-2048", true},
        {"Pack Temperature", "2047.9375", true}, {"Pack Temperature", "2048", false},
        {"Pack Temperature", "nan", false},
    };
    for (const auto& [key, value, taken] : rows) {
        keys = {{QString::fromLatin1(key), QString::fromLatin1(value)}};
        EXPECT_EQ(r.loadSettings(lookup).isEmpty(), taken) << key << "=" << value;
    }
}

// Set in code a pack may hold anything; the registers still read what a chip's would.
TEST(Kv5520Registers, HugeValuesWrapOrClampWithoutLeavingTheirRange) {
    Kv5520Registers r;
    r.setPack({.capacityMah = 1e6, .chargeMah = 1e6, .temperatureC = 1e300});
    EXPECT_EQ(word(r, 0x010C), 20000000 % 65536); // CCR wraps at 16 bits
    EXPECT_EQ(word(r, 0x0102), 0x7FFF);           // TEMP at its top
    r.setPack({.capacityMah = 1e300, .chargeMah = 1e300, .temperatureC = -1e300});
    EXPECT_EQ(word(r, 0x0102), 0x8000);
    // 2e301 counts, a multiple of 65536 as a double is.
    EXPECT_EQ(word(r, 0x010C), 0);
    r.setPack({.temperatureC = std::nan("")});
    EXPECT_EQ(word(r, 0x0102), 0);
}

// The register commands over the bus, as the register view sends them.
TEST(Kv5520Registers, ReadAndWriteCommandsOnTheBus) {
    SimBench bench;
    bench.addDevice(std::make_unique<Kv5520Device>());
    auto* chip = bench.deviceAs<Kv5520Device>(0);
    chip->registers().setPack({.currentMa = -400, .secondsPerRead = 9});
    BusScript bus(bench);

    ASSERT_TRUE(bus.skipRom());
    const Bytes read = {reg::ReadRegisters, 0x02, 0x01};
    bus.send(read);
    EXPECT_EQ(bus.receive(), kv::Crc8(read));
    const Bytes data = bus.receive(reg::RegisterCount);
    EXPECT_EQ(bus.receive(), kv::Crc8(data));
    EXPECT_EQ(data[0x0108 - reg::FirstRegister], 9);  // one read moved time by 9 s
    EXPECT_EQ(data[0x010E - reg::FirstRegister], 20); // 1 mAh
    EXPECT_EQ(bus.receive(), 0xFF);                   // nothing after the CRC

    ASSERT_TRUE(bus.skipRom());
    const Bytes write = {reg::WriteRegister, 0x05, 0x01, 0x4C};
    bus.send(write);
    EXPECT_EQ(bus.receive(), kv::Crc8(write));
    EXPECT_EQ(bus.receive(), 0x4C);
    EXPECT_EQ(chip->registers().read(reg::ModeWoeRegister), 0x4C);

    // A register that takes no writes stays silent after the CRC, so the echo check fails.
    ASSERT_TRUE(bus.skipRom());
    const Bytes refused = {reg::WriteRegister, 0x0E, 0x01, 0x00};
    bus.send(refused);
    EXPECT_EQ(bus.receive(), kv::Crc8(refused));
    EXPECT_EQ(bus.receive(), 0xFF);
    EXPECT_EQ(chip->registers().read(0x010E), 20);
}

} // namespace
