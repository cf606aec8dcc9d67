/*
 * Keeps the production log in SQLite or PostgreSQL through Qt SQL, each log on a connection of its
 * own that the destructor closes and removes. open() picks the backend by the text's prefix,
 * creates the tables and learns whether the log keeps image names. Records are written in two
 * ways: append() stores a finished record in one go, while start() stores a "started" record and
 * returns its id, which complete() later overwrites with how the run ended. Each write runs in one
 * transact() together with the raise of the family's serial counter. records() reads the log back
 * through optional filters.
 */
#include "ProductionLog.h"

#include "ProductionLogSql.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <utility>

namespace kv {

using namespace logsql;

namespace {

// How long an SQLite connection waits for another one's write lock before it gives up.
constexpr int SqliteBusyTimeoutMs = 30000;

// Compared case-insensitively by open(); the path is whatever follows it.
const QString SqlitePrefix = QStringLiteral("sqlite:");

// The only words record.command may hold; malformed() refuses any other.
const QStringList Commands = {QStringLiteral("write"), QStringLiteral("protect"), QStringLiteral("redirect"),
                              QStringLiteral("id")};

bool isHex(const QString& text, int digits) {
    // The pattern allows any number of hex digits; the size check fixes the count, 16 for a ROM ID
    // and 64 for a SHA-256.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]*$"));
    return text.size() == digits && hex.match(text).hasMatch();
}

QString environmentOr(const QString& value, const char* variable) {
    // The environment variable is read only when value is empty, so a value given in the URL
    // always wins.
    return value.isEmpty() ? qEnvironmentVariable(variable) : value;
}

// Why append() does not take the record, or empty when it may.
QString malformed(const ProductionRecord& record) {
    // The checks run in this order and the first one that fails gives the message. An empty ROM ID
    // or SHA-256 passes, and family -1 means none, so the allowed family range is -1 to 255.
    if (!Commands.contains(record.command))
        return QStringLiteral("unknown command \"%1\" (%2)").arg(record.command, Commands.join(QLatin1String(", ")));
    if (!ProductionResultFromWord(record.result))
        return QStringLiteral("unknown result \"%1\" (%2)")
            .arg(record.result, ProductionResultWords().join(QLatin1String(", ")));
    if (!record.romId.isEmpty() && !isHex(record.romId, 16))
        return QStringLiteral("the ROM ID \"%1\" is not 16 hex digits").arg(record.romId);
    if (!record.imageSha256.isEmpty() && !isHex(record.imageSha256, 64))
        return QStringLiteral("the image SHA-256 is not 64 hex digits");
    if (record.family < -1 || record.family > 255)
        return QStringLiteral("family code %1 is not 0..255").arg(record.family);
    // A serial number must be within 0 to MaxSerial and must come with a family code, since the
    // counter it raises is kept per family.
    if (record.serial && (*record.serial < 0 || *record.serial > ProductionLog::MaxSerial))
        return QStringLiteral("serial number %1 is not 48-bit").arg(*record.serial);
    if (record.serial && record.family < 0)
        return QStringLiteral("serial number %1 has no family code").arg(*record.serial);
    return QString();
}

// The record of the columns the records query selects, in its order.
ProductionRecord recordOf(const QSqlQuery& query) {
    ProductionRecord r;
    // Column indices follow the SELECT in records(). The time is read as ISO text with
    // milliseconds and made UTC; a NULL serial leaves it unset and a NULL family gives -1.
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
    r.imageName = query.value(10).toString();
    return r;
}

} // namespace

ProductionLog::ProductionLog(Backend backend, QString connection, QString description)
    : m_backend(backend), m_connection(std::move(connection)), m_description(std::move(description)) {}

ProductionLog::~ProductionLog() {
    {
        // The handle lives in its own scope so that no QSqlDatabase copy is still alive when
        // removeDatabase() runs.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase ProductionLog::database() const {
    // false: fetch the named connection without opening it.
    return QSqlDatabase::database(m_connection, false);
}

bool ProductionLog::transact(const QString& what, const std::function<bool(QSqlDatabase&, Failure&)>& body,
                             QString* error) {
    // Passes the backend and description along so Transact can word its errors; body reports
    // failure through the Failure it is given.
    return Transact(database(), m_backend, what, m_description, body, error);
}

QString ProductionLog::defaultLocation() {
    // Prefixed with "sqlite:" so open() can take the result as is.
    return SqlitePrefix + QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/kv5510/production.sqlite");
}

std::optional<PostgresLocation> ProductionLog::parsePostgresUrl(const QString& url, QString* error) {
    // Every refusal gives the same syntax line followed by its reason, and an empty result.
    const auto refuse = [&](const QString& why) {
        SetError(error,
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
    // -1 when no port is given; describePostgres() and the connection then use their defaults.
    location.port = parsed.port(-1);
    if (location.port == 0)
        return refuse(QStringLiteral("port 0"));
    QString path = parsed.path(QUrl::FullyDecoded);
    // Only the leading slash is dropped; an empty path leaves the database name empty.
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.contains(QLatin1Char('/')))
        return refuse(QStringLiteral("the database name has a /"));
    location.database = path;
    return location;
}

QString ProductionLog::describePostgres(const PostgresLocation& location) {
    // Each part falls back to an environment variable and then to a fixed default, so the
    // description names where the connection is meant to go. With nothing given and USER=op, for
    // example, this gives "PostgreSQL op@local socket:5432/op". The password never appears in it.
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
    // Filled by openPostgres() so that any error text built later can have the password masked.
    QString password; // kept out of every message
    QString why;
    std::unique_ptr<ProductionLog> log;
    if (where.startsWith(SqlitePrefix, Qt::CaseInsensitive)) {
        log = openSqlite(where.mid(SqlitePrefix.size()), &why);
    } else if (where.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive) ||
               where.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive)) {
        log = openPostgres(where, &password, &why);
    } else {
        // Only the scheme is repeated: whatever follows may hold a password.
        const QString scheme = where.contains(QLatin1Char(':')) ? where.section(QLatin1Char(':'), 0, 0) : QString();
        why = QStringLiteral("unknown production log%1: give sqlite:PATH or a postgresql:// URL")
                  .arg(scheme.isEmpty() ? QString() : QStringLiteral(" \"%1:\"").arg(scheme));
    }
    // Tables are created only on a connection that opened. On failure, reset() runs the
    // destructor, which removes the connection.
    if (log && !CreateTables(log->database(), log->m_backend, log->m_description, &why)) {
        why = QStringLiteral("cannot open %1: %2").arg(log->m_description, why);
        log.reset();
    }
    if (log)
        log->m_imageNames = AddImageNameColumn(log->database(), log->m_backend, log->m_description);
    if (!log) {
        if (!password.isEmpty())
            why.replace(password, QStringLiteral("***"));
        SetError(error, why);
    }
    return log;
}

std::unique_ptr<ProductionLog> ProductionLog::openSqlite(const QString& file, QString* error) {
    if (file.isEmpty()) {
        SetError(error, QStringLiteral("no file named after sqlite: (sqlite:PATH)"));
        return nullptr;
    }
    const QFileInfo info(file);
    // The absolute path is used both for the connection and in every message.
    const QString path = info.absoluteFilePath();
    const QString description = QStringLiteral("SQLite ") + path;
    const auto fail = [&](const QString& why) {
        SetError(error, QStringLiteral("cannot open %1: %2").arg(description, why));
        return nullptr;
    };
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return fail(QStringLiteral("Qt SQL has no SQLite driver (QSQLITE)"));
    // The parent folder is created first, so a new log can go into a folder that does not exist
    // yet.
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("cannot create the folder %1").arg(info.absolutePath()));
    if (info.isDir())
        return fail(QStringLiteral("it is a folder"));

