// Records read back from a shared production log: another program (an older version, an import,
// a hand edit) may have put anything SQLite keeps in its rows. The input is either a whole
// database file, or rows written into a fresh log behind its back, column by column: each value
// NULL, an integer, a real, a text or a blob from the input. Reading the log never crashes; what
// comes back keeps the record's promises (a 48-bit serial number, a family code 0..255), and a
// filter by result gives a part of the whole.
#include "FuzzSupport.h"
#include "ProductionLog.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

using namespace kv;
using namespace kv::fuzz;

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool remaining() const { return m_at < m_size; }
    std::uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    QByteArray take(std::size_t n) {
        n = std::min(n, m_size - m_at);
        const QByteArray out = Bytes(m_data + m_at, n);
        m_at += n;
        return out;
    }
    QVariant value() {
        const std::uint8_t kind = next();
        switch (kind % 5) {
        case 0:
            return QVariant(QMetaType::fromType<QString>());
        case 1: {
            qint64 v = 0;
            for (int i = 0; i < 8 * (kind >> 7); ++i) // one byte, or eight
                v = v << 8 | next();
            return QVariant(qlonglong((kind >> 7) ? v : qint64(std::int8_t(next()))));
        }
        case 2:
            return QVariant(double(std::int16_t(next() << 8 | next())) / 8.0);
        case 3:
            return QVariant(QString::fromUtf8(take(next() % 80)));
        default:
            return QVariant(take(next() % 40));
        }
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

const char* const Columns[] = {"time_utc",     "station", "adapter", "rom_id", "command",
                               "image_sha256", "serial",  "family",  "result", "reason"};

void InsertRows(const QString& path, Input& input) {
    const QString name = QStringLiteral("fuzz_raw");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        KV_FUZZ_CHECK(db.open(), "the fresh log opens behind its back");
        for (int row = 0; row < 8 && input.remaining(); ++row) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("INSERT INTO production_records (time_utc, station, adapter, rom_id, command,"
                                         " image_sha256, serial, family, result, reason)"
                                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            for (std::size_t c = 0; c < std::size(Columns); ++c)
                query.addBindValue(input.value());
            (void)query.exec(); // the table's own checks may refuse the row
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const QString path = ScratchFile(QStringLiteral("log.sqlite"));
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    const QString where = QStringLiteral("sqlite:") + path;

    Input input(data + 1, size - 1);
    if (data[0] & 1) {
        WriteFile(path, Bytes(data + 1, size - 1));
    } else {
        QString error;
        KV_FUZZ_CHECK(ProductionLog::open(where, &error) != nullptr, "a fresh log opens");
        InsertRows(path, input);
    }

    QString error;
    const std::unique_ptr<ProductionLog> log = ProductionLog::open(where, &error);
    if (!log) {
        KV_FUZZ_CHECK(!error.isEmpty(), "a log that does not open says why");
        return 0;
    }
    const auto all = log->records({}, &error);
    if (!all) {
        KV_FUZZ_CHECK(!error.isEmpty(), "a log that cannot be read says why");
        return 0;
    }
    for (const ProductionRecord& r : *all) {
        KV_FUZZ_CHECK(!r.serial || (*r.serial >= 0 && *r.serial <= ProductionLog::MaxSerial),
                      "a serial number read back has 48 bits");
        KV_FUZZ_CHECK(r.family >= -1 && r.family <= 255, "a family code read back is 0..255 or none");
    }
    if (all->empty() || all->front().result.isEmpty())
        return 0;
    ProductionLogFilter filter;
    filter.result = all->front().result;
    const auto some = log->records(filter, &error);
    KV_FUZZ_CHECK(some.has_value(), "a log read whole reads filtered");
    KV_FUZZ_CHECK(some->size() <= all->size(), "a filter by a stored result gives a part");
    for (const ProductionRecord& r : *some)
        KV_FUZZ_CHECK(r.result == filter.result, "a filtered record has the result asked for");
    return 0;
}
