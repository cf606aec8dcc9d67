#include "ProductionLogSql.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QThread>

#include <atomic>

namespace kv::logsql {

namespace {

// A transaction that lost a race (busy database, deadlock, serialization failure) is run again
// this many times in all before the error is reported.
constexpr int MaxAttempts = 12;
// Taken while PostgreSQL tables are created, so two stations opening a new database at the same
// moment do not race in the catalogue ("kv55").
constexpr qint64 CreateTablesLockKey = 0x6B763535;

// The schema. Only the auto id and the text ordering of the records table differ between the
// two databases: %1 is the id column, %2 the time column's type.
const QString RecordsTable = QStringLiteral("CREATE TABLE IF NOT EXISTS production_records ("
                                            " id %1,"
                                            " time_utc %2 NOT NULL,"
                                            " station TEXT NOT NULL,"
                                            " adapter TEXT NOT NULL,"
                                            " rom_id TEXT NOT NULL,"
                                            " command TEXT NOT NULL,"
                                            " image_sha256 TEXT NOT NULL,"
                                            " serial BIGINT CHECK (serial BETWEEN 0 AND 281474976710655),"
                                            " family INTEGER CHECK (family BETWEEN 0 AND 255),"
                                            " result TEXT NOT NULL,"
                                            " reason TEXT NOT NULL,"
                                            " image_name TEXT NOT NULL DEFAULT '')");
const QStringList SqliteSchema = {
    RecordsTable.arg(QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"), QStringLiteral("TEXT")),
};
const QStringList PostgresSchema = {
    // Times are fixed-width UTC text: byte order ("C") is time order, as in SQLite.
    RecordsTable.arg(QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY"),
                     QStringLiteral("TEXT COLLATE \"C\"")),
};
const QStringList SharedSchema = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS serial_counters ("
                   " family INTEGER PRIMARY KEY CHECK (family BETWEEN 0 AND 255),"
                   " next_serial BIGINT NOT NULL)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS production_records_family_serial"
                   " ON production_records (family, serial)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS production_records_serial ON production_records (serial)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS production_records_rom_id ON production_records (rom_id)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS production_records_time ON production_records (time_utc, id)"),
};

// SQLITE_BUSY or SQLITE_LOCKED: another connection holds the file for a moment.
bool sqliteBusy(const QSqlError& error) {
    const int primary = error.nativeErrorCode().toInt() & 0xff;
    return primary == 5 || primary == 6;
}

bool retryable(Backend backend, const QSqlError& e) {
    if (!e.isValid())
        return false;
    if (backend == Backend::SQLite)
        return sqliteBusy(e);
    // serialization_failure, deadlock_detected, lock_not_available, and the catalogue races of
    // two CREATE ... IF NOT EXISTS (unique_violation, duplicate_table, duplicate_object).
    static const QStringList codes = {QStringLiteral("40001"), QStringLiteral("40P01"), QStringLiteral("55P03"),
                                      QStringLiteral("23505"), QStringLiteral("42P07"), QStringLiteral("42710")};
    return codes.contains(e.nativeErrorCode());
}

// A pause before another attempt, longer each time and jittered so racers fall apart.
void backOff(int attempt) {
    QThread::msleep(static_cast<unsigned long>(QRandomGenerator::global()->bounded(5u, 20u)) *
                    static_cast<unsigned long>(attempt));
}

// Readers never hold up the writer. Changing the journal needs the file to itself for a moment,
// which another station opening it may hold: try again a few times.
bool useWriteAheadLog(QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    for (int attempt = 1;; ++attempt) {
        if (query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            return true;
        if (attempt == MaxAttempts || !sqliteBusy(query.lastError())) {
            SetError(error, SqlErrorText(query.lastError()));
            return false;
        }
        backOff(attempt);
    }
}

// A station's role may be allowed to write records but not to create tables; the tables are made
// in one transaction, so both there means all there.
std::optional<bool> postgresTablesExist(QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT to_regclass('production_records') IS NOT NULL"
                                   " AND to_regclass('serial_counters') IS NOT NULL"))) {
        SetError(error, SqlErrorText(query.lastError()));
        return std::nullopt;
    }
    return query.next() && query.value(0).toBool();
}

} // namespace

