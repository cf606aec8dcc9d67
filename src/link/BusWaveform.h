#pragma once

#include "BusStepRecorder.h"

#include <QByteArray>

#include <vector>

namespace kv {

// The bus line the steps stand for, as a VCD file for logic-analyser software: the signal "line"
// (1 idle, 0 pulled low) and the signal "pulse" (1 while the programming pulse is on), laid out
// step after step with the regular-speed timing of BusTiming.h; a settle wait is idle line for its
// length.
QByteArray BusWaveformVcd(const std::vector<BusStep>& steps);

} // namespace kv
