#include "ProductionLog.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <atomic>

namespace kv {

namespace {

// A transaction that lost a race (busy database, deadlock, serialization failure) is run again
// this many times in all before the error is reported.
constexpr int MaxAttempts = 12;
// How long an SQLite connection waits for another one's write lock before it gives up.
constexpr int SqliteBusyTimeoutMs = 30000;
// Taken while PostgreSQL tables are created, so two stations opening a new database at the same
// moment do not race in the catalogue ("kv55").
constexpr qint64 CreateTablesLockKey = 0x6B763535;

const QString SqlitePrefix = QStringLiteral("sqlite:");

const QStringList Commands = {QStringLiteral("write"), QStringLiteral("protect"), QStringLiteral("redirect"),
                              QStringLiteral("id")};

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
                                            " reason TEXT NOT NULL)");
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

const QString InsertRecord =
    QStringLiteral("INSERT INTO production_records (time_utc, station, adapter, rom_id, command, image_sha256,"
                   " serial, family, result, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString CreateCounter =
    QStringLiteral("INSERT INTO serial_counters (family, next_serial) VALUES (?, ?) ON CONFLICT (family) DO NOTHING");

QString newConnectionName() {
    static std::atomic<quint64> count{0};
    return QStringLiteral("kv_production_log_%1").arg(++count);
}

// Fixed width, so that text order is time order on both databases.
QString timeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

bool isHex(const QString& text, int digits) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]*$"));
    return text.size() == digits && hex.match(text).hasMatch();
}

QString familyText(int family) {
    return QStringLiteral("0x%1").arg(family, 2, 16, QLatin1Char('0'));
}

// Qt SQL binds a null QString as NULL; the text columns hold "" for nothing.
QVariant text(const QString& value) {
    return value.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(value);
}

QVariant nullableSerial(const std::optional<qint64>& serial) {
    return serial ? QVariant(qlonglong(*serial)) : QVariant(QMetaType::fromType<qlonglong>());
}

QString sqlErrorText(const QSqlError& error) {
    QString text = error.databaseText().simplified();
    const QString driver = error.driverText().simplified();
    if (text.isEmpty())
        text = driver;
    else if (!driver.isEmpty() && !text.contains(driver))
        text = driver + QStringLiteral(": ") + text;
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString environmentOr(const QString& value, const char* variable) {
    return value.isEmpty() ? qEnvironmentVariable(variable) : value;
}

} // namespace

// Why a transaction body stopped: a database error (which may be worth another attempt) or a
// refusal of ours (never retried).
struct ProductionLog::Failure {
    QString message;
    QSqlError sql;
};