    // Once the log exists, any fail() return destroys it, and its destructor removes the
    // connection just added.
    std::unique_ptr<ProductionLog> log(new ProductionLog(Backend::SQLite, NewConnectionName(), description));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), log->m_connection);
    db.setDatabaseName(path);
    // With this option, a second writer waits up to 30 s for the lock instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusyTimeoutMs));
    if (!db.open())
        return fail(SqlErrorText(db.lastError()));
    return log;
}

std::unique_ptr<ProductionLog> ProductionLog::openPostgres(const QString& url, QString* password, QString* error) {
    const std::optional<PostgresLocation> location = parsePostgresUrl(url, error);
    if (!location)
        return nullptr;
    *password = location->password;
    const QString description = describePostgres(*location);
    const auto fail = [&](const QString& why) {
        SetError(error, QStringLiteral("cannot open %1: %2").arg(description, why));
        return nullptr;
    };
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return fail(QStringLiteral("Qt SQL has no PostgreSQL driver (QPSQL)"));

    std::unique_ptr<ProductionLog> log(new ProductionLog(Backend::PostgreSQL, NewConnectionName(), description));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), log->m_connection);
    db.setUserName(location->user);
    db.setPassword(location->password);
    db.setHostName(location->host);
    db.setPort(location->port);
    db.setDatabaseName(location->database);
    // The connection attempt gives up after 15 seconds.
    db.setConnectOptions(QStringLiteral("connect_timeout=15"));
    if (!db.open())
        return fail(SqlErrorText(db.lastError()));
    // "relation already exists, skipping" and the like are of no interest on stderr.
    QSqlQuery quiet(db);
    // The setting holds for this connection only, which is the one the log keeps.
    if (!quiet.exec(QStringLiteral("SET client_min_messages TO warning")))
        return fail(SqlErrorText(quiet.lastError()));
    return log;
}

