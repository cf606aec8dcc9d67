#pragma once

#include "MonitorState.h"

#include <optional>

namespace kv {

// The register counts in the meters' units. The meters and the data log plot both read the
// counters through these, so a plotted value is the value the meters showed.
struct MeterReading {
    float chargeMah = 0;      // CCR
    float dischargeMah = 0;   // DCR
    float chargeHours = 0;    // CTC
    float dischargeHours = 0; // DTC
    float temperatureC = 0;   // TEMP
};
MeterReading ReadMeters(const MonitorRegisters& registers);

// Takes a reading into the gauge: what it held becomes the previous reading. The first reading,
// and one after a counter was cleared or wrapped, has no step to measure a current over: it
// becomes its own previous reading. Returns whether charge time passed over the step, which is
// when the meters show a charge current rather than a discharge current.
bool AdvanceGauge(GaugeState& gauge, const MeterReading& reading, bool firstReading);

// The current over the gauge's last step as the current meter computes it: charged mAh over
// charge hours when charging, else discharged mAh over discharge hours; none when no such time
// passed (the meter keeps its text).
struct StepCurrent {
    float ma = 0; // a magnitude: a discharge current is shown negated
    bool discharging = false;
    // As the meter shows it: a discharge below zero.
    float shownMa() const { return discharging ? -ma : ma; }
};
std::optional<StepCurrent> CurrentOverStep(const GaugeState& gauge, bool charging);

// The remaining capacity meter: charge in less charge out, never below zero.
double RemainingMah(const GaugeState& gauge);

} // namespace kv