namespace {

// Runs one statement with its values bound; on failure fills failure and returns false.
bool run(QSqlQuery& query, const QString& sql, const QVariantList& values, QString& message, QSqlError& sqlError) {
    bool ok = query.prepare(sql);
    if (ok) {
        for (const QVariant& value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok) {
        sqlError = query.lastError();
        message = sqlErrorText(sqlError);
    }
    return ok;
}

} // namespace

ProductionLog::ProductionLog(Backend backend, QString connection, QString description)
    : m_backend(backend), m_connection(std::move(connection)), m_description(std::move(description)) {}

ProductionLog::~ProductionLog() {
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QString ProductionLog::defaultLocation() {
    return SqlitePrefix + QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/kv5510/production.sqlite");
}

std::optional<PostgresLocation> ProductionLog::parsePostgresUrl(const QString& url, QString* error) {
    const auto refuse = [&](const QString& why) {
        setError(error,
                 QStringLiteral("not a PostgreSQL URL (postgresql://[user[:password]@][host][:port][/dbname]): ") +
                     why);
        return std::nullopt;
    };
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres")))
        return refuse(parsed.isValid() ? QStringLiteral("the scheme is not postgresql or postgres")
                                       : QStringLiteral("it cannot be read"));
    if (!url.contains(QLatin1String("://")))
        return refuse(QStringLiteral("the // after the scheme is missing"));
    if (parsed.hasQuery() || parsed.hasFragment())
        return refuse(QStringLiteral("parameters (?…) and fragments (#…) are not taken"));
    PostgresLocation location;
    location.user = parsed.userName(QUrl::FullyDecoded);
    location.password = parsed.password(QUrl::FullyDecoded);
    location.host = parsed.host(QUrl::FullyDecoded);
    location.port = parsed.port(-1);
    if (location.port == 0)
        return refuse(QStringLiteral("port 0"));
    QString path = parsed.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.contains(QLatin1Char('/')))
        return refuse(QStringLiteral("the database name has a /"));
    location.database = path;
    return location;
}

QString ProductionLog::describePostgres(const PostgresLocation& location) {
    QString user = environmentOr(location.user, "PGUSER");
    if (user.isEmpty())
        user = environmentOr(qEnvironmentVariable("USER"), "LOGNAME");
    QString host = environmentOr(location.host, "PGHOST");
    if (host.isEmpty())
        host = QStringLiteral("local socket");
    QString port = location.port > 0 ? QString::number(location.port) : qEnvironmentVariable("PGPORT");
    if (port.isEmpty())
        port = QStringLiteral("5432");
    QString database = environmentOr(location.database, "PGDATABASE");
    if (database.isEmpty())
        database = user;
    return QStringLiteral("PostgreSQL %1%2:%3/%4")
        .arg(user.isEmpty() ? QString() : user + QLatin1Char('@'), host, port, database);
}

std::unique_ptr<ProductionLog> ProductionLog::open(const QString& where, QString* error) {
    std::unique_ptr<ProductionLog> log;
    QString password; // kept out of every message below
    const auto fail = [&](const QString& text) {
        QString clean = text;
        if (!password.isEmpty())
            clean.replace(password, QStringLiteral("***"));
        setError(error, clean);
        return nullptr;
    };

    if (where.startsWith(SqlitePrefix, Qt::CaseInsensitive)) {
        const QString given = where.mid(SqlitePrefix.size());
        if (given.isEmpty())
            return fail(QStringLiteral("no file named after sqlite: (sqlite:PATH)"));
        const QFileInfo file(given);
        const QString path = file.absoluteFilePath();
        const QString description = QStringLiteral("SQLite ") + path;
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
            return fail(QStringLiteral("cannot open %1: Qt SQL has no SQLite driver (QSQLITE)").arg(description));
        if (!QDir().mkpath(file.absolutePath()))
            return fail(
                QStringLiteral("cannot open %1: cannot create the folder %2").arg(description, file.absolutePath()));
        if (file.isDir())
            return fail(QStringLiteral("cannot open %1: it is a folder").arg(description));

        log.reset(new ProductionLog(Backend::SQLite, newConnectionName(), description));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), log->m_connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusyTimeoutMs));
        if (!db.open())
            return fail(QStringLiteral("cannot open %1: %2").arg(description, sqlErrorText(db.lastError())));
    } else if (where.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive) ||
               where.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive)) {
        QString why;
        const std::optional<PostgresLocation> location = parsePostgresUrl(where, &why);
        if (!location)
            return fail(why);
        password = location->password;
        const QString description = describePostgres(*location);
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            return fail(QStringLiteral("cannot open %1: Qt SQL has no PostgreSQL driver (QPSQL)").arg(description));

        log.reset(new ProductionLog(Backend::PostgreSQL, newConnectionName(), description));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), log->m_connection);
        db.setUserName(location->user);
        db.setPassword(location->password);
        db.setHostName(location->host);
        db.setPort(location->port);
        db.setDatabaseName(location->database);
        db.setConnectOptions(QStringLiteral("connect_timeout=15"));
        if (!db.open())
            return fail(QStringLiteral("cannot open %1: %2").arg(description, sqlErrorText(db.lastError())));
        // "relation already exists, skipping" and the like are of no interest on stderr.
        QSqlQuery quiet(db);
        if (!quiet.exec(QStringLiteral("SET client_min_messages TO warning")))
            return fail(QStringLiteral("cannot open %1: %2").arg(description, sqlErrorText(quiet.lastError())));
    } else {
        // Only the scheme is repeated: whatever follows may hold a password.
        const QString scheme = where.contains(QLatin1Char(':')) ? where.section(QLatin1Char(':'), 0, 0) : QString();
        return fail(QStringLiteral("unknown production log%1: give sqlite:PATH or a postgresql:// URL")
                        .arg(scheme.isEmpty() ? QString() : QStringLiteral(" \"%1:\"").arg(scheme)));
    }

    QString why;
    if (!log->createTables(&why))
        return fail(QStringLiteral("cannot open %1: %2").arg(log->m_description, why));
    return log;
}

