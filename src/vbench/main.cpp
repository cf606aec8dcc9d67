// kv5510-vbench: the simulated bench as a serial bus adapter on a pseudo-terminal. It prints the
// terminal's path, then answers there as the adapter's line-driver chip until SIGINT, SIGTERM or
// SIGHUP.
#include "LineDriverEmulator.h"
#include "SettingsFile.h"
#include "SimBench.h"
#include "Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char ProgramName[] = "kv5510-vbench";
int s_signalPipe[2] = {-1, -1};

extern "C" void onExitSignal(int signo) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // Async-signal-safe; a full pipe already holds a signal, which is enough.
    [[maybe_unused]] const auto written = ::write(s_signalPipe[1], &byte, 1);
    errno = saved;
}

// SIGINT, SIGTERM and SIGHUP write to a pipe that the event loop reads; SIGPIPE is ignored, so a
// reader of the trace that goes away cannot end the program in the middle of a bench save.
bool installSignalHandlers() {
    if (::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGINT, SIGTERM, SIGHUP})
        if (::sigaction(signo, &action, nullptr) != 0)
            return false;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

// One whole line, flushed, so a program reading the output sees it at once.
void printLine(std::FILE* stream, const QString& text) {
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stream);
    std::fflush(stream);
}

void printError(const QString& text) {
    printLine(stderr, QStringLiteral("%1: %2").arg(QLatin1String(ProgramName), text));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(ProgramName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kv::VersionText));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves the simulated bench as a serial bus adapter on a pseudo-terminal: prints the "
                       "terminal's path, then answers there as the adapter's line-driver chip until SIGINT, "
                       "SIGTERM or SIGHUP. Open that path as the serial port of a program that talks to such "
                       "an adapter."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption benchOption(
        QStringLiteral("bench"),
        QStringLiteral("The bench file to serve (default: %1 in the configuration folder, the window's bench).")
            .arg(kv::BenchFileName),
        QStringLiteral("FILE"));
    const QCommandLineOption traceOption(QStringLiteral("trace"),
                                         QStringLiteral("Print each byte exchanged, decoded, on standard output."));
    parser.addOption(benchOption);
    parser.addOption(traceOption);
    parser.process(app); // --help, --version and unknown options end here
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("unexpected argument \"%1\" (see --help)").arg(parser.positionalArguments().first()));
        return 1;
    }

    QString benchPath;
    if (parser.isSet(benchOption)) {
        benchPath = parser.value(benchOption);
    } else {
        QDir().mkpath(kv::ConfigFolder());
        benchPath = kv::ProfilePath(kv::BenchFileName);
    }
    if (!installSignalHandlers()) {
        printError(QStringLiteral("cannot handle signals: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }

    kv::sim::SimBench bench(benchPath);
    if (!bench.loadMessage().isEmpty())
        printError(bench.loadMessage());
    // Called where the chips change, on the emulator's thread; the first failure comes with its
    // message.
    bench.setSaveListener([](const QString& notice) {
        if (!notice.isEmpty())
            printError(notice);
    });

    kv::sim::LineDriverEmulator emulator(bench);
    if (parser.isSet(traceOption))
        emulator.setTrace([](const QString& line) { printLine(stdout, line); });
    if (!emulator.start()) {
        printError(
            QStringLiteral("no pseudo-terminal could be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    printLine(stdout, emulator.portName());

    QSocketNotifier signalNotifier(s_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        unsigned char byte = 0;
        while (::read(s_signalPipe[0], &byte, 1) == 1) {
        }
        QCoreApplication::quit();
    });
    app.exec();
    emulator.stop();

    // What a failed save missed gets one more try; still unsaved, it is lost, which is a failure.
    if (!bench.saveError().isEmpty() && !bench.save()) {
        printError(QStringLiteral("the bench is not saved in %1: %2").arg(benchPath, bench.saveError()));
        return 1;
    }
    return 0;
}
