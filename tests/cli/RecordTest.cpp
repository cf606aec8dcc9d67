// The production log's record of runs that do not end well, with the real kv5510-prog against the
// bench served by kv5510-vbench: a kill -9 while the adapter holds a programming pulse, the adapter
// lost in the middle of a write, a log that cannot take the started record; and what `log` prints.
#include "Harness.h"
#include "LineDriverEmulator.h"
#include "ProductionLog.h"
#include "ProfileDocument.h"
#include "ProgRun.h"
#include "SimBench.h"
#include "SimFaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <ostream>

using namespace kv;

QT_BEGIN_NAMESPACE
// Failed comparisons show the text instead of its bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

constexpr int TimeoutMs = 60000;

const RomId First = testkit::MakeRomId(0x09, 0x000000000101);
const RomId Blank = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A configuration folder with a bench, a data folder for the default production log, and the
// programmer run in them.
class Station {
public:
    explicit Station(const RomId& chip, const testkit::BenchFaults& faults = {}) {
        QDir().mkpath(m_dir.filePath(QStringLiteral("cfg")));
        QFile bench(benchPath());
        EXPECT_TRUE(bench.open(QIODevice::WriteOnly) && bench.write(testkit::BenchFile({chip}, faults)) > 0);
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString benchPath() const { return m_dir.filePath(QStringLiteral("cfg/") + sim::BenchFileName); }
    // A key of the chip as the bench file holds it now.
    QString chip(const QString& key) const {
        ProfileDocument now;
        now.load(benchPath());
        return now.value(QStringLiteral("Device 1"), key, QString());
    }

    void start(QProcess& process, const QStringList& arguments) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("cfg")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral(KV_PROG_PROGRAM), arguments);
        process.closeWriteChannel();
    }
    ProgRun run(const QStringList& arguments) const {
        QProcess process;
        start(process, arguments);
        return FinishRun(process, TimeoutMs);
    }
    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }

    // The text log's lines, each split into its columns, every column whole (--wide, as a script
    // reads them); the header row first.
    std::vector<QStringList> logRows(const QStringList& options = {}, const QStringList& filter = {},
                                     bool wide = true) const {
        const ProgRun log = run(options + QStringList{QStringLiteral("log")} +
                                (wide ? QStringList{QStringLiteral("--wide")} : QStringList{}) + filter);
        EXPECT_RUN(log, 0);
        std::vector<QStringList> rows;
        for (const QString& line : log.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            rows.push_back(line.split(QLatin1Char('\t')));
        return rows;
    }

private:
    QTemporaryDir m_dir;
};

// kv5510-vbench serving the station's bench; with a pulse number it holds the chip before that
// programming pulse until it is killed (or the release file appears).
class Adapter {
public:
    Adapter(const Station& station, int holdPulse = 0) : m_holdPulse(holdPulse) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (holdPulse > 0)
            env.insert(QStringLiteral("KV_VBENCH_HOLD"),
                       QStringLiteral("%1:%2").arg(holdPulse).arg(station.path(QStringLiteral("release"))));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(KV_VBENCH_PROGRAM), {QStringLiteral("--bench"), station.benchPath()});
        m_port = readLine();
    }
    ~Adapter() { kill(); }

    QString serial() const { return QStringLiteral("serial:") + m_port; }
    // True once the chip holds the pulse.
    bool held() { return readLine() == QStringLiteral("held before programming pulse %1").arg(m_holdPulse); }
    // The port goes with the program.
    void kill() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(TimeoutMs);
    }

private:
    QString readLine() {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(TimeoutMs))
                return {};
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }

    QProcess m_process;
    QString m_port;
    int m_holdPulse = 0;
};

// Columns of the text log, by name.
int Column(const char* name) {
    static const QStringList header = {
        QStringLiteral("time"),    QStringLiteral("station"),      QStringLiteral("command"), QStringLiteral("rom_id"),
        QStringLiteral("serial"),  QStringLiteral("result"),       QStringLiteral("state"),   QStringLiteral("family"),
        QStringLiteral("adapter"), QStringLiteral("image_sha256"), QStringLiteral("reason"),  QStringLiteral("image")};
    return int(header.indexOf(QLatin1String(name)));
}