QString ProductionLog::description() const {
    return m_description;
}

template <typename Body> bool ProductionLog::transact(const QString& what, Body body, QString* error) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const auto retryable = [this](const QSqlError& e) {
        if (!e.isValid())
            return false;
        const QString code = e.nativeErrorCode();
        if (m_backend == Backend::SQLite) {
            const int primary = code.toInt() & 0xff;
            return primary == 5 /* SQLITE_BUSY */ || primary == 6 /* SQLITE_LOCKED */;
        }
        // serialization_failure, deadlock_detected, lock_not_available, and the catalogue races of
        // two CREATE ... IF NOT EXISTS (unique_violation, duplicate_table, duplicate_object).
        static const QStringList codes = {QStringLiteral("40001"), QStringLiteral("40P01"), QStringLiteral("55P03"),
                                          QStringLiteral("23505"), QStringLiteral("42P07"), QStringLiteral("42710")};
        return codes.contains(code);
    };
    const QString begin = m_backend == Backend::SQLite ? QStringLiteral("BEGIN IMMEDIATE")
                                                       : QStringLiteral("BEGIN ISOLATION LEVEL READ COMMITTED");
    Failure failure;
    for (int attempt = 1; attempt <= MaxAttempts; ++attempt) {
        if (attempt > 1)
            QThread::msleep(QRandomGenerator::global()->bounded(5u, 20u) * quint32(attempt));
        failure = Failure{};
        bool begun = false;
        {
            QSqlQuery query(db);
            begun = query.exec(begin);
            if (!begun) {
                failure.sql = query.lastError();
                failure.message = sqlErrorText(failure.sql);
            }
        }
        if (!begun) {
            if (retryable(failure.sql))
                continue;
            break;
        }
        if (body(db, failure)) {
            if (db.commit())
                return true;
            failure.sql = db.lastError();
            failure.message = sqlErrorText(failure.sql);
        }
        db.rollback();
        if (!retryable(failure.sql))
            break;
    }
    setError(error, QStringLiteral("%1 in %2: %3").arg(what, m_description, failure.message));
    return false;
}

bool ProductionLog::createTables(QString* error) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (m_backend == Backend::SQLite) {
        // Readers never hold up the writer. Changing the journal needs the file to itself for a
        // moment, which another station opening it may hold: try again a few times.
        QSqlQuery query(db);
        for (int attempt = 1;; ++attempt) {
            if (query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
                break;
            const int primary = query.lastError().nativeErrorCode().toInt() & 0xff;
            if (attempt == MaxAttempts || (primary != 5 && primary != 6)) {
                setError(error, sqlErrorText(query.lastError()));
                return false;
            }
            QThread::msleep(QRandomGenerator::global()->bounded(5u, 20u) * quint32(attempt));
        }
    }
    if (m_backend == Backend::PostgreSQL) {
        // A station's role may be allowed to write records but not to create tables; the tables
        // are made in one transaction, so both there means all there.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT to_regclass('production_records') IS NOT NULL"
                                       " AND to_regclass('serial_counters') IS NOT NULL"))) {
            setError(error, sqlErrorText(query.lastError()));
            return false;
        }
        if (query.next() && query.value(0).toBool())
            return true;
    }
    const QStringList statements = (m_backend == Backend::SQLite ? SqliteSchema : PostgresSchema) + SharedSchema;
    return transact(
        QStringLiteral("cannot create the tables"),
        [&](QSqlDatabase& db, Failure& failure) {
            QSqlQuery query(db);
            if (m_backend == Backend::PostgreSQL &&
                !run(query, QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {qlonglong(CreateTablesLockKey)},
                     failure.message, failure.sql))
                return false;
            for (const QString& sql : statements) {
                if (!query.exec(sql)) {
                    failure.sql = query.lastError();
                    failure.message = sqlErrorText(failure.sql);
                    return false;
                }
            }
            return true;
        },
        error);
}

