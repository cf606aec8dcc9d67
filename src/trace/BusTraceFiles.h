#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace kv {

class BusStepRecorder;
struct BusStep;

// The bus trace as a text file: a heading line per run of one operation's steps (its name and
// chip), then one line per step, tab-separated: operation, milliseconds since it began (3
// decimals; none for a step outside an operation), the step, its meaning. UTF-8, LF line ends.
QByteArray BusTraceText(const BusStepRecorder& recorder, const std::vector<const BusStep*>& steps);

// The same as CSV (RFC 4180: CR LF line ends, a field with a comma, quote or line end quoted,
// quotes doubled): the header "operation,chip,time_ms,step,meaning", then one record per step.
QByteArray BusTraceCsv(const BusStepRecorder& recorder, const std::vector<const BusStep*>& steps);

// One CSV field, quoted when it must be.
QString CsvField(const QString& text);

} // namespace kv
