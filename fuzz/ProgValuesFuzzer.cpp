// kv5510-prog's option values: --serial and --family (and the bytes of --redirect), the --db
// URL of a PostgreSQL log, and the log command's filter (--since, --rom, --serial, --result).
// The first byte picks the value, the rest is its text. A value taken reads back the same when
// written in any form the program accepts; one refused is refused as a usage error with a reason.
#include "ExitCodes.h"
#include "FuzzSupport.h"
#include "ProductionLog.h"
#include "ProgOptions.h"
#include "ProgRecord.h"
#include "ProgValues.h"

using namespace kv;
using namespace kv::cli;
using namespace kv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const QByteArray bytes = Bytes(data + 1, size - 1);
    // Half the inputs as UTF-8 (what a command line gives), half as any UTF-16 code units.
    const QString text = (data[0] & 0x80) ? Utf16Text(bytes) : QString::fromUtf8(bytes);
    switch (data[0] % 4) {
    case 0:
        if (const auto serial = ParseSerial(text)) {
            KV_FUZZ_CHECK(*serial <= 0xFFFFFFFFFFFFull, "a serial number has 48 bits");
            KV_FUZZ_CHECK(ParseSerial(QString::number(*serial)) == serial, "decimal reads back");
            KV_FUZZ_CHECK(ParseSerial(QStringLiteral("0x") + QString::number(*serial, 16)) == serial, "hex reads back");
            KV_FUZZ_CHECK(SerialText(*serial).startsWith(QString::number(*serial) + QLatin1Char(' ')),
                          "the text shows the decimal first");
        }
        break;
    case 1:
        if (const auto byte = ParseByte(text)) {
            KV_FUZZ_CHECK(ParseByte(QString::number(*byte, 16)) == byte, "a byte reads back");
            KV_FUZZ_CHECK(ParseByte(QStringLiteral("0x%1").arg(*byte, 2, 16, QLatin1Char('0'))) == byte,
                          "a byte with 0x reads back");
        }
        break;
    case 2: {
        QString error;
        const auto location = ProductionLog::parsePostgresUrl(text, &error);
        if (!location) {
            KV_FUZZ_CHECK(!error.isEmpty(), "a refused URL says why");
            break;
        }
        KV_FUZZ_CHECK(location->port == -1 || (location->port > 0 && location->port <= 65535), "a port is 1..65535");
        KV_FUZZ_CHECK(!location->database.contains(QLatin1Char('/')), "a database name has no /");
        break;
    }
    default: {
        // The filter's four values, separated by line feeds.
        const QStringList parts = text.split(QLatin1Char('\n'));
        Options options;
        options.since = parts.value(0).toStdString();
        options.rom = parts.value(1).toStdString();
        options.logSerial = parts.value(2).toStdString();
        options.result = parts.value(3).toStdString();
        Failure failure;
        const auto filter = ParseLogFilter(options, &failure);
        if (!filter) {
            KV_FUZZ_CHECK(failure.code == ExitUsage && !failure.message.isEmpty(), "a refused filter is a usage error");
            break;
        }
        KV_FUZZ_CHECK(!filter->since || (filter->since->isValid() && filter->since->timeSpec() == Qt::UTC),
                      "a time is a valid UTC time");
        KV_FUZZ_CHECK(!filter->serial || *filter->serial <= 0xFFFFFFFFFFFFll, "a serial filter has 48 bits");
        break;
    }
    }
    return 0;
}