bool ProductionLog::append(const ProductionRecord& given, QString* error) {
    ProductionRecord record = given;
    if (!record.time.isValid())
        record.time = QDateTime::currentDateTimeUtc();
    record.romId = record.romId.toUpper();
    record.imageSha256 = record.imageSha256.toLower();

    const auto refuse = [&](const QString& why) {
        setError(error, QStringLiteral("cannot append to %1: %2").arg(m_description, why));
        return false;
    };
    if (!Commands.contains(record.command))
        return refuse(
            QStringLiteral("unknown command \"%1\" (%2)").arg(record.command, Commands.join(QLatin1String(", "))));
    if (!ProductionResultFromWord(record.result))
        return refuse(QStringLiteral("unknown result \"%1\" (%2)")
                          .arg(record.result, ProductionResultWords().join(QLatin1String(", "))));
    if (!record.romId.isEmpty() && !isHex(record.romId, 16))
        return refuse(QStringLiteral("the ROM ID \"%1\" is not 16 hex digits").arg(record.romId));
    if (!record.imageSha256.isEmpty() && !isHex(record.imageSha256, 64))
        return refuse(QStringLiteral("the image SHA-256 is not 64 hex digits"));
    if (record.family < -1 || record.family > 255)
        return refuse(QStringLiteral("family code %1 is not 0..255").arg(record.family));
    if (record.serial && (*record.serial < 0 || *record.serial > MaxSerial))
        return refuse(QStringLiteral("serial number %1 is not 48-bit").arg(*record.serial));
    if (record.serial && record.family < 0)
        return refuse(QStringLiteral("serial number %1 has no family code").arg(*record.serial));

    return transact(
        QStringLiteral("cannot append to the production log"),
        [&](QSqlDatabase& db, Failure& failure) {
            QSqlQuery query(db);
            if (record.serial) {
                // The number is taken: the family's counter moves past it under the counter lock.
                const qlonglong after = *record.serial + 1;
                if (!run(query, CreateCounter, {record.family, after}, failure.message, failure.sql) ||
                    !run(query,
                         QStringLiteral("UPDATE serial_counters SET next_serial ="
                                        " CASE WHEN next_serial > ? THEN next_serial ELSE ? END WHERE family = ?"),
                         {after, after, record.family}, failure.message, failure.sql))
                    return false;
            }
            return run(query, InsertRecord,
                       {timeText(record.time), text(record.station), text(record.adapter), text(record.romId),
                        record.command, text(record.imageSha256), nullableSerial(record.serial),
                        record.family >= 0 ? QVariant(record.family) : QVariant(QMetaType::fromType<int>()),
                        record.result, text(record.reason)},
                       failure.message, failure.sql);
        },
        error);
}

std::optional<qint64> ProductionLog::allocateSerial(int family, const QString& station, const QString& adapter,
                                                    QString* error) {
    bool taken = false;
    return allocate(family, std::nullopt, station, adapter, &taken, error);
}

bool ProductionLog::reserveSerial(int family, qint64 serial, const QString& station, const QString& adapter,
                                  bool* taken, QString* error) {
    *taken = false;
    if (serial < 0 || serial > MaxSerial) {
        setError(error, QStringLiteral("serial number %1 is not a 48-bit number").arg(serial));
        return false;
    }
    return allocate(family, serial, station, adapter, taken, error).has_value();
}

