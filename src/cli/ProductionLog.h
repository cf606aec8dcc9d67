#pragma once

#include "ProductionResult.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSqlDatabase;

namespace kv {

namespace logsql {
enum class Backend;
struct Failure;
} // namespace logsql

// One line of the production log: what a station did to one chip and how it ended.
struct ProductionRecord {
    QDateTime time;               // UTC, set by append() when invalid
    QString station;              // e.g. host name
    QString adapter;              // adapter description
    QString romId;                // 16 hex digits or empty (stored upper case)
    QString command;              // "write", "protect", "redirect", "id"
    QString imageSha256;          // 64 hex digits, or empty (stored lower case)
    QString imageName;            // the image file's name without its folder, or empty
    std::optional<qint64> serial; // 48-bit serial number (id only)
    int family = -1;              // family code 0..255 (id only), -1 when none
    QString result;               // ProductionResultWord() of the result; any stored word comes back as it is
    QString reason;               // free text, may be empty
};

// Which records records() returns; every part that is set must match.
struct ProductionLogFilter {
    std::optional<QDateTime> since; // at or after this time
    QString romId;                  // this ROM ID (any case)
    std::optional<qint64> serial;   // this serial number
    QString result;                 // this result's word; "interrupted" takes "started" records too
};

// Where a PostgreSQL log lives, as read from a "postgresql://" URL. Empty parts (port -1) are
// left to libpq's environment (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE).
struct PostgresLocation {
    QString user;
    QString password;
    QString host;
    int port = -1;
    QString database;
};

// The production log: every write, protect, redirect and id appends a record, and serial numbers
// are handed out from it. An SQLite file for one station, or a PostgreSQL database a whole line
// of stations shares; the same statements run on both through Qt SQL.
class ProductionLog {
public:
    // where: "sqlite:PATH" (the folder is created if missing), or a PostgreSQL URL
    // "postgresql://[user[:password]@][host][:port][/dbname]" (also "postgres://"); parts left out
    // come from libpq's usual environment. Creates the tables when missing. nullptr with *error
    // (no password in it) on failure.
    static std::unique_ptr<ProductionLog> open(const QString& where, QString* error);
    // "sqlite:" + <generic data location>/kv5510/production.sqlite
    static QString defaultLocation();
    // Reads a "postgresql://" or "postgres://" URL; nullopt with *error (no password in it) when
    // it is not one or has parts this program does not take (query parameters, a fragment).
    static std::optional<PostgresLocation> parsePostgresUrl(const QString& url, QString* error);
    // "PostgreSQL user@host:port/db", the parts left out filled in as libpq would fill them from
    // the environment; never the password.
    static QString describePostgres(const PostgresLocation& location);

    ~ProductionLog();
    ProductionLog(const ProductionLog&) = delete;
    ProductionLog& operator=(const ProductionLog&) = delete;

    // "SQLite /path" or "PostgreSQL user@host:port/db" (never the password).
    QString description() const;

    // Appends one record. A record that carries a serial number and a family also raises that
    // family's counter past it, in the same transaction, so the number is never handed out. A
    // started record is stored with start() alone.
    bool append(ProductionRecord record, QString* error);

    // Stores the record of a run that is about to change a chip, with the result "started", and
    // gives its id for complete(). A run that is killed or loses its power leaves it as it is:
    // the log then shows the run as interrupted.
    std::optional<qint64> start(ProductionRecord record, QString* error);
    // Completes the started record id with how the run ended: every field but the time (which
    // stays the start's) is replaced by record's. Fails when id is no started record.
    bool complete(qint64 id, ProductionRecord record, QString* error);

    // Next serial number for the family, handed out once ever, in one transaction that also
    // appends an "allocated" record (command "id", the station, the adapter, the family, the
    // serial). Never the same number twice, even across processes and stations, even when the
    // later programming fails. The first number is 1; a number any record of the family holds is
    // skipped past. Fails once the 48-bit range is used up.
    std::optional<qint64> allocateSerial(int family, const QString& station, const QString& adapter, QString* error);
    // The same for a serial number chosen by hand: handed out only when no record of the family
    // holds it yet; *taken is set (and nothing appended) when one does.
    bool reserveSerial(int family, qint64 serial, const QString& station, const QString& adapter, bool* taken,
                       QString* error);

    // What allocateSerial (wanted empty) or reserveSerial (wanted) would hand out now, with
    // nothing stored (another station may take it first); nothing, with *taken set, when a
    // record of the family holds wanted.
    std::optional<qint64> peekSerial(int family, std::optional<qint64> wanted, bool* taken, QString* error);

    // The matching records, oldest first.
    std::optional<std::vector<ProductionRecord>> records(const ProductionLogFilter& filter, QString* error);

    static constexpr qint64 MaxSerial = 0xFFFFFFFFFFFFLL;

private:
    ProductionLog(logsql::Backend backend, QString connection, QString description);
    // The connection opened, or nullptr with *error; *password is set as soon as it is known, so
    // that open() keeps it out of every message.
    static std::unique_ptr<ProductionLog> openSqlite(const QString& file, QString* error);
    static std::unique_ptr<ProductionLog> openPostgres(const QString& url, QString* password, QString* error);
    QSqlDatabase database() const;
    bool transact(const QString& what, const std::function<bool(QSqlDatabase&, logsql::Failure&)>& body,
                  QString* error);
    // Why the record cannot be stored (the time set, the IDs' case fixed first), or empty.
    static QString normalise(ProductionRecord& record);
    // Both of the above: the next number, or the wanted one when it is free.
    std::optional<qint64> allocate(int family, std::optional<qint64> wanted, const QString& station,
                                   const QString& adapter, bool* taken, QString* error);

    logsql::Backend m_backend;
    QString m_connection; // the QSqlDatabase connection name, one per instance
    QString m_description;
    // Whether the records keep the image's name: a log made before they did gets the column when
    // it is opened, unless the user may not alter it, which leaves the names out.
    bool m_imageNames = false;
};

} // namespace kv