// A kill -9 while the adapter holds a programming pulse: the chip may have changed already, and
// the log shows the run, as interrupted, with what it was doing.
TEST(Record, AKilledRunLeavesARecordThatShowsItInterrupted) {
    const QByteArray zero(128, 0);
    struct Case {
        const char* name;
        RomId chip;
        QStringList arguments;
        int holdPulse;
    };
    const Case cases[] = {
        {"write", First, {QStringLiteral("write"), QStringLiteral("zero.bin")}, 2},
        {"protect", First, {QStringLiteral("protect"), QStringLiteral("1")}, 1},
        {"redirect", First, {QStringLiteral("redirect"), QStringLiteral("2"), QStringLiteral("FD")}, 1},
        {"id",
         Blank,
         {QStringLiteral("id"), QStringLiteral("--family"), QStringLiteral("09"), QStringLiteral("--next")},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station(c.chip);
        station.writeFile(QStringLiteral("zero.bin"), zero);
        Adapter adapter(station, c.holdPulse);
        QProcess run;
        station.start(run, QStringList{QStringLiteral("--adapter"), adapter.serial(), QStringLiteral("--station"),
                                       QStringLiteral("line-4")} +
                               c.arguments);
        ASSERT_TRUE(adapter.held()) << run.readAllStandardError().data();
        ::kill(pid_t(run.processId()), SIGKILL);
        ASSERT_TRUE(run.waitForFinished(TimeoutMs));
        EXPECT_EQ(run.exitStatus(), QProcess::CrashExit);
        adapter.kill();

        const auto rows = station.logRows({}, {QStringLiteral("--result"), QStringLiteral("interrupted")});
        ASSERT_EQ(rows.size(), 2u); // the header and the run
        const QStringList& record = rows[1];
        ASSERT_EQ(record.size(), 12) << record.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(record[Column("command")], QLatin1String(c.name));
        EXPECT_EQ(record[Column("station")], QStringLiteral("line-4"));
        EXPECT_EQ(record[Column("state")], QStringLiteral("interrupted"));
        EXPECT_EQ(record[Column("result")], QStringLiteral("started"));
        if (c.arguments.front() == QLatin1String("write")) {
            EXPECT_EQ(record[Column("image_sha256")],
                      QString::fromLatin1(QCryptographicHash::hash(zero, QCryptographicHash::Sha256).toHex()));
            EXPECT_EQ(record[Column("image")], QStringLiteral("zero.bin"));
        }
        if (c.arguments.front() == QLatin1String("id")) {
            EXPECT_EQ(record[Column("serial")], QStringLiteral("1 (0x000000000001)"));
            EXPECT_EQ(record[Column("family")], QStringLiteral("09"));
        }

        const ProgRun json = station.run({QStringLiteral("--json"), QStringLiteral("log")});
        EXPECT_TRUE(json.out.contains(QStringLiteral("\"state\":\"interrupted\""))) << json.out.toStdString();
    }
}

// The adapter gone in the middle of a write (its port closed, or no answer at all) is no fault of
// the chip's: exit 3, a record that says interrupted, and the same write finishes the chip. A
// chip that answers and does not take still ends with exit 5.
TEST(Record, ALostAdapterIsToldFromAChipThatDidNotTake) {
    struct Case {
        const char* name;
        testkit::BenchFaults faults;
        bool closePort; // else the held adapter just never answers again
        int code;
        const char* says;
        const char* result;
    };
    const Case cases[] = {
        {"port closed",
         {},
         true,
         3,
         "the adapter stopped answering at address 08; the chip is partly programmed; run the same command again "
         "to finish",
         "interrupted"},
        {"no answer", {}, false, 3, "the adapter stopped answering at address 08", "interrupted"},
        {"chip does not take", {1, 0, 0, 1}, false, 5, "programming did not take at data 0x00", "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station(First, c.faults);
        station.writeFile(QStringLiteral("zero.bin"), QByteArray(128, 0));
        const bool hold = c.code == 3;
        ProgRun write;
        {
            Adapter adapter(station, hold ? 2 : 0);
            QProcess run;
            station.start(run, {QStringLiteral("--adapter"), adapter.serial(), QStringLiteral("write"),
                                QStringLiteral("zero.bin")});
            if (hold) {
                ASSERT_TRUE(adapter.held());
            }
            if (c.closePort)
                adapter.kill();
            ASSERT_TRUE(run.waitForFinished(TimeoutMs));
            write = {run.exitCode(), QString::fromUtf8(run.readAllStandardOutput()),
                     QString::fromUtf8(run.readAllStandardError())};
        }
        EXPECT_RUN(write, c.code);
        EXPECT_TRUE(write.err.contains(QLatin1String(c.says))) << write.err.toStdString();
        const auto rows = station.logRows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].value(Column("result")), QLatin1String(c.result));
        if (c.code != 3)
            continue;
        EXPECT_EQ(rows[1].value(Column("state")), QStringLiteral("interrupted"));
        Adapter again(station);
        const ProgRun finish = station.run(
            {QStringLiteral("--adapter"), again.serial(), QStringLiteral("write"), QStringLiteral("zero.bin")});
        EXPECT_RUN(finish, 0);
        EXPECT_EQ(station.chip(QStringLiteral("Page 3")), QString(QStringLiteral("00 ")).repeated(32).trimmed());
    }
}