std::optional<qint64> ProductionLog::allocate(int family, std::optional<qint64> wanted, const QString& station,
                                              const QString& adapter, bool* taken, QString* error) {
    if (family < 0 || family > 255) {
        setError(error, QStringLiteral("cannot allocate a serial number: family code %1 is not 0..255").arg(family));
        return std::nullopt;
    }
    qint64 serial = 0;
    const bool ok = transact(
        QStringLiteral("cannot allocate a serial number for family %1").arg(familyText(family)),
        [&](QSqlDatabase& db, Failure& failure) {
            QSqlQuery query(db);
            // The counter row is made once, then locked by the UPDATE until the commit: every other
            // allocation of the family waits here (SQLite: the whole file is already ours).
            if (!run(query, CreateCounter, {family, qlonglong(1)}, failure.message, failure.sql) ||
                !run(query, QStringLiteral("UPDATE serial_counters SET next_serial = next_serial WHERE family = ?"),
                     {family}, failure.message, failure.sql) ||
                !run(query, QStringLiteral("SELECT next_serial FROM serial_counters WHERE family = ?"), {family},
                     failure.message, failure.sql))
                return false;
            if (!query.next()) {
                failure.message = QStringLiteral("the family's counter is missing");
                return false;
            }
            const qint64 counter = query.value(0).toLongLong();
            if (wanted) {
                // Under the same lock: no allocation or other reservation can take it meanwhile.
                if (!run(query,
                         QStringLiteral("SELECT COUNT(*) FROM production_records WHERE family = ? AND serial = ?"),
                         {family, qlonglong(*wanted)}, failure.message, failure.sql))
                    return false;
                const qint64 holders = query.next() ? query.value(0).toLongLong() : 0;
                query.finish();
                if (holders > 0) {
                    *taken = true;
                    failure.message =
                        QStringLiteral("serial number %1 of the family is already in the log").arg(*wanted);
                    return false;
                }
                serial = *wanted;
            } else {
                if (!run(query, QStringLiteral("SELECT MAX(serial) FROM production_records WHERE family = ?"), {family},
                         failure.message, failure.sql))
                    return false;
                const QVariant largest = query.next() ? query.value(0) : QVariant();
                query.finish();
                serial = std::max<qint64>(counter, largest.isNull() ? 1 : largest.toLongLong() + 1);
                if (serial > MaxSerial) {
                    failure.message = QStringLiteral("every 48-bit serial number of the family is used");
                    return false;
                }
            }
            return run(query, QStringLiteral("UPDATE serial_counters SET next_serial = ? WHERE family = ?"),
                       {qlonglong(std::max(counter, serial + 1)), family}, failure.message, failure.sql) &&
                   run(query, InsertRecord,
                       {timeText(QDateTime::currentDateTimeUtc()), text(station), text(adapter), text({}),
                        QStringLiteral("id"), text({}), qlonglong(serial), family,
                        ProductionResultWord(ProductionResult::Allocated), text({})},
                       failure.message, failure.sql);
        },
        error);
    if (!ok)
        return std::nullopt;
    return serial;
}

std::optional<std::vector<ProductionRecord>> ProductionLog::records(const ProductionLogFilter& filter, QString* error) {
    QString sql = QStringLiteral("SELECT time_utc, station, adapter, rom_id, command, image_sha256, serial, family,"
                                 " result, reason FROM production_records");
    QStringList conditions;
    QVariantList values;
    if (filter.since) {
        conditions << QStringLiteral("time_utc >= ?");
        values << timeText(*filter.since);
    }
    if (!filter.romId.isEmpty()) {
        conditions << QStringLiteral("rom_id = ?");
        values << filter.romId.toUpper();
    }
    if (filter.serial) {
        conditions << QStringLiteral("serial = ?");
        values << qlonglong(*filter.serial);
    }
    if (!filter.result.isEmpty()) {
        conditions << QStringLiteral("result = ?");
        values << filter.result;
    }
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QLatin1String(" AND "));
    sql += QStringLiteral(" ORDER BY time_utc, id");

    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    QString message;
    QSqlError sqlError;
    if (!run(query, sql, values, message, sqlError)) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(m_description, message));
        return std::nullopt;
    }
    std::vector<ProductionRecord> out;
    while (query.next()) {
        ProductionRecord r;
        r.time = QDateTime::fromString(query.value(0).toString(), Qt::ISODateWithMs).toUTC();
        r.station = query.value(1).toString();
        r.adapter = query.value(2).toString();
        r.romId = query.value(3).toString();
        r.command = query.value(4).toString();
        r.imageSha256 = query.value(5).toString();
        if (!query.value(6).isNull())
            r.serial = query.value(6).toLongLong();
        r.family = query.value(7).isNull() ? -1 : query.value(7).toInt();
        r.result = query.value(8).toString();
        r.reason = query.value(9).toString();
        out.push_back(std::move(r));
    }
    if (query.lastError().isValid()) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(m_description, sqlErrorText(query.lastError())));
        return std::nullopt;
    }
    return out;
}

} // namespace kv
