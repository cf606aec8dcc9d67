// The production log on both databases: records in and out, serial numbers handed out once, and
// four processes allocating from one family at the same moment. The PostgreSQL cases run where
// PGHOST or PGPORT points at a server (each test in a database of its own, dropped afterwards);
// with KV_REQUIRE_POSTGRESQL=1 a missing server fails them instead of skipping them.
#include "ProductionLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>

using kv::PostgresLocation;
using kv::ProductionLog;
using kv::ProductionLogFilter;
using kv::ProductionRecord;

namespace {

enum class Backend { SQLite, PostgreSQL };

void PrintTo(Backend backend, std::ostream* os) {
    *os << (backend == Backend::SQLite ? "SQLite" : "PostgreSQL");
}

bool havePostgres() {
    return qEnvironmentVariableIsSet("PGHOST") || qEnvironmentVariableIsSet("PGPORT");
}

// Runs statements on a connection of the test's own (libpq's environment, the given database).
bool postgresExec(const QString& database, const QStringList& statements, QString* error) {
    static int count = 0;
    const QString name = QStringLiteral("kv_test_admin_%1").arg(++count);
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setDatabaseName(database);
        ok = db.open();
        if (!ok)
            *error = db.lastError().text();
        for (int i = 0; ok && i < statements.size(); ++i) {
            QSqlQuery query(db);
            ok = query.exec(statements[i]);
            if (!ok)
                *error = query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Sets environment variables for its life, then puts them back.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<const char*, QString>& values) {
        for (const auto& [name, value] : values) {
            m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value.toUtf8());
        }
    }
    ~ScopedEnvironment() {
        for (const Saved& s : m_saved) {
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    std::vector<Saved> m_saved;
};

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

ProductionRecord record(const char* time, const char* romId, const char* command, const char* result,
                        std::optional<qint64> serial = std::nullopt, int family = -1) {
    ProductionRecord r;
    r.time = time ? utc(time) : QDateTime();
    r.station = QStringLiteral("station-1");
    r.adapter = QStringLiteral("serial bus adapter on /dev/ttyUSB0");
    r.romId = QString::fromLatin1(romId);
    r.command = QString::fromLatin1(command);
    r.result = QString::fromLatin1(result);
    r.serial = serial;
    r.family = family;
    return r;
}

std::vector<qint64> serialsOf(const std::vector<ProductionRecord>& records) {
    std::vector<qint64> out;
    out.reserve(records.size());
    for (const ProductionRecord& r : records)
        out.push_back(r.serial.value_or(-1));
    return out;
}

// A fresh, empty log on one backend for each test: an SQLite file in a folder that does not exist
// yet, or a PostgreSQL database made for the test.
class ProductionLogTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::SQLite) {
            ASSERT_TRUE(m_dir.isValid());
            m_path = m_dir.filePath(QStringLiteral("line/production.sqlite"));
            m_where = QStringLiteral("sqlite:") + m_path;
            return;
        }
        if (!havePostgres()) {
            if (qEnvironmentVariableIntValue("KV_REQUIRE_POSTGRESQL") != 0)
                FAIL() << "KV_REQUIRE_POSTGRESQL is set but neither PGHOST nor PGPORT is";
            GTEST_SKIP() << "no PostgreSQL server: set PGHOST/PGPORT (or run under pg_virtualenv)";
        }
        static int count = 0;
        m_database = QStringLiteral("kv_log_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++count);
        QString error;
        ASSERT_TRUE(postgresExec(QString(),
                                 {QStringLiteral("SET client_min_messages TO warning"),
                                  QStringLiteral("DROP DATABASE IF EXISTS ") + m_database,
                                  QStringLiteral("CREATE DATABASE ") + m_database},
                                 &error))
            << qPrintable(error);
        m_where = QStringLiteral("postgresql:///") + m_database;
    }
    void TearDown() override {
        if (m_database.isEmpty())
            return;
        QString error;
        EXPECT_TRUE(postgresExec(QString(), {QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_database)},
                                 &error))
            << qPrintable(error);
    }

    std::unique_ptr<ProductionLog> open() {
        QString error;
        std::unique_ptr<ProductionLog> log = ProductionLog::open(m_where, &error);
        EXPECT_TRUE(log) << qPrintable(error);
        return log;
    }

    // Runs statements on the log's database around the log's own code.
    void execBehindTheLog(const QStringList& statements) {
        if (GetParam() == Backend::PostgreSQL) {
            QString error;
            EXPECT_TRUE(postgresExec(m_database, statements, &error)) << qPrintable(error);
            return;
        }
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_path).path()));
        const QString name = QStringLiteral("kv_test_raw_sqlite");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_path);
            ASSERT_TRUE(db.open()) << qPrintable(db.lastError().text());
            for (const QString& statement : statements) {
                QSqlQuery query(db);
                EXPECT_TRUE(query.exec(statement)) << qPrintable(query.lastError().text());
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Writes around the log's own code, as an older program or an import would have.
    void insertBehindTheLog(qint64 serial, int family) {
        const QString name = QStringLiteral("kv_test_raw");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(
                GetParam() == Backend::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
            db.setDatabaseName(GetParam() == Backend::SQLite ? m_path : m_database);
            ASSERT_TRUE(db.open()) << qPrintable(db.lastError().text());
            QSqlQuery query(db);
            query.prepare(QStringLiteral(
                "INSERT INTO production_records (time_utc, station, adapter, rom_id, command, image_sha256,"
                " serial, family, result, reason) VALUES ('2020-01-01T00:00:00.000Z', 'old', '', '', 'id', '', ?, ?,"
                " 'programmed', '')"));
            query.addBindValue(qlonglong(serial));
            query.addBindValue(family);
            EXPECT_TRUE(query.exec()) << qPrintable(query.lastError().text());
        }
        QSqlDatabase::removeDatabase(name);
    }

    QTemporaryDir m_dir;
    QString m_path;
    QString m_database;
    QString m_where;
};