// A group that does not take ends the write there, with exit 5 and a "failed" record: each group
// is read back after its pulse, so no later group is spent on a chip that is known not to take.
// Through the serial adapter that missed an answer early in the run and got back in step, the
// loss is the step's it happened in, not the run's: a later group that does not take is still the
// chip's fault, never an interrupted run.
TEST(Record, AGroupThatDoesNotTakeEndsTheWriteAsTheChipsFault) {
    // Half the pulses fail: with seed 1 the first one and not the next two, with seed 3 the
    // second one alone.
    const auto failing = [](std::uint32_t seed) {
        sim::SimFaults faults;
        faults.setRates({.seed = seed, .programFail = 0.5});
        QString pulses;
        for (int pulse = 0; pulse < 3; ++pulse)
            pulses += faults.failProgramming() ? QLatin1Char('x') : QLatin1Char('.');
        return pulses;
    };
    ASSERT_EQ(failing(1), QStringLiteral("x.."));
    ASSERT_EQ(failing(3), QStringLiteral(".x."));
    // Byte 07 of group 0 and all of group 1 (08 to 0F) programmed to 00.
    QByteArray image(128, char(0xFF));
    image.replace(0x07, 9, QByteArray(9, 0));
    const QString blank = QStringLiteral("FF ").repeated(32).trimmed();
    const QString group0Taken =
        QStringLiteral("FF FF FF FF FF FF FF 00 ") + QStringLiteral("FF ").repeated(24).trimmed();

    struct Case {
        const char* name;
        int seed;
        bool serialAdapterLosesAnAnswer;
        const char* says;
        QString page0;
    };
    const Case cases[] = {
        // Group 1 would take its pulse: a write that went on after group 0 shows there.
        {"group 0 does not take", 1, false, "programming did not take at data 0x07", blank},
        {"an answer lost, then group 1 does not take", 3, true, "programming did not take at data 0x08", group0Taken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station(First, {c.seed, 0, 0, 0.5});
        station.writeFile(QStringLiteral("image.bin"), image);
        QStringList arguments = {QStringLiteral("write"), QStringLiteral("image.bin")};
        std::atomic<bool> searched{false}, lost{false}, backInStep{false};
        std::optional<sim::SimBench> bench;
        std::optional<sim::LineDriverEmulator> emulator;
        if (c.serialAdapterLosesAnAnswer) {
            bench.emplace(station.benchPath());
            emulator.emplace(*bench);
            emulator->setPaced(false);
            // The reset that opens the chip's read before programming: its answer, and the rest
            // of its block, are lost on a line that carries no more than 9600 baud for a moment,
            // until the break with which the adapter gets back in step.
            emulator->setTrace([&](const QString& line) {
                if (line.contains(QLatin1String("search 16/16"))) {
                    searched = true;
                } else if (searched && !lost && line.startsWith(QLatin1String("<- C1 reset"))) {
                    lost = true;
                    emulator->setCableLimit(9600);
                } else if (lost && !backInStep && line.contains(QLatin1String("break:"))) {
                    backInStep = true;
                    emulator->setCableLimit(0);
                }
            });
            ASSERT_TRUE(emulator->start());
            arguments =
                QStringList{QStringLiteral("--adapter"), QStringLiteral("serial:") + emulator->portName()} + arguments;
        }
        const ProgRun write = station.run(arguments);
        if (emulator) {
            emulator->stop();
            EXPECT_TRUE(lost && backInStep);
        }
        EXPECT_RUN(write, 5);
        EXPECT_TRUE(write.err.contains(QLatin1String(c.says))) << write.err.toStdString();
        const QString page0 = station.chip(QStringLiteral("Page 0")); // none: never changed
        EXPECT_EQ(page0.isEmpty() ? blank : page0, c.page0);
        const auto rows = station.logRows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].value(Column("result")), QStringLiteral("failed"));
        EXPECT_EQ(rows[1].value(Column("state")), QStringLiteral("completed"));
    }
}

