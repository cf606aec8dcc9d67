/*
 * Converts raw counter values into the meters' units and keeps the two-reading gauge from which
 * the current and remaining capacity meters are computed. ReadMeters scales the counts.
 * AdvanceGauge must take each new reading before CurrentOverStep runs, since CurrentOverStep reads
 * only the difference between the gauge's current and previous values.
 */
#include "MeterUnits.h"

#include "ChipProtocol.h"

namespace kv {

namespace reg = protocol::kv5520;

MeterReading ReadMeters(const MonitorRegisters& registers) {
    MeterReading reading;
    reading.chargeMah = static_cast<float>(registers.CCR * reg::ChargeCountMah);
    reading.dischargeMah = static_cast<float>(registers.DCR * reg::ChargeCountMah);
    reading.chargeHours = static_cast<float>(registers.CTC * reg::TimerCountSeconds / 3600.0);
    reading.dischargeHours = static_cast<float>(registers.DTC * reg::TimerCountSeconds / 3600.0);
    reading.temperatureC = static_cast<float>(registers.TEMP * reg::TemperatureCountC);
    return reading;
}

bool AdvanceGauge(GaugeState& gauge, const MeterReading& reading, bool firstReading) {
    // A counter lower than the one the gauge holds was cleared or wrapped. The reading then
    // becomes its own previous reading, so every difference over this step is zero.
    const bool restart = firstReading || reading.chargeMah < gauge.ChargeMah ||
                         reading.dischargeMah < gauge.DischargeMah || reading.chargeHours < gauge.ChargeHours ||
                         reading.dischargeHours < gauge.DischargeHours;
    gauge.PrevChargeMah = restart ? reading.chargeMah : gauge.ChargeMah;
    gauge.PrevDischargeMah = restart ? reading.dischargeMah : gauge.DischargeMah;
    gauge.PrevChargeHours = restart ? reading.chargeHours : gauge.ChargeHours;
    gauge.PrevDischargeHours = restart ? reading.dischargeHours : gauge.DischargeHours;
    gauge.ChargeMah = reading.chargeMah;
    gauge.DischargeMah = reading.dischargeMah;
    gauge.ChargeHours = reading.chargeHours;
    gauge.DischargeHours = reading.dischargeHours;
    gauge.TemperatureC = reading.temperatureC;
    // For example, charge hours going from 1.0 to 1.5 returns true; after a restart the difference
    // is 0, so the result is false.
    return gauge.ChargeHours - gauge.PrevChargeHours > 0;
}

std::optional<StepCurrent> CurrentOverStep(const GaugeState& gauge, bool charging) {
    if (charging) {
        // For example, 100 to 110 mAh over 1.0 to 1.5 hours gives 10 / 0.5 = 20 mA.
        const float hours = gauge.ChargeHours - gauge.PrevChargeHours;
        if (hours > 0)
            return StepCurrent{(gauge.ChargeMah - gauge.PrevChargeMah) / hours, false};
    } else {
        const float hours = gauge.DischargeHours - gauge.PrevDischargeHours;
        if (hours > 0)
            return StepCurrent{(gauge.DischargeMah - gauge.PrevDischargeMah) / hours, true};
    }
    return std::nullopt;
}

double RemainingMah(const GaugeState& gauge) {
    const double remaining = gauge.ChargeMah - gauge.DischargeMah;
    // For example, 50 mAh in and 80 mAh out gives 0, not -30.
    return remaining < 0 ? 0 : remaining;
}

} // namespace kv