TEST_P(ProductionLogTest, RecordsComeBackWholeOldestFirstAndFiltered) {
    auto log = open();
    ASSERT_TRUE(log);
    std::vector<ProductionRecord> in = {
        record("2024-03-01T10:00:00.125Z", "2800000000000A01", "write", "programmed"),
        record("2024-03-01T10:05:00.000Z", "2800000000000A02", "write", "failed"),
        record("2024-03-01T10:07:00.000Z", "2800000000000A01", "id", "programmed", 77, 0x28),
        record("2024-02-28T23:59:59.999Z", "2800000000000A03", "protect", "refused"), // appended late
    };
    in[0].imageSha256 = QString(64, QLatin1Char('a'));
    in[0].imageName = QStringLiteral("firmware.hex");
    in[1].reason = QStringLiteral("no presence pulse after programming");
    // Given with an offset: the same instant comes back in UTC.
    in[2].time = QDateTime(QDate(2024, 3, 1), QTime(12, 7), QTimeZone(2 * 3600));
    for (const ProductionRecord& r : in) {
        QString error;
        ASSERT_TRUE(log->append(r, &error)) << qPrintable(error);
    }

    QString error;
    const auto all = log->records({}, &error);
    ASSERT_TRUE(all) << qPrintable(error);
    ASSERT_EQ(all->size(), 4u);
    const std::vector<int> order = {3, 0, 1, 2};
    for (size_t i = 0; i < order.size(); ++i) {
        const ProductionRecord& want = in[size_t(order[i])];
        const ProductionRecord& got = (*all)[i];
        EXPECT_EQ(got.time, want.time) << i;
        EXPECT_EQ(got.time.timeSpec(), Qt::UTC) << i;
        EXPECT_EQ(got.station, want.station);
        EXPECT_EQ(got.adapter, want.adapter);
        EXPECT_EQ(got.romId, want.romId);
        EXPECT_EQ(got.command, want.command);
        EXPECT_EQ(got.imageSha256, want.imageSha256);
        EXPECT_EQ(got.imageName, want.imageName);
        EXPECT_EQ(got.serial, want.serial);
        EXPECT_EQ(got.family, want.family);
        EXPECT_EQ(got.result, want.result);
        EXPECT_EQ(got.reason, want.reason);
    }

    struct Case {
        const char* name;
        ProductionLogFilter filter;
        std::vector<QString> romIds; // the records expected, oldest first
    };
    const QString a1 = QStringLiteral("2800000000000A01");
    const QString a2 = QStringLiteral("2800000000000A02");
    const QString a3 = QStringLiteral("2800000000000A03");
    const std::vector<Case> cases = {
        {"since, inclusive to the millisecond", {utc("2024-03-01T10:05:00.000Z"), {}, {}, {}}, {a2, a1}},
        {"since, one millisecond later", {utc("2024-03-01T10:05:00.001Z"), {}, {}, {}}, {a1}},
        {"since, given with an offset", {utc("2024-03-01T11:00:00+01:00"), {}, {}, {}}, {a1, a2, a1}},
        {"ROM ID, any case", {{}, QStringLiteral("2800000000000a01"), {}, {}}, {a1, a1}},
        {"serial", {{}, {}, 77, {}}, {a1}},
        {"result", {{}, {}, {}, QStringLiteral("refused")}, {a3}},
        {"ROM ID and result", {{}, a1, {}, QStringLiteral("programmed")}, {a1, a1}},
        {"since and result", {utc("2024-03-01T10:01:00Z"), {}, {}, QStringLiteral("programmed")}, {a1}},
        {"nothing matches", {{}, a2, {}, QStringLiteral("programmed")}, {}},
    };
    for (const Case& c : cases) {
        const auto got = log->records(c.filter, &error);
        ASSERT_TRUE(got) << c.name << ": " << qPrintable(error);
        std::vector<QString> romIds;
        for (const ProductionRecord& r : *got)
            romIds.push_back(r.romId);
        EXPECT_EQ(romIds, c.romIds) << c.name;
    }

    // A record without a time is stamped when it is appended.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    ASSERT_TRUE(log->append(record(nullptr, "", "redirect", "spoiled"), &error)) << qPrintable(error);
    const auto stamped = log->records({{}, {}, {}, QStringLiteral("spoiled")}, &error);
    ASSERT_TRUE(stamped && stamped->size() == 1) << qPrintable(error);
    EXPECT_GE(stamped->front().time, before);
    EXPECT_LE(stamped->front().time, QDateTime::currentDateTimeUtc());
}