// A log that takes no record (full, read-only, gone): nothing is programmed, since a chip changed
// by a run the log does not know of is what the log is there to prevent.
TEST(Record, NothingIsProgrammedWhenTheLogCannotTakeTheStartedRecord) {
    Station station(First);
    station.writeFile(QStringLiteral("zero.bin"), QByteArray(128, 0));
    const QString file = station.path(QStringLiteral("full.sqlite"));
    {
        QString error;
        ASSERT_TRUE(ProductionLog::open(QStringLiteral("sqlite:") + file, &error)) << error.toStdString();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("full"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON production_records"
                                              " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")))
            << query.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("full"));

    const ProgRun write = station.run({QStringLiteral("--db"), QStringLiteral("sqlite:") + file,
                                       QStringLiteral("write"), QStringLiteral("zero.bin")});
    EXPECT_RUN(write, 6);
    EXPECT_TRUE(write.err.contains(QStringLiteral("database or disk is full; nothing was programmed")))
        << write.err.toStdString();
    EXPECT_TRUE(station.chip(QStringLiteral("Page 0")).isEmpty()); // still blank
}

// `log` as text: a header, then one line of the same tab-separated columns for each record,
// whatever its text holds; for a terminal 12 digits of the SHA-256 and the reason cut, with --wide
// every column whole; --json gives the same records whole with their state.
TEST(Record, TheLogPrintsAHeaderAndOneLinePerRecord) {
    Station station(First);
    const QString where = QStringLiteral("sqlite:") + station.path(QStringLiteral("log.sqlite"));
    const QString sha = QStringLiteral("0123456789ab") + QString(52, QLatin1Char('c'));
    // 39 characters, then a tab escaped: the cut never splits an escape.
    const QString reason = QString(39, QLatin1Char('r')) + QStringLiteral("\tmore");
    {
        QString error;
        const auto log = ProductionLog::open(where, &error);
        ASSERT_TRUE(log) << error.toStdString();
        ProductionRecord forged;
        forged.station = QStringLiteral("st\t1\n2024-01-01T00:00:00Z\tst2");
        forged.command = QStringLiteral("write");
        forged.imageSha256 = sha;
        forged.imageName = QStringLiteral("fw\n.hex");
        forged.result = QStringLiteral("programmed");
        forged.reason = QStringLiteral("a\\tb\r");
        ASSERT_TRUE(log->append(forged, &error)) << error.toStdString();
        ProductionRecord started;
        started.command = QStringLiteral("protect");
        started.reason = reason;
        ASSERT_TRUE(log->start(started, &error)) << error.toStdString();
    }
    const auto rows = station.logRows({QStringLiteral("--db"), where});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(
        rows[0].join(QLatin1Char(' ')),
        QStringLiteral("time station command rom_id serial result state family adapter image_sha256 reason image"));
    for (const QStringList& row : rows)
        EXPECT_EQ(row.size(), 12) << row.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rows[1][Column("station")], QStringLiteral("st\\t1\\n2024-01-01T00:00:00Z\\tst2"));
    EXPECT_EQ(rows[1][Column("reason")], QStringLiteral("a\\\\tb\\r"));
    EXPECT_EQ(rows[1][Column("image_sha256")], sha);
    EXPECT_EQ(rows[1][Column("image")], QStringLiteral("fw\\n.hex"));
    EXPECT_EQ(rows[1][Column("state")], QStringLiteral("completed"));
    EXPECT_EQ(rows[2][Column("state")], QStringLiteral("interrupted"));
    EXPECT_EQ(rows[2][Column("rom_id")], QStringLiteral("-"));
    EXPECT_EQ(rows[2][Column("reason")], QString(39, QLatin1Char('r')) + QStringLiteral("\\tmore"));
    EXPECT_EQ(rows[2][Column("image")], QStringLiteral("-"));

    // For a terminal: the same columns, two of them short.
    const auto terminal = station.logRows({QStringLiteral("--db"), where}, {}, false);
    ASSERT_EQ(terminal.size(), 3u);
    EXPECT_EQ(terminal[0], rows[0]);
    for (int row : {1, 2})
        for (const char* column : {"time", "station", "command", "rom_id", "serial", "result", "state", "image"})
            EXPECT_EQ(terminal[std::size_t(row)].value(Column(column)), rows[std::size_t(row)][Column(column)])
                << column;
    EXPECT_EQ(terminal[1][Column("image_sha256")], QStringLiteral("0123456789ab"));
    EXPECT_EQ(terminal[1][Column("reason")], QStringLiteral("a\\\\tb\\r"));
    EXPECT_EQ(terminal[2][Column("reason")], QString(39, QLatin1Char('r')) + QStringLiteral("…"));

    const ProgRun json = station.run({QStringLiteral("--json"), QStringLiteral("--db"), where, QStringLiteral("log")});
    EXPECT_RUN(json, 0);
    const QJsonArray records = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0][QStringLiteral("station")].toString(), QStringLiteral("st\t1\n2024-01-01T00:00:00Z\tst2"));
    EXPECT_EQ(records[0][QStringLiteral("image_sha256")].toString(), sha);
    EXPECT_EQ(records[0][QStringLiteral("image")].toString(), QStringLiteral("fw\n.hex"));
    EXPECT_EQ(records[0][QStringLiteral("state")].toString(), QStringLiteral("completed"));
    EXPECT_EQ(records[1][QStringLiteral("state")].toString(), QStringLiteral("interrupted"));
    EXPECT_EQ(records[1][QStringLiteral("reason")].toString(), reason);
}

