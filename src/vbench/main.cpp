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
#include <QFileInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char ProgramName[] = "kv5510-vbench";
// Process-wide: a signal handler can reach nothing else.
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

// Standard output, written on the main thread alone: the emulator's worker hands its trace lines
// over and goes on, so a reader that stops reading never holds up the answers. A pipe or socket
// is made non-blocking, so neither is the main thread held up, and the signals always end the
// program: what does not fit waits, up to PendingLimit, for the reader to take it; lines past
// that are dropped, with one note on standard error.
class StandardOutput : public QObject {
public:
    static constexpr qsizetype PendingLimit = 1 << 20;

    StandardOutput() : m_notifier(STDOUT_FILENO, QSocketNotifier::Write) {
        m_notifier.setEnabled(false);
        connect(&m_notifier, &QSocketNotifier::activated, this, &StandardOutput::flush);
        struct stat status {};
        if (::fstat(STDOUT_FILENO, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
            const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
            if (flags >= 0)
                ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
        }
    }

    // Any thread.
    void post(const QString& text) {
        bool first = false;
        {
            std::lock_guard lock(m_mutex);
            first = m_incoming.isEmpty();
            m_incoming += text.toLocal8Bit() + '\n';
        }
        if (first)
            QMetaObject::invokeMethod(
                this, [this] { take(); }, Qt::QueuedConnection);
    }

    // The main thread: writes what was posted, as far as it goes without waiting.
    void take() {
        QByteArray lines;
        {
            std::lock_guard lock(m_mutex);
            lines.swap(m_incoming);
        }
        if (m_pending.size() + lines.size() <= PendingLimit) {
            m_pending += lines;
        } else if (!m_dropping) {
            m_dropping = true;
            printError(QStringLiteral("standard output is not being read; trace lines are dropped"));
        }
        flush();
    }

private:
    void flush() {
        while (!m_pending.isEmpty()) {
            const ssize_t n = ::write(STDOUT_FILENO, m_pending.constData(), std::size_t(m_pending.size()));
            if (n > 0)
                m_pending.remove(0, n);
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && errno == EAGAIN)
                break;
            else
                m_pending.clear(); // the reader is gone
        }
        m_notifier.setEnabled(!m_pending.isEmpty());
    }

    QSocketNotifier m_notifier;
    std::mutex m_mutex;
    QByteArray m_incoming; // posted, not yet taken
    QByteArray m_pending;  // taken, not yet written
    bool m_dropping = false;
};

// For tests that must act while a programming pulse is under way (a kill, a port closed):
// KV_VBENCH_HOLD="N:FILE" holds the chip before it fires the Nth 12 V pulse since it started,
// says "held before programming pulse N" on standard output, and goes on once FILE exists or the
// program is asked to end. Meanwhile the adapter answers nothing, as a stuck one would.
class PulseHold {
public:
    PulseHold() {
        const QString hold = qEnvironmentVariable("KV_VBENCH_HOLD");
        const qsizetype colon = hold.indexOf(QLatin1Char(':'));
        bool ok = false;
        m_pulse = colon > 0 ? hold.left(colon).toInt(&ok) : 0;
        if (ok && m_pulse > 0)
            m_file = hold.mid(colon + 1);
    }
    bool active() const { return !m_file.isEmpty(); }
    // The emulator's worker thread, for every trace line: a 12 V pulse command received counts.
    void heard(const QString& line, StandardOutput& output) {
        if (!line.startsWith(QLatin1String("<- ")) || !line.contains(QLatin1String("12 V pulse")) ||
            ++m_pulses != m_pulse)
            return;
        output.post(QStringLiteral("held before programming pulse %1").arg(m_pulse));
        while (!m_released && !QFileInfo::exists(m_file))
            QThread::msleep(5);
    }
    // The main thread, as the program ends: the worker must not stay held.
    void release() { m_released = true; }

private:
    int m_pulse = 0;
    QString m_file;
    int m_pulses = 0;
    std::atomic<bool> m_released{false};
};

// What the command line asks for.
struct Options {
    QString benchPath;
    bool trace = false;
};

