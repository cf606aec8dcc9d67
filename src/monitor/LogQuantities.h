#pragma once

#include "DataLog.h"
#include "DataLogReader.h"
#include "MonitorState.h"

#include <QList>
#include <QPointF>

#include <array>

namespace kv {

// What a data log plots, against its elapsed seconds, in the meters' units and computed by the
// meters' own code (MeterUnits): the charge put in and taken out and the remaining capacity
// (mAh), the current (mA, a discharge below zero) and the temperature (degrees Celsius). A
// quantity whose registers the log does not hold has no points at all.
class LogQuantities {
public:
    enum Quantity { Charged, Discharged, Remaining, Current, Temperature, QuantityCount };

    explicit LogQuantities(const std::array<bool, DataLog::RegisterChoices>& logged);

    // Whether the log holds the registers q is computed from: CCR for the charge put in, DCR
    // for the charge taken out, both for the remaining capacity, a charge counter with its timer
    // for the current, TEMP for the temperature.
    bool held(Quantity q) const { return m_held[q]; }
    // Adds the sample's points. The current needs a step: the first sample, and one after a
    // counter went back (cleared or wrapped), gives none, nor does a step without time on the
    // timer of a held pair.
    void add(const DataLogSample& sample);
    const QList<QPointF>& points(Quantity q) const { return m_points[q]; }

private:
    std::array<bool, QuantityCount> m_held{};
    bool m_chargePair = false;    // CCR and CTC
    bool m_dischargePair = false; // DCR and DTC
    GaugeState m_gauge;
    bool m_first = true;
    std::array<QList<QPointF>, QuantityCount> m_points;
};

} // namespace kv
