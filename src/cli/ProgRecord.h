#pragma once

#include "ExitCodes.h"
#include "ProductionLog.h"
#include "ProgOptions.h"
#include "RomId.h"

#include <QString>

#include <memory>
#include <optional>

namespace kv::cli {

// The programmer's side of the production log: which log and station, the record each
// programming command appends, and the filter of the log command.

// The log --db names, else the default one; nullptr with a file error when it cannot be opened.
std::unique_ptr<ProductionLog> OpenProductionLog(const Options& options, Failure* failure);
// --station, else the host name.
QString StationName(const Options& options);

// The record a programming command builds up as it goes, completed when it ends.
struct PendingRecord {
    explicit PendingRecord(const QString& command) { record.command = command; }

    // What the command knows: the image's SHA-256, the serial number and family, a note in
    // reason, the ROM ID when it is not the chosen chip's.
    ProductionRecord record;
    // Set when the command tells (unchanged, spoiled); else the outcome tells.
    std::optional<ProductionResult> result;
    // The log's started record, once stored: the end completes it.
    std::optional<qint64> started;
};

// The record as the log takes it: the time now, the station, the adapter, the chosen chip's ROM
// ID unless the command gave one, the result (the command's, else programmed, interrupted,
// refused on a difference or failed), and the outcome's message ahead of the command's note.
ProductionRecord CompleteRecord(const PendingRecord& pending, const Failure& outcome, const QString& station,
                                const QString& adapter, const RomId& chip);
// Stores the started record of what the command knows so far, before its first programming
// pulse; a log that cannot take it fails the command with a file error, and then nothing may be
// programmed: a chip is never changed by a run the log has no record of.
Failure StartRecord(ProductionLog& log, PendingRecord& pending, const QString& station, const QString& adapter,
                    const RomId& chip);
// Completes the started record with record, or appends record when the command programmed
// nothing; a log that cannot take it fails the command with a file error.
Failure FinishRecord(ProductionLog& log, const PendingRecord& pending, const ProductionRecord& record);

// The log command's filter from --since, --rom, --serial and --result; nothing, with a usage
// error, when one cannot be used.
std::optional<ProductionLogFilter> ParseLogFilter(const Options& options, Failure* failure);

} // namespace kv::cli