// The bytes of the last --bench value on the command line, as the parser below reads it ("--bench
// FILE" or "--bench=FILE", up to "--"): the parser has only its text, a look-alike of a name that
// is not UTF-8.
QByteArray benchArgument(int argc, char** argv) {
    QByteArray value;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--")
            break;
        if (argument == "--bench" && i + 1 < argc)
            value = argv[++i];
        else if (argument.startsWith("--bench="))
            value = argument.mid(int(sizeof "--bench=") - 1);
    }
    return value;
}

// The options, or nothing (the reason printed) when the arguments are wrong. --help, --version
// and unknown options end the program here.
std::optional<Options> parseArguments(const QCoreApplication& app, int argc, char** argv) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves the simulated bench as a serial bus adapter on a pseudo-terminal: prints the "
                       "terminal's path, then answers there as the adapter's line-driver chip until SIGINT, "
                       "SIGTERM or SIGHUP. Open that path as the serial port of a program that talks to such "
                       "an adapter. It starts at 9600 baud and follows the rate the client asks for (9600, "
                       "19200, 57600 or 115200): the client then sets its port to the same rate, as on a "
                       "wire, and a break (or a null character at 2400 baud) brings it back to 9600. Every "
                       "character and every bus step takes the time it would take on a wire."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption benchOption(
        QStringLiteral("bench"),
        QStringLiteral("The bench file to serve (default: %1 in the configuration folder, the window's bench).")
            .arg(kv::sim::BenchFileName),
        QStringLiteral("FILE"));
    const QCommandLineOption traceOption(QStringLiteral("trace"),
                                         QStringLiteral("Print each byte exchanged, decoded, on standard output."));
    parser.addOption(benchOption);
    parser.addOption(traceOption);
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("unexpected argument \"%1\" (see --help)").arg(parser.positionalArguments().first()));
        return std::nullopt;
    }
    Options options;
    options.trace = parser.isSet(traceOption);
    if (parser.isSet(benchOption)) {
        options.benchPath = kv::PathFromBytes(benchArgument(argc, argv));
    } else {
        QDir().mkpath(kv::ConfigFolder());
        options.benchPath = kv::ProfilePath(kv::sim::BenchFileName);
    }
    return options;
}

// Serves the bench until a signal ends the event loop; the exit code.
int serve(QCoreApplication& app, const Options& options) {
    kv::sim::SimBench bench(options.benchPath);
    if (!bench.loadMessage().isEmpty())
        printError(bench.loadMessage());
    // Called where the chips change, on the emulator's thread; the first failure comes with its
    // message.
    bench.setNoticeListener([](const QString& notice) {
        if (!notice.isEmpty())
            printError(notice);
    });

    StandardOutput output;
    PulseHold hold;
    kv::sim::LineDriverEmulator emulator(bench);
    if (options.trace || hold.active())
        emulator.setTrace([&output, &hold, trace = options.trace](const QString& line) {
            if (trace)
                output.post(line);
            if (hold.active())
                hold.heard(line, output);
        });
    if (!emulator.start()) {
        printError(
            QStringLiteral("no pseudo-terminal could be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    output.post(emulator.portName());
    output.take();

    QSocketNotifier signalNotifier(s_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        unsigned char byte = 0;
        while (::read(s_signalPipe[0], &byte, 1) == 1) {
        }
        QCoreApplication::quit();
    });
    app.exec();
    hold.release();
    emulator.stop();
    output.take(); // the last trace lines, as far as they fit

    // What a failed save missed gets one more try; still unsaved, it is lost, which is a failure.
    if (!bench.saveError().isEmpty() && !bench.save()) {
        printError(QStringLiteral("the bench is not saved in %1: %2").arg(options.benchPath, bench.saveError()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(ProgramName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kv::VersionText));

    const std::optional<Options> options = parseArguments(app, argc, argv);
    if (!options)
        return 1;
    if (!installSignalHandlers()) {
        printError(QStringLiteral("cannot handle signals: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    return serve(app, *options);
}
