/*
 * Builds the production log records of programming commands, and parses the log command's filter.
 * A command opens the log with OpenProductionLog and names its station with StationName.
 * StartRecord stores a started record before programming and keeps the log's id for it in the
 * PendingRecord. CompleteRecord then fills in the time, result and reason from the outcome.
 * FinishRecord either completes that started record or appends a new one when none was started.
 * ParseLogFilter turns the options into a ProductionLogFilter and reports the first unusable
 * option as a usage error.
 */
#include "ProgRecord.h"

#include "ChipSession.h"
#include "ProgValues.h"

#include <QSysInfo>

namespace kv::cli {

namespace {

// A date (today, yesterday, 2026-12-13) is a day here: from its local midnight, which the log,
// kept in UTC, is asked for. A time without an offset is UTC.
std::optional<QDateTime> ParseSince(const QString& text) {
    // day stays invalid unless a word or a ten-character date parses, so every other text falls
    // through to the date-time reading below.
    QDate day;
    if (text.compare(QLatin1String("today"), Qt::CaseInsensitive) == 0)
        day = QDate::currentDate();
    else if (text.compare(QLatin1String("yesterday"), Qt::CaseInsensitive) == 0)
        day = QDate::currentDate().addDays(-1);
    else if (text.size() == 10) // a date alone: Qt would read the date of a time too
        day = QDate::fromString(text, Qt::ISODate);
    // The day begins at local midnight, which is converted to UTC because the log's times are UTC.
    if (day.isValid())
        return day.startOfDay().toUTC();
    QDateTime since = QDateTime::fromString(text, Qt::ISODate);
    if (!since.isValid())
        return std::nullopt;
    // A time Qt read as local, whose text holds no '+', keeps its clock reading but is taken as
    // UTC instead of being shifted from local time.
    if (since.timeSpec() == Qt::LocalTime && !text.contains(QLatin1Char('+')))
        since.setTimeSpec(Qt::UTC);
    return since.toUTC();
}

} // namespace

// failure is written only when opening fails, so it must point somewhere whenever that can happen.
std::unique_ptr<ProductionLog> OpenProductionLog(const Options& options, Failure* failure) {
    const QString where = LogLocation(options.db);
    QString error;
    auto log = ProductionLog::open(where, &error);
    if (!log)
        *failure = {ExitFileError, QStringLiteral("the production log cannot be opened: %1").arg(error)};
    return log;
}

QString StationName(const Options& options) {
    // An empty --station falls back to the host name; a given one is decoded as system text.
    return options.station.empty() ? QSysInfo::machineHostName() : TextArgument(options.station);
}

ProductionRecord CompleteRecord(const PendingRecord& pending, const Failure& outcome, const QString& station,
                                const QString& adapter, const RomId& chip) {
    // Works on a copy, so pending is left as it was.
    ProductionRecord record = pending.record;
    record.time = QDateTime::currentDateTimeUtc();
    record.station = station;
    record.adapter = adapter;
    // A ROM ID the command gave is kept; only an empty one takes the chosen chip's, in the digits
    // layout.
    if (record.romId.isEmpty())
        record.romId = RomIdText(chip, RomIdLayout::Digits);
    // The command's own result wins. Otherwise no failure gives Programmed, interruption is tested
    // before the exit code, ExitDiffers gives Refused and any other failure gives Failed. For
    // example, an outcome with code ExitDiffers that was not interrupted becomes Refused.
    const ProductionResult result = pending.result.value_or(!outcome              ? ProductionResult::Programmed
                                                            : outcome.interrupted ? ProductionResult::Interrupted
                                                            : outcome.code == ExitDiffers ? ProductionResult::Refused
                                                                                          : ProductionResult::Failed);
    record.result = ProductionResultWord(result);
    // Only a failed outcome adds its message. A note "spoiled" with the message "write failed"
    // becomes "write failed; spoiled".
    if (outcome)
        record.reason =
            record.reason.isEmpty() ? outcome.message : outcome.message + QStringLiteral("; ") + record.reason;
    return record;
}

Failure StartRecord(ProductionLog& log, PendingRecord& pending, const QString& station, const QString& adapter,
                    const RomId& chip) {
    // Unlike CompleteRecord, this sets no time or result; the started record holds only what is
    // known before programming.
    ProductionRecord record = pending.record;
    record.station = station;
    record.adapter = adapter;
    if (record.romId.isEmpty())
        record.romId = RomIdText(chip, RomIdLayout::Digits);
    QString error;
    // The id kept here is what later makes FinishRecord complete this record instead of appending
    // a second one.
    pending.started = log.start(record, &error);
    if (!pending.started)
        return {ExitFileError,
                QStringLiteral("the production log did not take the started record of this %1: %2; nothing was "
                               "programmed")
                    .arg(record.command, error)};
    return Failure::none();
}

Failure FinishRecord(ProductionLog& log, const PendingRecord& pending, const ProductionRecord& record) {
    QString error;
    // With a started id, that record is completed; without one, as for a command that programmed
    // nothing, the record is appended.
    if (pending.started ? !log.complete(*pending.started, record, &error) : !log.append(record, &error))
        return {ExitFileError, QStringLiteral("the production log did not take the record of this %1 (%2): %3")
                                   .arg(record.command, record.result, error)};
    return Failure::none();
}

std::optional<ProductionLogFilter> ParseLogFilter(const Options& options, Failure* failure) {
    // refuse stores a usage error and returns nullopt, which converts to the empty filter this
    // function returns; failure must be non-null.
    const auto refuse = [failure](const QString& message) {
        *failure = {ExitUsage, message};
        return std::nullopt;
    };
    ProductionLogFilter filter;
    // The assignment inside the test both stores the parsed time in the filter and checks that
    // parsing worked.
    if (!options.since.empty() && !(filter.since = ParseSince(QString::fromStdString(options.since))))
        return refuse(QStringLiteral("--since \"%1\": give a local date (today, yesterday or 2026-12-13) or a UTC "
                                     "time (2026-12-13T08:00:00Z)")
                          .arg(QString::fromStdString(options.since)));
    if (!options.rom.empty()) {
        QString error;
        // The filter holds the ROM ID in the digits layout, the same form CompleteRecord stores,
        // so the two compare as equal text.
        const auto rom = ParseRomId(QString::fromStdString(options.rom), &error, RomIdCheck::DigitsOnly);
        if (!rom)
            return refuse(QStringLiteral("--rom: %1").arg(error));
        filter.romId = RomIdText(*rom, RomIdLayout::Digits);
    }
    if (!options.logSerial.empty()) {
        const auto serial = ParseSerial(QString::fromStdString(options.logSerial));
        if (!serial)
            return refuse(QStringLiteral("--serial \"%1\" is not a serial number")
                              .arg(QString::fromStdString(options.logSerial)));
        // A serial is at most 2^48 - 1, so it always fits a qint64.
        filter.serial = qint64(*serial);
    }
    // An empty result word means no filter on the result; any other word must be one of the known
    // result words.
    filter.result = QString::fromStdString(options.result);
    if (!filter.result.isEmpty() && !ProductionResultFromWord(filter.result))
        return refuse(QStringLiteral("--result \"%1\": give one of %2")
                          .arg(filter.result, ProductionResultWords().join(QStringLiteral(", "))));
    return filter;
}

} // namespace kv::cli
