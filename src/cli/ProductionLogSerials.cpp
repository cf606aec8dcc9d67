// The production log's serial numbers: each handed out once ever, in the transaction that also
// records it, however many stations allocate at once.
#include "ProductionLog.h"

#include "ProductionLogSql.h"

#include <algorithm>

namespace kv {

using namespace logsql;

namespace {

// Lower-case hex, two digits at least: family 5 gives "0x05", family 171 gives "0xab".
QString familyText(int family) {
    return QStringLiteral("0x%1").arg(family, 2, 16, QLatin1Char('0'));
}

// The family's counter, made when missing and then locked by the UPDATE until the commit: every
// other allocation of the family waits here (SQLite: the whole file is already ours).
std::optional<qint64> lockCounter(QSqlQuery& query, int family, Failure& failure) {
    // The order matters: the counter row is made first (starting at 1, left alone when present),
    // then the no-op UPDATE takes its lock, and only then is it read, so the value read is the one
    // the previous holder committed, not one read before waiting.
    if (!Run(query, CreateCounter, {family, qlonglong(1)}, failure) ||
        !Run(query, QStringLiteral("UPDATE serial_counters SET next_serial = next_serial WHERE family = ?"), {family},
             failure) ||
        !Run(query, QStringLiteral("SELECT next_serial FROM serial_counters WHERE family = ?"), {family}, failure))
        return std::nullopt;
    if (!query.next()) {
        failure.message = QStringLiteral("the family's counter is missing");
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

// Whether a record of the family holds the serial number. Under the counter's lock: no
// allocation or other reservation can take it meanwhile.
std::optional<bool> serialHeld(QSqlQuery& query, int family, qint64 serial, Failure& failure) {
    if (!Run(query, QStringLiteral("SELECT COUNT(*) FROM production_records WHERE family = ? AND serial = ?"),
             {family, qlonglong(serial)}, failure))
        return std::nullopt;
    // COUNT(*) gives one row; finish() releases it before the same query object runs the next
    // statement.
    const qint64 holders = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    return holders > 0;
}

// The next free number: past the counter and past every number a record of the family holds.
std::optional<qint64> nextSerial(QSqlQuery& query, int family, qint64 counter, Failure& failure) {
    if (!Run(query, QStringLiteral("SELECT MAX(serial) FROM production_records WHERE family = ?"), {family}, failure))
        return std::nullopt;
    const QVariant largest = query.next() ? query.value(0) : QVariant();
    query.finish();
    // The next number must clear both the counter and the largest held serial. With counter 7 and
    // largest 12 the result is max(7, 13) = 13; with no serial in the family it is the counter
    // itself.
    const qint64 serial = std::max<qint64>(counter, largest.isNull() ? 1 : largest.toLongLong() + 1);
    // A family whose largest serial is already MaxSerial yields MaxSerial + 1 here and fails.
    if (serial > ProductionLog::MaxSerial) {
        failure.message = QStringLiteral("every 48-bit serial number of the family is used");
        return std::nullopt;
    }
    return serial;
}

} // namespace

std::optional<qint64> ProductionLog::allocateSerial(int family, const QString& station, const QString& adapter,
                                                    QString* error) {
    // Without a wanted number allocate() never sets taken, so it is only a place to write.
    bool taken = false;
    return allocate(family, std::nullopt, station, adapter, &taken, error);
}

bool ProductionLog::reserveSerial(int family, qint64 serial, const QString& station, const QString& adapter,
                                  bool* taken, QString* error) {
    *taken = false;
    // Checked here so the message names the number rather than a database CHECK failure.
    if (serial < 0 || serial > MaxSerial) {
        SetError(error, QStringLiteral("serial number %1 is not a 48-bit number").arg(serial));
        return false;
    }
    return allocate(family, serial, station, adapter, taken, error).has_value();
}

std::optional<qint64> ProductionLog::peekSerial(int family, std::optional<qint64> wanted, bool* taken, QString* error) {
    *taken = false;
    const auto fail = [&](const QString& why) {
        SetError(error, QStringLiteral("cannot read the serial numbers of family %1 in %2: %3")
                            .arg(familyText(family), m_description, why));
        return std::nullopt;
    };
    if (family < 0 || family > 255)
        return fail(QStringLiteral("family code %1 is not 0..255").arg(family));
    if (wanted && (*wanted < 0 || *wanted > MaxSerial))
        return fail(QStringLiteral("serial number %1 is not a 48-bit number").arg(*wanted));
    // No transaction and no lock: nothing is created, not even the counter row, so the answer may
    // be stale by the time it is used.
    QSqlDatabase db = database();
    QSqlQuery query(db);
    Failure failure;
    if (wanted) {
        const std::optional<bool> held = serialHeld(query, family, *wanted, failure);
        if (!held)
            return fail(failure.message);
        *taken = *held;
        return *held ? std::nullopt : wanted;
    }
    // No counter yet: the family starts at 1.
    if (!Run(query, QStringLiteral("SELECT next_serial FROM serial_counters WHERE family = ?"), {family}, failure))
        return fail(failure.message);
    // A missing counter reads as 1, the value CreateCounter would give it.
    const qint64 counter = query.next() ? query.value(0).toLongLong() : 1;
    query.finish();
    const std::optional<qint64> next = nextSerial(query, family, counter, failure);
    if (!next)
        return fail(failure.message);
    return next;
}

std::optional<qint64> ProductionLog::allocate(int family, std::optional<qint64> wanted, const QString& station,
                                              const QString& adapter, bool* taken, QString* error) {
    // Checked before any transaction, so a bad code never reaches the counter table's CHECK.
    if (family < 0 || family > 255) {
        SetError(error, QStringLiteral("cannot allocate a serial number: family code %1 is not 0..255").arg(family));
        return std::nullopt;
    }
    qint64 serial = 0;
    // Transact may run this body several times after lost races; serial is overwritten on each
    // attempt, so the value returned is the one from the attempt that committed.
    const auto body = [&](QSqlDatabase& db, Failure& failure) {
        QSqlQuery query(db);
        const std::optional<qint64> counter = lockCounter(query, family, failure);
        if (!counter)
            return false;
        if (wanted) {
            const std::optional<bool> held = serialHeld(query, family, *wanted, failure);
            if (!held)
                return false;
            // The failure carries a message but no SQL error, so Transact treats it as a refusal
            // and does not try again.
            if (*held) {
                *taken = true;
                failure.message = QStringLiteral("serial number %1 of the family is already in the log").arg(*wanted);
                return false;
            }
            serial = *wanted;
        } else {
            const std::optional<qint64> next = nextSerial(query, family, *counter, failure);
            if (!next)
                return false;
            serial = *next;
        }
        // The counter only moves up: with counter 10, reserving 4 leaves it at 10, while reserving
        // 20 sets it to 21. The allocated record has an empty ROM ID, image hash and reason, and
        // takes the table's default image name.
        return Run(query, QStringLiteral("UPDATE serial_counters SET next_serial = ? WHERE family = ?"),
                   {qlonglong(std::max(*counter, serial + 1)), family}, failure) &&
               Run(query, InsertRecord,
                   {TimeText(QDateTime::currentDateTimeUtc()), TextValue(station), TextValue(adapter), TextValue({}),
                    QStringLiteral("id"), TextValue({}), qlonglong(serial), family,
                    ProductionResultWord(ProductionResult::Allocated), TextValue({})},
                   failure);
    };
    // A failed body or commit reaches the caller as "cannot allocate a serial number for family
    // 0x.. in <log>: why".
    if (!transact(QStringLiteral("cannot allocate a serial number for family %1").arg(familyText(family)), body, error))
        return std::nullopt;
    // Set by the last run of body, which is the one that committed.
    return serial;
}

} // namespace kv
