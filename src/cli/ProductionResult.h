#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kv {

// How a command on one chip ended, as the production log keeps it.
enum class ProductionResult {
    Programmed, // the chip took the change, verified
    Unchanged,  // the chip already held it: nothing was programmed
    Refused,    // a conflict or a serial number already taken: nothing was programmed
    Failed,     // the bus, the chip or a file failed
    Spoiled,    // the ID ROM was partly programmed: the serial number is gone with the chip
    Allocated,  // a serial number handed out, before its chip is programmed
    // Stored before the first programming pulse and replaced by the outcome at the end: a record
    // still "started" belongs to a run that was killed, lost its power or is still going.
    Started,
    // Stopped part way (the adapter stopped answering, a signal): the chip may hold part of the
    // change, and running the same command again finishes it.
    Interrupted,
};

// The word the log stores and the log command takes: "programmed", "unchanged", ...
QString ProductionResultWord(ProductionResult result);
// The result whose word this is (exactly, in lower case), or nothing.
std::optional<ProductionResult> ProductionResultFromWord(const QString& word);
// Every word, in the order of the enum.
QStringList ProductionResultWords();
// How a record stands: "interrupted" for a run that never completed its record (still started)
// or that stopped part way, else "completed".
QString ProductionRecordState(const QString& resultWord);

} // namespace kv