QString ProductionLog::description() const {
    return m_description;
}

namespace {

// A record that holds a serial number takes it for good: the family's counter moves past it,
// under the counter's lock.
bool raiseCounter(QSqlQuery& query, const ProductionRecord& record, Failure& failure) {
    // A record without a serial number leaves the counters alone.
    if (!record.serial)
        return true;
    // The counter becomes the larger of its value and serial + 1, so it never moves back. For
    // serial 41, after is 42: a counter at 40 becomes 42, while one at 50 stays at 50.
    // CreateCounter runs first with the family and after.
    const qlonglong after = *record.serial + 1;
    return Run(query, CreateCounter, {record.family, after}, failure) &&
           Run(query,
               QStringLiteral("UPDATE serial_counters SET next_serial ="
                              " CASE WHEN next_serial > ? THEN next_serial ELSE ? END WHERE family = ?"),
               {after, after, record.family}, failure);
}

QVariant familyValue(const ProductionRecord& record) {
    // A family below 0 is stored as an int-typed NULL.
    return record.family >= 0 ? QVariant(record.family) : QVariant(QMetaType::fromType<int>());
}

// The statement that stores a new record and its values, with the image's name when the log
// keeps names.
std::pair<QString, QVariantList> insertOf(const ProductionRecord& record, bool imageNames) {
    // The order follows the columns of InsertRecord; image_name, when kept, goes last as the
    // eleventh value.
    QVariantList values{
        TimeText(record.time), TextValue(record.station),     TextValue(record.adapter),     TextValue(record.romId),
        record.command,        TextValue(record.imageSha256), NullableSerial(record.serial), familyValue(record),
        record.result,         TextValue(record.reason)};
    if (!imageNames)
        return {InsertRecord, values};
    values << TextValue(record.imageName);
    return {QStringLiteral("INSERT INTO production_records (time_utc, station, adapter, rom_id, command, image_sha256,"
                           " serial, family, result, reason, image_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            values};
}

} // namespace

QString ProductionLog::normalise(ProductionRecord& record) {
    // A record with no time is stamped now, in UTC.
    if (!record.time.isValid())
        record.time = QDateTime::currentDateTimeUtc();
    // ROM IDs are stored in upper case, which records() also uses for its filter, and SHA-256
    // digests in lower case.
    record.romId = record.romId.toUpper();
    record.imageSha256 = record.imageSha256.toLower();
    return malformed(record);
}

bool ProductionLog::append(ProductionRecord record, QString* error) {
    QString why = normalise(record);
    // Only start() may store a "started" record, since only it returns the id that complete()
    // needs.
    if (why.isEmpty() && record.result == ProductionResultWord(ProductionResult::Started))
        why = QStringLiteral("a started record is stored by starting a run");
    if (!why.isEmpty()) {
        SetError(error, QStringLiteral("cannot append to %1: %2").arg(m_description, why));
        return false;
    }

    const std::pair<QString, QVariantList> insert = insertOf(record, m_imageNames);
    return transact(
        QStringLiteral("cannot append to the production log"),
        [&](QSqlDatabase& db, Failure& failure) {
            QSqlQuery query(db);
            // The counter raise and the insert share one transaction, so a serial number is taken
            // only together with its record.
            return raiseCounter(query, record, failure) && Run(query, insert.first, insert.second, failure);
        },
        error);
}

std::optional<qint64> ProductionLog::start(ProductionRecord record, QString* error) {
    // The result is forced to "started" whatever the caller set.
    record.result = ProductionResultWord(ProductionResult::Started);
    if (const QString why = normalise(record); !why.isEmpty()) {
        SetError(error, QStringLiteral("cannot start a record in %1: %2").arg(m_description, why));
        return std::nullopt;
    }
    qint64 id = -1;
    const std::pair<QString, QVariantList> insert = insertOf(record, m_imageNames);
    const bool stored = transact(
        QStringLiteral("cannot start a record in the production log"),
        [&](QSqlDatabase& db, Failure& failure) {
            QSqlQuery query(db);
            if (!raiseCounter(query, record, failure) ||
                !Run(query, insert.first + QStringLiteral(" RETURNING id"), insert.second, failure))
                return false;
            // No row back means either an SQL error, which is reported, or an id that did not come
            // back.
            if (!query.next()) {
                failure.sql = query.lastError();
                failure.message = failure.sql.isValid() ? SqlErrorText(failure.sql)
                                                        : QStringLiteral("the new record's id did not come back");
                return false;
            }
            id = query.value(0).toLongLong();
            query.finish(); // SQLite commits only once the statement is done
            return true;
        },
        error);
    if (!stored)
        return std::nullopt;
    return id;
}

bool ProductionLog::complete(qint64 id, ProductionRecord record, QString* error) {
    QString why = normalise(record);
    // The final result must be something other than "started", or the record would stay open.
    if (why.isEmpty() && record.result == ProductionResultWord(ProductionResult::Started))
        why = QStringLiteral("a record is completed with how the run ended, not \"started\"");
    if (!why.isEmpty()) {
        SetError(error, QStringLiteral("cannot complete record %1 in %2: %3").arg(id).arg(m_description, why));
        return false;
    }
    return transact(
        QStringLiteral("cannot complete record %1 of the production log").arg(id),
        [&](QSqlDatabase& db, Failure& failure) {
            QSqlQuery query(db);
            // The time is not set again, so a completed record keeps its start time. The values
            // follow the placeholders in order, with image_name last before the WHERE values.
            QVariantList values{
                TextValue(record.station),     TextValue(record.adapter),     TextValue(record.romId), record.command,
                TextValue(record.imageSha256), NullableSerial(record.serial), familyValue(record),     record.result,
                TextValue(record.reason)};
            if (m_imageNames)
                values << TextValue(record.imageName);
            // The WHERE clause matches only this id while it still reads "started".
            values << qlonglong(id) << ProductionResultWord(ProductionResult::Started);
            if (!raiseCounter(query, record, failure) ||
                !Run(query,
                     QStringLiteral("UPDATE production_records SET station = ?, adapter = ?, rom_id = ?, command = ?,"
                                    " image_sha256 = ?, serial = ?, family = ?, result = ?, reason = ?%1"
                                    " WHERE id = ? AND result = ?")
                         .arg(m_imageNames ? QStringLiteral(", image_name = ?") : QString()),
                     values, failure))
                return false;
            // No row is changed when the id does not exist or the record was already completed;
            // either way it is refused.
            if (query.numRowsAffected() != 1) {
                failure.message = QStringLiteral("it is not a started record");
                return false;
            }
            return true;
        },
        error);
}

std::optional<std::vector<ProductionRecord>> ProductionLog::records(const ProductionLogFilter& filter, QString* error) {
    // A log that keeps no names gives each record none.
    QString sql = QStringLiteral("SELECT time_utc, station, adapter, rom_id, command, image_sha256, serial, family,"
                                 " result, reason, %1 FROM production_records")
                      .arg(m_imageNames ? QStringLiteral("image_name") : QStringLiteral("''"));
    QStringList conditions;
    QVariantList values;
    // Each filter that is set adds one condition, and all conditions are joined with AND.
    if (filter.since) {
        conditions << QStringLiteral("time_utc >= ?");
        values << TimeText(*filter.since);
    }
    if (!filter.romId.isEmpty()) {
        conditions << QStringLiteral("rom_id = ?");
        values << filter.romId.toUpper();
    }
    if (filter.serial) {
        conditions << QStringLiteral("serial = ?");
        values << qlonglong(*filter.serial);
    }
    // Asking for interrupted runs also returns records still marked "started".
    if (filter.result == ProductionResultWord(ProductionResult::Interrupted)) {
        // A run that never completed its record was interrupted as surely as one that said so.
        conditions << QStringLiteral("result IN (?, ?)");
        values << filter.result << ProductionResultWord(ProductionResult::Started);
    } else if (!filter.result.isEmpty()) {
        conditions << QStringLiteral("result = ?");
        values << filter.result;
    }
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QLatin1String(" AND "));
    // Records with the same time come out in id order.
    sql += QStringLiteral(" ORDER BY time_utc, id");

    QSqlQuery query(database());
    // Forward-only: the rows are read once, in order.
    query.setForwardOnly(true);
    Failure failure;
    if (!Run(query, sql, values, failure)) {
        SetError(error, QStringLiteral("cannot read %1: %2").arg(m_description, failure.message));
        return std::nullopt;
    }
    std::vector<ProductionRecord> out;
    while (query.next())
        out.push_back(recordOf(query));
    // An error while stepping through the rows ends the read with no records rather than a partial
    // list.
    if (query.lastError().isValid()) {
        SetError(error, QStringLiteral("cannot read %1: %2").arg(m_description, SqlErrorText(query.lastError())));
        return std::nullopt;
    }
    return out;
}

} // namespace kv