const QString InsertRecord =
    QStringLiteral("INSERT INTO production_records (time_utc, station, adapter, rom_id, command, image_sha256,"
                   " serial, family, result, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString CreateCounter =
    QStringLiteral("INSERT INTO serial_counters (family, next_serial) VALUES (?, ?) ON CONFLICT (family) DO NOTHING");

QString SqlErrorText(const QSqlError& error) {
    QString text = error.databaseText().simplified();
    const QString driver = error.driverText().simplified();
    if (text.isEmpty())
        text = driver;
    else if (!driver.isEmpty() && !text.contains(driver))
        text = driver + QStringLiteral(": ") + text;
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString NewConnectionName() {
    // Process-wide: Qt SQL keeps its connections by name for the whole process.
    static std::atomic<quint64> count{0};
    return QStringLiteral("kv_production_log_%1").arg(++count);
}

QString TimeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QVariant TextValue(const QString& value) {
    return value.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(value);
}

QVariant NullableSerial(const std::optional<qint64>& serial) {
    return serial ? QVariant(qlonglong(*serial)) : QVariant(QMetaType::fromType<qlonglong>());
}

bool Run(QSqlQuery& query, const QString& sql, const QVariantList& values, Failure& failure) {
    bool ok = query.prepare(sql);
    if (ok) {
        for (const QVariant& value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok) {
        failure.sql = query.lastError();
        failure.message = SqlErrorText(failure.sql);
    }
    return ok;
}

bool Transact(QSqlDatabase db, Backend backend, const QString& what, const QString& description,
              const TransactionBody& body, QString* error) {
    const QString begin = backend == Backend::SQLite ? QStringLiteral("BEGIN IMMEDIATE")
                                                     : QStringLiteral("BEGIN ISOLATION LEVEL READ COMMITTED");
    Failure failure;
    for (int attempt = 1; attempt <= MaxAttempts; ++attempt) {
        if (attempt > 1)
            backOff(attempt);
        failure = Failure{};
        bool begun = false;
        {
            QSqlQuery query(db);
            begun = query.exec(begin);
            if (!begun) {
                failure.sql = query.lastError();
                failure.message = SqlErrorText(failure.sql);
            }
        }
        if (!begun) {
            if (retryable(backend, failure.sql))
                continue;
            break;
        }
        if (body(db, failure)) {
            if (db.commit())
                return true;
            failure.sql = db.lastError();
            failure.message = SqlErrorText(failure.sql);
        }
        db.rollback();
        if (!retryable(backend, failure.sql))
            break;
    }
    SetError(error, QStringLiteral("%1 in %2: %3").arg(what, description, failure.message));
    return false;
}

bool CreateTables(QSqlDatabase db, Backend backend, const QString& description, QString* error) {
    if (backend == Backend::SQLite && !useWriteAheadLog(db, error))
        return false;
    if (backend == Backend::PostgreSQL) {
        const std::optional<bool> exist = postgresTablesExist(db, error);
        if (!exist)
            return false;
        if (*exist)
            return true;
    }
    const QStringList statements = (backend == Backend::SQLite ? SqliteSchema : PostgresSchema) + SharedSchema;
    const auto create = [&](QSqlDatabase& db, Failure& failure) {
        QSqlQuery query(db);
        if (backend == Backend::PostgreSQL &&
            !Run(query, QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {qlonglong(CreateTablesLockKey)}, failure))
            return false;
        for (const QString& sql : statements) {
            if (!query.exec(sql)) {
                failure.sql = query.lastError();
                failure.message = SqlErrorText(failure.sql);
                return false;
            }
        }
        return true;
    };
    return Transact(db, backend, QStringLiteral("cannot create the tables"), description, create, error);
}

namespace {

bool hasImageNames(QSqlDatabase& db) {
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT image_name FROM production_records WHERE 1 = 0"));
}

} // namespace

bool AddImageNameColumn(QSqlDatabase db, Backend backend, const QString& description) {
    // Outside a transaction: a failed statement would end a PostgreSQL one.
    if (hasImageNames(db))
        return true;
    const auto add = [&](QSqlDatabase& db, Failure& failure) {
        // Two stations may open an older log at once; on SQLite this transaction has the file to
        // itself, PostgreSQL's IF NOT EXISTS waits for the other's.
        if (backend == Backend::SQLite && hasImageNames(db))
            return true;
        QSqlQuery query(db);
        if (query.exec(
                QStringLiteral("ALTER TABLE production_records ADD COLUMN %1 image_name TEXT NOT NULL DEFAULT ''")
                    .arg(backend == Backend::PostgreSQL ? QStringLiteral("IF NOT EXISTS") : QString())))
            return true;
        failure.sql = query.lastError();
        failure.message = SqlErrorText(failure.sql);
        return false;
    };
    // A user who may write records but not alter the table reads and writes them without names.
    Transact(db, backend, QStringLiteral("cannot add the image name column"), description, add, nullptr);
    return hasImageNames(db);
}

} // namespace kv::logsql
