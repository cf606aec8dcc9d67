#include "MeterUnits.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

MonitorRegisters counters(std::int32_t ccr, std::int32_t ctc, std::int32_t dcr, std::int32_t dtc,
                          std::int32_t temp = 0) {
    MonitorRegisters r;
    r.CCR = ccr;
    r.CTC = ctc;
    r.DCR = dcr;
    r.DTC = dtc;
    r.TEMP = temp;
    return r;
}

} // namespace

TEST(MeterUnits, CountsBecomeMilliampHoursHoursAndDegrees) {
    const struct {
        MonitorRegisters registers;
        MeterReading expected;
    } cases[] = {
        {counters(0, 0, 0, 0), {0, 0, 0, 0, 0}},
        {counters(33000, 3600, 66, 30, 400), {1650, 3.3f, 1, 30 / 3600.0f, 25}},
        // TEMP is signed sixteenths; its ends.
        {counters(0, 0, 0, 0, -12), {0, 0, 0, 0, -0.75f}},
        {counters(0, 0, 0, 0, 0x7FFF), {0, 0, 0, 0, 2047.9375f}},
        {counters(0, 0, 0, 0, -0x8000), {0, 0, 0, 0, -2048}},
        // The counters' full 16 bits.
        {counters(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), {3276.75f, 3276.75f, 65535 / 3600.0f, 65535 / 3600.0f, 0}},
    };
    for (const auto& c : cases) {
        const MeterReading r = ReadMeters(c.registers);
        SCOPED_TRACE(testing::Message() << "CCR " << c.registers.CCR << " TEMP " << c.registers.TEMP);
        EXPECT_FLOAT_EQ(r.chargeMah, c.expected.chargeMah);
        EXPECT_FLOAT_EQ(r.dischargeMah, c.expected.dischargeMah);
        EXPECT_FLOAT_EQ(r.chargeHours, c.expected.chargeHours);
        EXPECT_FLOAT_EQ(r.dischargeHours, c.expected.dischargeHours);
        EXPECT_FLOAT_EQ(r.temperatureC, c.expected.temperatureC);
    }
}

// Two readings in a row, as the meters take them: the current over the step between them.
TEST(MeterUnits, CurrentOverAStepBetweenTwoReadings) {
    const struct {
        const char* name;
        MonitorRegisters before, after;
        std::optional<float> shownMa; // none: the current meter keeps its text
    } cases[] = {
        // 10 mAh in 180 s of charge time.
        {"charging", counters(100, 1000, 5, 50), counters(300, 1180, 5, 50), 200},
        // 2 mAh out in 18 s of discharge time, shown below zero.
        {"discharging", counters(0, 0, 100, 100), counters(0, 0, 140, 118), -400},
        {"no time on either timer", counters(100, 10, 100, 10), counters(120, 10, 140, 10), std::nullopt},
        // Both timers ran: charge time decides, as it does for the meters.
        {"both timers ran", counters(0, 0, 0, 0), counters(20, 36, 40, 36), 100},
        // Charge time with no charge counted: a current of zero, not none.
        {"charge time, no charge", counters(100, 0, 0, 0), counters(100, 36, 0, 0), 0},
        // A counter that went back was cleared or wrapped: no step to measure over.
        {"a counter cleared", counters(500, 100, 0, 0), counters(20, 136, 0, 0), std::nullopt},
        {"a timer cleared", counters(500, 100, 0, 0), counters(600, 10, 0, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        GaugeState gauge;
        EXPECT_FALSE(AdvanceGauge(gauge, ReadMeters(c.before), true)) << c.name; // the first reading: no step
        const bool charging = AdvanceGauge(gauge, ReadMeters(c.after), false);
        const std::optional<StepCurrent> current = CurrentOverStep(gauge, charging);
        ASSERT_EQ(current.has_value(), c.shownMa.has_value()) << c.name;
        if (current) {
            EXPECT_NEAR(current->shownMa(), *c.shownMa, 0.01) << c.name;
            EXPECT_EQ(current->discharging, *c.shownMa < 0) << c.name;
        }
    }
}

TEST(MeterUnits, RemainingCapacityIsChargeLessDischargeNeverBelowZero) {
    const struct {
        float charged, discharged;
        double remaining;
    } cases[] = {{1650, 3.3f, 1646.7}, {100, 300, 0}, {0, 0, 0}, {12.5f, 12.5f, 0}};
    for (const auto& c : cases) {
        GaugeState gauge;
        gauge.ChargeMah = c.charged;
        gauge.DischargeMah = c.discharged;
        EXPECT_NEAR(RemainingMah(gauge), c.remaining, 1e-3) << c.charged << " - " << c.discharged;
    }
}
