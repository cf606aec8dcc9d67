/*
 * Turns data log samples into plot points by passing each sample's registers through the meters'
 * own functions. The constructor decides once, from the logged columns, which quantities get
 * points; add then appends one point per held quantity and steps a private gauge. Samples must
 * therefore be added in log order, so the current is measured over the steps the log really took.
 */
#include "LogQuantities.h"

#include "MeterUnits.h"

namespace kv {

namespace {

// The register choices, in DataLog::RegisterName order.
enum Register { DCR, CCR, SCR, DTC, CTC, ModeWoe, CLR, TEMP };

} // namespace

LogQuantities::LogQuantities(const std::array<bool, DataLog::RegisterChoices>& logged) {
    m_chargePair = logged[CCR] && logged[CTC];
    m_dischargePair = logged[DCR] && logged[DTC];
    m_held[Charged] = logged[CCR];
    m_held[Discharged] = logged[DCR];
    m_held[Remaining] = logged[CCR] && logged[DCR];
    // A counter with its own timer is enough for a current, so either pair will do.
    m_held[Current] = m_chargePair || m_dischargePair;
    m_held[Temperature] = logged[TEMP];
}

void LogQuantities::add(const DataLogSample& sample) {
    const double x = static_cast<double>(sample.elapsedSeconds);
    const MeterReading reading = ReadMeters(sample.registers);
    if (m_held[Charged])
        m_points[Charged].append(QPointF(x, reading.chargeMah));
    if (m_held[Discharged])
        m_points[Discharged].append(QPointF(x, reading.dischargeMah));
    if (m_held[Remaining]) {
        // RemainingMah reads only ChargeMah and DischargeMah, so a fresh gauge holding just those
        // two gives the meter's value.
        GaugeState counted;
        counted.ChargeMah = reading.chargeMah;
        counted.DischargeMah = reading.dischargeMah;
        m_points[Remaining].append(QPointF(x, RemainingMah(counted)));
    }
    if (m_held[Temperature])
        m_points[Temperature].append(QPointF(x, reading.temperatureC));

    // A pair the log holds only half of stands still, so the meters' step never measures a
    // current over it.
    MonitorRegisters counters = sample.registers;
    if (!m_chargePair)
        counters.CCR = counters.CTC = 0;
    if (!m_dischargePair)
        counters.DCR = counters.DTC = 0;
    // The gauge steps on every sample, even when no current is plotted. With only the discharge
    // pair held, the charge timer stays 0, so every step counts as discharging.
    const bool charging = AdvanceGauge(m_gauge, ReadMeters(counters), m_first);
    m_first = false;
    if (m_held[Current])
        if (const std::optional<StepCurrent> current = CurrentOverStep(m_gauge, charging))
            m_points[Current].append(QPointF(x, current->shownMa()));
}

} // namespace kv
