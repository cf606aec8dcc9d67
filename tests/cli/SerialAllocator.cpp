// kv_serial_allocator LOG FAMILY COUNT STATION: allocates COUNT serial numbers of FAMILY one by
// one, each in its own transaction, and prints each on its own line. Exit 1 with the error on
// stderr at the first failure. Several of these at once race for the same counter.
#include "ProductionLog.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: kv_serial_allocator LOG FAMILY COUNT STATION\n");
        return 2;
    }
    bool familyOk = false;
    bool countOk = false;
    const int family = args[2].toInt(&familyOk, 0);
    const int count = args[3].toInt(&countOk);
    if (!familyOk || !countOk || count < 0) {
        std::fprintf(stderr, "kv_serial_allocator: FAMILY and COUNT must be numbers\n");
        return 2;
    }

    QString error;
    const std::unique_ptr<kv::ProductionLog> log = kv::ProductionLog::open(args[1], &error);
    if (!log) {
        std::fprintf(stderr, "kv_serial_allocator: %s\n", qPrintable(error));
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const std::optional<qint64> serial =
            log->allocateSerial(family, args[4], QStringLiteral("kv_serial_allocator"), &error);
        if (!serial) {
            std::fprintf(stderr, "kv_serial_allocator: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(*serial));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