// --since today and yesterday, and a date, are days where the station is: from their local
// midnight, here 5:45 ahead of UTC, which the log (kept in UTC) is asked for. Should midnight pass
// here while the test runs, it runs again on the new day.
TEST(Record, SinceTodayAndYesterdayStartAtTheLocalMidnight) {
    const QTimeZone zone(5 * 3600 + 45 * 60);
    const auto localToday = [&zone] { return QDateTime::currentDateTimeUtc().toTimeZone(zone).date(); };
    bool sameDay = false;
    for (int attempt = 1; attempt <= 2 && !sameDay; ++attempt) {
        Station station(First);
        const QString where = QStringLiteral("sqlite:") + station.path(QStringLiteral("log.sqlite"));
        const QDate today = localToday();
        const QDateTime midnight = QDateTime(today, QTime(0, 0), zone).toUTC();
        {
            QString error;
            const auto log = ProductionLog::open(where, &error);
            ASSERT_TRUE(log) << error.toStdString();
            // Each named for the day it belongs to here.
            const std::pair<const char*, QDateTime> records[] = {
                {"before", midnight.addDays(-1).addMSecs(-1)},
                {"yesterday", midnight.addDays(-1)},
                {"yesterday", midnight.addMSecs(-1)},
                {"today", midnight},
            };
            for (const auto& [day, time] : records) {
                ProductionRecord record;
                record.time = time;
                record.station = QLatin1String(day);
                record.command = QStringLiteral("write");
                record.result = QStringLiteral("programmed");
                ASSERT_TRUE(log->append(record, &error)) << error.toStdString();
            }
        }
        struct Case {
            QString since;
            QStringList stations;
        };
        const Case cases[] = {
            {QStringLiteral("today"), {QStringLiteral("today")}},
            {QStringLiteral("Yesterday"),
             {QStringLiteral("yesterday"), QStringLiteral("yesterday"), QStringLiteral("today")}},
            {today.toString(Qt::ISODate), {QStringLiteral("today")}},
            {midnight.toString(Qt::ISODate), {QStringLiteral("today")}},
        };
        std::vector<ProgRun> runs;
        for (const Case& c : cases) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TZ"), QStringLiteral("KVT-5:45")); // POSIX: 5:45 east of UTC
            process.setProcessEnvironment(env);
            process.start(QStringLiteral(KV_PROG_PROGRAM),
                          {QStringLiteral("--db"), where, QStringLiteral("log"), QStringLiteral("--since"), c.since});
            runs.push_back(FinishRun(process, TimeoutMs));
        }
        sameDay = localToday() == today;
        if (!sameDay)
            continue;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(cases[i].since.toStdString());
            EXPECT_RUN(runs[i], 0);
            QStringList stations;
            for (const QString& line : runs[i].out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1))
                stations << line.section(QLatin1Char('\t'), 1, 1);
            EXPECT_EQ(stations, cases[i].stations) << runs[i].out.toStdString();
        }
    }
    EXPECT_TRUE(sameDay) << "midnight passed twice";
}

} // namespace