TEST_P(ProductionLogTest, RefusesMalformedRecordsAndStoresNothing) {
    auto log = open();
    ASSERT_TRUE(log);
    struct Case {
        const char* name;
        ProductionRecord record;
    };
    const std::vector<Case> cases = {
        {"ROM ID not 16 hex digits", record(nullptr, "28000000000A01", "write", "programmed")},
        {"ROM ID not hex", record(nullptr, "28000000000000G1", "write", "programmed")},
        {"unknown command", record(nullptr, "", "erase", "programmed")},
        {"unknown result", record(nullptr, "", "write", "ok")},
        {"serial past 48 bits", record(nullptr, "", "id", "programmed", ProductionLog::MaxSerial + 1, 1)},
        {"negative serial", record(nullptr, "", "id", "programmed", -1, 1)},
        {"serial without family", record(nullptr, "", "id", "programmed", 5)},
        {"family past 255", record(nullptr, "", "id", "programmed", 5, 256)},
        {"started, but not by start()", record(nullptr, "", "write", "started")},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(log->append(c.record, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    QString error;
    const auto stored = log->records({}, &error);
    ASSERT_TRUE(stored) << qPrintable(error);
    EXPECT_TRUE(stored->empty());
    // None of them moved a counter either.
    EXPECT_EQ(log->allocateSerial(1, QStringLiteral("s"), QString(), &error), 1) << qPrintable(error);
}

// A run's record is stored as started before the chip is touched and completed once: until then
// (for good, when the run was killed) it reads as interrupted.
TEST_P(ProductionLogTest, AStartedRecordIsCompletedOnceAndReadsInterruptedUntilThen) {
    auto log = open();
    ASSERT_TRUE(log);
    QString error;
    ProductionRecord write = record("2024-05-01T08:00:00.000Z", "", "write", "programmed");
    write.imageSha256 = QString(64, QLatin1Char('B'));
    write.imageName = QStringLiteral("golden.epr");
    const auto started = log->start(write, &error);
    ASSERT_TRUE(started) << qPrintable(error);
    const auto killed = log->start(record(nullptr, "2800000000000A02", "id", "programmed", 40, 0x28), &error);
    ASSERT_TRUE(killed) << qPrintable(error);
    ASSERT_TRUE(log->append(record(nullptr, "2800000000000A03", "protect", "interrupted"), &error))
        << qPrintable(error);
    // The killed run's number is taken like any other.
    EXPECT_EQ(log->allocateSerial(0x28, QStringLiteral("s"), QString(), &error), 41) << qPrintable(error);

    const auto interrupted = log->records({{}, {}, {}, QStringLiteral("interrupted")}, &error);
    ASSERT_TRUE(interrupted) << qPrintable(error);
    ASSERT_EQ(interrupted->size(), 3u);
    EXPECT_EQ(interrupted->front().result, QStringLiteral("started"));
    EXPECT_EQ(interrupted->front().imageSha256, QString(64, QLatin1Char('b')));
    EXPECT_EQ(interrupted->front().imageName, write.imageName);
    for (const ProductionRecord& r : *interrupted)
        EXPECT_EQ(kv::ProductionRecordState(r.result), QStringLiteral("interrupted")) << qPrintable(r.result);

    ProductionRecord done = write;
    done.time = utc("2024-05-01T08:00:09.000Z");
    done.romId = QStringLiteral("2800000000000a01");
    done.adapter = QStringLiteral("Serial adapter /dev/ttyUSB0: Not answering");
    done.reason = QStringLiteral("chip 2800000000000A01: 8 byte(s) programmed");
    ASSERT_TRUE(log->complete(*started, done, &error)) << qPrintable(error);
    const auto programmed = log->records({{}, {}, {}, QStringLiteral("programmed")}, &error);
    ASSERT_TRUE(programmed && programmed->size() == 1) << qPrintable(error);
    EXPECT_EQ(programmed->front().time, write.time); // when the chip was first touched
    EXPECT_EQ(programmed->front().romId, QStringLiteral("2800000000000A01"));
    EXPECT_EQ(programmed->front().adapter, done.adapter);
    EXPECT_EQ(programmed->front().reason, done.reason);
    EXPECT_EQ(programmed->front().imageName, write.imageName);
    EXPECT_EQ(kv::ProductionRecordState(programmed->front().result), QStringLiteral("completed"));

    // Completed once only, never as "started", never a record that was not started.
    struct Case {
        const char* name;
        qint64 id;
        const char* result;
    };
    const Case refused[] = {{"completed twice", *started, "failed"},
                            {"completed as started", *killed, "started"},
                            {"no such record", *killed + 1000, "failed"}};
    for (const Case& c : refused) {
        error.clear();
        EXPECT_FALSE(log->complete(c.id, record(nullptr, "", "write", c.result), &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    const auto all = log->records({}, &error);
    ASSERT_TRUE(all) << qPrintable(error);
    EXPECT_EQ(all->size(), 4u);
    EXPECT_EQ(log->records({{}, {}, {}, QStringLiteral("interrupted")}, &error)->size(), 2u);
}

// A log made before records kept the image's name: it opens and reads as it did, and keeps names
// from then on. On PostgreSQL a station's role that may write records but not alter the table
// uses the log without names.
TEST_P(ProductionLogTest, ALogFromBeforeImageNamesOpensAndReadsAsBefore) {
    const bool postgres = GetParam() == Backend::PostgreSQL;
    const QString records =
        QStringLiteral("CREATE TABLE production_records (id %1, time_utc %2 NOT NULL, station TEXT NOT NULL,"
                       " adapter TEXT NOT NULL, rom_id TEXT NOT NULL, command TEXT NOT NULL,"
                       " image_sha256 TEXT NOT NULL,"
                       " serial BIGINT CHECK (serial BETWEEN 0 AND 281474976710655),"
                       " family INTEGER CHECK (family BETWEEN 0 AND 255), result TEXT NOT NULL,"
                       " reason TEXT NOT NULL)")
            .arg(postgres ? QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY")
                          : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"),
                 postgres ? QStringLiteral("TEXT COLLATE \"C\"") : QStringLiteral("TEXT"));
    ASSERT_NO_FATAL_FAILURE(execBehindTheLog(
        {records,
         QStringLiteral("CREATE TABLE serial_counters (family INTEGER PRIMARY KEY CHECK (family BETWEEN 0 AND 255),"
                        " next_serial BIGINT NOT NULL)"),
         QStringLiteral("INSERT INTO production_records (time_utc, station, adapter, rom_id, command, image_sha256,"
                        " serial, family, result, reason) VALUES ('2020-01-01T00:00:00.000Z', 'old', 'sim',"
                        " '2800000000000A01', 'write', '%1', NULL, NULL, 'programmed', 'then')")
             .arg(QString(64, QLatin1Char('d')))}));
    ProductionRecord named = record("2024-01-01T00:00:00.000Z", "2800000000000A02", "write", "programmed");
    named.imageName = QStringLiteral("firmware.hex");

    if (postgres) {
        // The station's role: records and counters, not the table's shape.
        const QString role = m_database + QStringLiteral("_station");
        QString error;
        ASSERT_TRUE(postgresExec(m_database,
                                 {QStringLiteral("DROP ROLE IF EXISTS ") + role,
                                  QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'station-pw'").arg(role),
                                  QStringLiteral("GRANT SELECT, INSERT, UPDATE ON production_records, serial_counters"
                                                 " TO ") +
                                      role},
                                 &error))
            << qPrintable(error);
        const QString host = qEnvironmentVariable("PGHOST", QStringLiteral("localhost"));
        QUrl url;
        url.setScheme(QStringLiteral("postgresql"));
        url.setUserName(role);
        url.setPassword(QStringLiteral("station-pw"));
        url.setHost(host.startsWith(QLatin1Char('/')) ? QStringLiteral("localhost") : host);
        url.setPort(qEnvironmentVariable("PGPORT", QStringLiteral("5432")).toInt());
        url.setPath(QLatin1Char('/') + m_database);
        auto station = ProductionLog::open(url.toString(QUrl::FullyEncoded), &error);
        ASSERT_TRUE(station) << qPrintable(error);
        ASSERT_TRUE(station->append(named, &error)) << qPrintable(error);
        const auto seen = station->records({}, &error);
        ASSERT_TRUE(seen) << qPrintable(error);
        ASSERT_EQ(seen->size(), 2u);
        EXPECT_EQ(seen->front().station, QStringLiteral("old"));
        EXPECT_EQ(seen->back().romId, named.romId);
        EXPECT_TRUE(seen->back().imageName.isEmpty()) << "a log that keeps no names gives none";
        station.reset();
        ASSERT_TRUE(
            postgresExec(m_database, {QStringLiteral("DELETE FROM production_records WHERE station <> 'old'")}, &error))
            << qPrintable(error);
    }

    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        auto log = open();
        ASSERT_TRUE(log);
        QString error;
        if (opening == 1) {
            ASSERT_TRUE(log->append(named, &error)) << qPrintable(error);
        }
        const auto all = log->records({}, &error);
        ASSERT_TRUE(all) << qPrintable(error);
        ASSERT_EQ(all->size(), 2u);
        const ProductionRecord& old = all->front();
        EXPECT_EQ(old.time, utc("2020-01-01T00:00:00.000Z"));
        EXPECT_EQ(old.station, QStringLiteral("old"));
        EXPECT_EQ(old.romId, QStringLiteral("2800000000000A01"));
        EXPECT_EQ(old.imageSha256, QString(64, QLatin1Char('d')));
        EXPECT_EQ(old.reason, QStringLiteral("then"));
        EXPECT_TRUE(old.imageName.isEmpty());
        EXPECT_EQ(all->back().imageName, named.imageName);
    }
}

TEST_P(ProductionLogTest, SerialNumbersStartAtOneAndAreNeverHandedOutTwice) {
    const QString station = QStringLiteral("station-7");
    const QString adapter = QStringLiteral("bus adapter #2");
    {
        auto log = open();
        ASSERT_TRUE(log);
        QString error;
        for (qint64 want : {1, 2, 3})
            EXPECT_EQ(log->allocateSerial(0x28, station, adapter, &error), want) << qPrintable(error);
        // Each family counts on its own.
        EXPECT_EQ(log->allocateSerial(0x01, station, adapter, &error), 1) << qPrintable(error);

        // A number programmed by hand is skipped past; one below the counter changes nothing.
        ASSERT_TRUE(log->append(record(nullptr, "2800000000000B01", "id", "programmed", 10, 0x28), &error))
            << qPrintable(error);
        EXPECT_EQ(log->allocateSerial(0x28, station, adapter, &error), 11) << qPrintable(error);
        ASSERT_TRUE(log->append(record(nullptr, "2800000000000B02", "id", "failed", 5, 0x28), &error))
            << qPrintable(error);
        EXPECT_EQ(log->allocateSerial(0x28, station, adapter, &error), 12) << qPrintable(error);

        // A number chosen by hand is taken only while no record holds it, and is then skipped past.
        bool taken = false;
        EXPECT_FALSE(log->reserveSerial(0x28, 10, station, adapter, &taken, &error));
        EXPECT_TRUE(taken);
        EXPECT_TRUE(log->reserveSerial(0x28, 20, station, adapter, &taken, &error)) << qPrintable(error);
        EXPECT_FALSE(taken);
        EXPECT_EQ(log->allocateSerial(0x28, station, adapter, &error), 21) << qPrintable(error);

        const auto allocated = log->records({{}, {}, {}, QStringLiteral("allocated")}, &error);
        ASSERT_TRUE(allocated) << qPrintable(error);
        EXPECT_EQ(serialsOf(*allocated), (std::vector<qint64>{1, 2, 3, 1, 11, 12, 20, 21}));
        const ProductionRecord& last = allocated->back();
        EXPECT_EQ(last.command, QStringLiteral("id"));
        EXPECT_EQ(last.family, 0x28);
        EXPECT_EQ(last.station, station);
        EXPECT_EQ(last.adapter, adapter);
        EXPECT_TRUE(last.romId.isEmpty());
    }
    // The counter outlives the connection, and a number written behind the log's back (an older
    // program, an import) is skipped past too.
    insertBehindTheLog(100, 0x28);
    auto log = open();
    ASSERT_TRUE(log);
    QString error;
    EXPECT_EQ(log->allocateSerial(0x28, station, adapter, &error), 101) << qPrintable(error);
    EXPECT_EQ(log->allocateSerial(0x01, station, adapter, &error), 2) << qPrintable(error);
}

TEST_P(ProductionLogTest, RefusesOnceTheFortyEightBitsAreUsedUp) {
    auto log = open();
    ASSERT_TRUE(log);
    QString error;
    ASSERT_TRUE(log->append(record(nullptr, "", "id", "programmed", ProductionLog::MaxSerial - 1, 9), &error))
        << qPrintable(error);
    EXPECT_EQ(log->allocateSerial(9, QStringLiteral("s"), QString(), &error), ProductionLog::MaxSerial)
        << qPrintable(error);
    for (int i = 0; i < 2; ++i) {
        error.clear();
        EXPECT_FALSE(log->allocateSerial(9, QStringLiteral("s"), QString(), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("48-bit"))) << qPrintable(error);
    }
    // Nothing was recorded for the refusals; other families go on.
    const auto allocated = log->records({{}, {}, {}, QStringLiteral("allocated")}, &error);
    ASSERT_TRUE(allocated) << qPrintable(error);
    EXPECT_EQ(serialsOf(*allocated), std::vector<qint64>{ProductionLog::MaxSerial});
    EXPECT_EQ(log->allocateSerial(8, QStringLiteral("s"), QString(), &error), 1) << qPrintable(error);

    for (int family : {-1, 256}) {
        error.clear();
        EXPECT_FALSE(log->allocateSerial(family, QStringLiteral("s"), QString(), &error)) << family;
        EXPECT_FALSE(error.isEmpty());
    }
}

// Four stations allocate 1000 numbers each from one family, all at the same moment, starting on
// a database none of them has opened yet.
TEST_P(ProductionLogTest, FourProcessesAtOnceGetEveryNumberExactlyOnce) {
    constexpr int Processes = 4;
    constexpr int Each = 1000;
    std::vector<std::unique_ptr<QProcess>> processes;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Processes; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProgram(QStringLiteral(KV_SERIAL_ALLOCATOR));
        p->setArguments(
            {m_where, QStringLiteral("0x28"), QString::number(Each), QStringLiteral("station-%1").arg(i + 1)});
        p->start();
        processes.push_back(std::move(p));
    }
    std::vector<qint64> all;
    for (int i = 0; i < Processes; ++i) {
        QProcess& p = *processes[size_t(i)];
        // No time limit of our own: the test runner's timeout catches a hang.
        ASSERT_TRUE(p.waitForFinished(-1)) << "station " << i + 1 << ": " << qPrintable(p.errorString());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "station " << i + 1;
        EXPECT_EQ(p.exitCode(), 0) << "station " << i + 1 << ": " << p.readAllStandardError().toStdString();
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        std::vector<qint64> mine;
        for (const QByteArray& line : lines) {
            if (!line.isEmpty())
                mine.push_back(line.toLongLong());
        }
        EXPECT_EQ(mine.size(), size_t(Each)) << "station " << i + 1;
        // One station's own numbers only ever go up.
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()) &&
                    std::adjacent_find(mine.begin(), mine.end()) == mine.end())
            << "station " << i + 1;
        all.insert(all.end(), mine.begin(), mine.end());
    }
    const qint64 elapsed = timer.elapsed();
    std::printf("[ timing   ] %d x %d allocations on %s: %lld ms\n", Processes, Each,
                GetParam() == Backend::SQLite ? "SQLite" : "PostgreSQL", static_cast<long long>(elapsed));
    RecordProperty("allocation_ms", std::to_string(elapsed));

    std::sort(all.begin(), all.end());
    std::vector<qint64> expected(std::size_t(Processes) * Each);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = qint64(i) + 1;
    EXPECT_TRUE(all == expected) << "not exactly 1.." << Processes * Each << " once each (" << all.size()
                                 << " numbers)";

    auto log = open();
    ASSERT_TRUE(log);
    QString error;
    const auto allocated = log->records({{}, {}, {}, QStringLiteral("allocated")}, &error);
    ASSERT_TRUE(allocated) << qPrintable(error);
    EXPECT_EQ(allocated->size(), size_t(Processes * Each));
    std::vector<qint64> logged = serialsOf(*allocated);
    std::sort(logged.begin(), logged.end());
    EXPECT_TRUE(logged == expected) << "the log's allocated records are not 1.." << Processes * Each;
    EXPECT_EQ(log->allocateSerial(0x28, QStringLiteral("after"), QString(), &error), Processes * Each + 1)
        << qPrintable(error);
}

INSTANTIATE_TEST_SUITE_P(Backends, ProductionLogTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
                         });

TEST(ProductionLogOpen, FailsWithAReasonWhereNoLogCanBe) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file where a folder should be: no one, root included, can make a folder inside it.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QFile garbage(dir.filePath(QStringLiteral("garbage.sqlite")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    struct Case {
        QString where;
        QString reason; // a part of the error
    };
    const std::vector<Case> cases = {
        {QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("blocker/line/production.sqlite")),
         QStringLiteral("cannot create the folder ") + dir.filePath(QStringLiteral("blocker/line"))},
        {QStringLiteral("sqlite:") + dir.path(), QStringLiteral("folder")},
        {QStringLiteral("sqlite:") + garbage.fileName(), QStringLiteral("not a database")},
        {QStringLiteral("sqlite:"), QStringLiteral("sqlite:PATH")},
        {QStringLiteral("mysql://host/db"), QStringLiteral("unknown production log \"mysql:\"")},
        {QStringLiteral("production.sqlite"), QStringLiteral("unknown production log")},
        {QStringLiteral("alice:s3cret@host/db"), QStringLiteral("unknown production log \"alice:\"")},
        {QStringLiteral("s3cret"), QStringLiteral("unknown production log")},
        {QStringLiteral("postgresql://host:notaport/db"), QStringLiteral("not a PostgreSQL URL")},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(ProductionLog::open(c.where, &error)) << qPrintable(c.where);
        EXPECT_TRUE(error.contains(c.reason)) << qPrintable(c.where) << " -> " << qPrintable(error);
        EXPECT_FALSE(error.contains(QStringLiteral("s3cret"))) << qPrintable(c.where) << " -> " << qPrintable(error);
    }
}

TEST(ProductionLogUrl, ReadsEveryPartAndRefusesWhatIsNotAUrl) {
    struct Good {
        const char* url;
        PostgresLocation want;
    };
    const std::vector<Good> good = {
        {"postgresql://alice:s3cret@db.line.example:5433/line1", {"alice", "s3cret", "db.line.example", 5433, "line1"}},
        {"postgres://alice@db.line.example/line1", {"alice", "", "db.line.example", -1, "line1"}},
        {"postgresql://db.line.example", {"", "", "db.line.example", -1, ""}},
        {"postgresql://:6543/line1", {"", "", "", 6543, "line1"}},
        {"postgresql:///line1", {"", "", "", -1, "line1"}},
        {"postgresql://", {"", "", "", -1, ""}},
        {"postgresql://bob:p%40ss%3Aw%2Fd@10.0.0.5/line%201", {"bob", "p@ss:w/d", "10.0.0.5", -1, "line 1"}},
        {"postgresql://bob@[::1]:5432/line1", {"bob", "", "::1", 5432, "line1"}},
        {"POSTGRESQL://Alice@Host/Line1", {"Alice", "", "host", -1, "Line1"}},
    };
    for (const Good& g : good) {
        QString error;
        const auto got = ProductionLog::parsePostgresUrl(QString::fromLatin1(g.url), &error);
        ASSERT_TRUE(got) << g.url << ": " << qPrintable(error);
        EXPECT_EQ(got->user, g.want.user) << g.url;
        EXPECT_EQ(got->password, g.want.password) << g.url;
        EXPECT_EQ(got->host, g.want.host) << g.url;
        EXPECT_EQ(got->port, g.want.port) << g.url;
        EXPECT_EQ(got->database, g.want.database) << g.url;
        if (!g.want.password.isEmpty()) {
            EXPECT_FALSE(ProductionLog::describePostgres(*got).contains(g.want.password)) << g.url;
        }
    }

    const char* const bad[] = {
        "mysql://alice:s3cret@host/db",
        "postgresql:alice:s3cret@host/db",
        "postgresql://alice:s3cret@host:99999/db",
        "postgresql://alice:s3cret@host:0/db",
        "postgresql://alice:s3cret@host:port/db",
        "postgresql://alice:s3cret@host/db/extra",
        "postgresql://alice:s3cret@host/db?sslmode=require",
        "postgresql://alice:s3cret@host/db#x",
        "postgresql://alice:s3cret@ho st/db",
        "s3cret",
        "",
    };
    for (const char* url : bad) {
        QString error;
        EXPECT_FALSE(ProductionLog::parsePostgresUrl(QString::fromLatin1(url), &error)) << url;
        EXPECT_FALSE(error.isEmpty()) << url;
        EXPECT_FALSE(error.contains(QStringLiteral("s3cret"))) << url << " -> " << qPrintable(error);
    }
}

TEST(ProductionLogUrl, DescriptionFillsInFromTheEnvironmentAsLibpqWould) {
    {
        ScopedEnvironment env({{"PGUSER", QString()},
                               {"PGHOST", QString()},
                               {"PGPORT", QString()},
                               {"PGDATABASE", QString()},
                               {"PGPASSWORD", QStringLiteral("envsecret")}});
        EXPECT_EQ(ProductionLog::describePostgres({"alice", "s3cret", "db.line.example", 5433, "line1"}),
                  QStringLiteral("PostgreSQL alice@db.line.example:5433/line1"));
    }
    ScopedEnvironment env({{"PGUSER", QStringLiteral("bob")},
                           {"PGHOST", QStringLiteral("10.1.1.1")},
                           {"PGPORT", QStringLiteral("6000")},
                           {"PGDATABASE", QStringLiteral("line9")},
                           {"PGPASSWORD", QStringLiteral("envsecret")}});
    EXPECT_EQ(ProductionLog::describePostgres({}), QStringLiteral("PostgreSQL bob@10.1.1.1:6000/line9"));
    EXPECT_EQ(ProductionLog::describePostgres({"", "", "", -1, "other"}),
              QStringLiteral("PostgreSQL bob@10.1.1.1:6000/other"));
}

TEST(ProductionLogUrl, AFailedConnectionNeverShowsThePassword) {
    // Nothing listens on port 1: the connection is refused at once.
    QString error;
    EXPECT_FALSE(ProductionLog::open(QStringLiteral("postgresql://kvuser:s3cret-pw@127.0.0.1:1/line1"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("PostgreSQL kvuser@127.0.0.1:1/line1"))) << qPrintable(error);
    EXPECT_FALSE(error.contains(QStringLiteral("s3cret-pw"))) << qPrintable(error);
}

// Against the server: the password in the URL is used, and shown nowhere.
TEST(ProductionLogPostgreSQL, PasswordInTheUrlIsUsedAndNeverShown) {
    const QString user = qEnvironmentVariable("PGUSER");
    const QString password = qEnvironmentVariable("PGPASSWORD");
    if (!havePostgres() || user.isEmpty() || password.isEmpty()) {
        if (qEnvironmentVariableIntValue("KV_REQUIRE_POSTGRESQL") != 0)
            FAIL() << "KV_REQUIRE_POSTGRESQL is set but PGHOST/PGPORT, PGUSER or PGPASSWORD is not";
        GTEST_SKIP() << "needs a PostgreSQL server with PGUSER and PGPASSWORD";
    }
    // Host and port given, so that the password really is asked for (a local socket may not).
    const QString host = qEnvironmentVariable("PGHOST", QStringLiteral("localhost"));
    const QString port = qEnvironmentVariable("PGPORT", QStringLiteral("5432"));
    const auto url = [&](const QString& pw) {
        QUrl u;
        u.setScheme(QStringLiteral("postgresql"));
        u.setUserName(user);
        u.setPassword(pw);
        u.setHost(host.startsWith(QLatin1Char('/')) ? QStringLiteral("localhost") : host);
        u.setPort(port.toInt());
        u.setPath(QLatin1Char('/') + qEnvironmentVariable("PGDATABASE", QStringLiteral("postgres")));
        return u.toString(QUrl::FullyEncoded);
    };
    ScopedEnvironment noPassword({{"PGPASSWORD", QString()}});

    QString error;
    auto log = ProductionLog::open(url(password), &error);
    ASSERT_TRUE(log) << qPrintable(error.replace(password, QStringLiteral("***")));
    EXPECT_FALSE(log->description().contains(password));
    EXPECT_TRUE(log->description().startsWith(QStringLiteral("PostgreSQL ") + user + QLatin1Char('@')))
        << qPrintable(log->description());
    log.reset();

    const QString wrong = QStringLiteral("wrong-") + password;
    error.clear();
    if (auto trusted = ProductionLog::open(url(wrong), &error)) {
        // A server that does not check passwords (trust): there is no refusal to look at.
        EXPECT_FALSE(trusted->description().contains(wrong));
        std::printf("note: the server took a wrong password; the refused connection was not seen\n");
        return;
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(wrong)) << "the refusal shows the password";
    EXPECT_FALSE(error.contains(password)) << "the refusal shows the password";
}

} // namespace
