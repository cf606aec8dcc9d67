#pragma once

// The production log's SQL layer, shared by its parts and by nothing else: the schema, one
// statement with its values bound, and the transaction that is run again when it loses a race.
// The same statements run on SQLite and PostgreSQL through Qt SQL.

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace kv::logsql {

enum class Backend { SQLite, PostgreSQL };

// Appends one record; the values in the columns' order (time_utc, station, adapter, rom_id,
// command, image_sha256, serial, family, result, reason).
extern const QString InsertRecord;
// Makes a family's counter row when it has none: (family, next_serial).
extern const QString CreateCounter;

// Why a statement or a transaction body stopped: a database error (which may be worth another
// attempt) or a refusal of ours, with no SQL error (never retried).
struct Failure {
    QString message;
    QSqlError sql;
};

// The database's message, with the driver's when it adds anything.
QString SqlErrorText(const QSqlError& error);
void SetError(QString* error, const QString& text);
// A connection name no other log of this process uses.
QString NewConnectionName();

// Fixed width, so that text order is time order on both databases.
QString TimeText(const QDateTime& time);
// Qt SQL binds a null QString as NULL; the text columns hold "" for nothing.
QVariant TextValue(const QString& value);
QVariant NullableSerial(const std::optional<qint64>& serial);

// Runs one statement with its values bound; false with *failure filled when it failed.
bool Run(QSqlQuery& query, const QString& sql, const QVariantList& values, Failure& failure);

// Runs body in one transaction, and again (a few times in all) when it lost a race: a busy
// database, a deadlock, a serialization failure. False with *error ("what in description: why")
// when it did not commit.
using TransactionBody = std::function<bool(QSqlDatabase& db, Failure& failure)>;
bool Transact(QSqlDatabase db, Backend backend, const QString& what, const QString& description,
              const TransactionBody& body, QString* error);

// Creates the tables and indexes that are missing.
bool CreateTables(QSqlDatabase db, Backend backend, const QString& description, QString* error);
// Whether the records table has the image_name column, which tables made before it lack: it is
// added when missing, if the database lets this user alter the table.
bool AddImageNameColumn(QSqlDatabase db, Backend backend, const QString& description);

} // namespace kv::logsql
