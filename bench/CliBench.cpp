// kv5510-prog as a user runs it: the real binary started once per run (median of the runs),
// reading a whole chip (four pages and the status bytes) and writing a whole image (every group
// programmed, each checked as the chip sends it back, then the whole chip read again).
//
// On the simulated bench the bus takes no time, so the figures are the program's own cost: start,
// adapter, search, the exchange and, for a write, the production log's record. Through the serial
// adapter (the line-driver emulator on a pseudo-terminal, at 9600 and at 115,200 baud) each figure
// stands beside its floor: what the emulator's timing model charges for everything that run
// exchanged (getting in step, the rate change, the search, the reads and writes, the pulses) with
// a host that never makes the line wait (see SerialBench.cpp). The process's own start and end
// are not in the floor.
#include "Kv5510Device.h"
#include "LineDriverEmulator.h"
#include "SimBench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One run of the program; its wall time in ms, or a negative value when it failed.
double runProgram(const QStringList& arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(KV_PROG_PROGRAM), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "kv5510-prog %s failed: %s\n", qPrintable(arguments.join(QLatin1Char(' '))),
                     process.readAllStandardError().constData());
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("cfg")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString image = dir.filePath(QStringLiteral("image.bin"));
    {
        QByteArray bytes(128, 0);
        for (int a = 0; a < 128; ++a)
            bytes[a] = char(a);
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    const QString benchFile = dir.filePath(QStringLiteral("bench.ini"));
    // A bench file with one blank chip, written anew before each write.
    const auto blankBench = [&] {
        QFile::remove(benchFile);
        kv::sim::SimBench bench(benchFile);
        return bench.deviceCount() == 1;
    };

    // Runs a step `runs` times (prepare, untimed, before each) and gives the median.
    const auto measure = [](int runs, const std::function<bool()>& prepare, const std::function<double()>& step) {
        std::vector<double> ms;
        for (int run = 0; run < runs; ++run) {
            if (prepare && !prepare())
                return -1.0;
            const double t = step();
            if (t < 0)
                return -1.0;
            ms.push_back(t);
        }
        return median(ms);
    };

    constexpr int SimRuns = 11;
    const double start = measure(SimRuns, {}, [] { return runProgram({QStringLiteral("--version")}); });
    const QStringList sim = {QStringLiteral("--adapter"), QStringLiteral("sim"), QStringLiteral("--bench"), benchFile};
    const double simRead = measure(SimRuns, blankBench, [&] {
        return runProgram(sim + QStringList{QStringLiteral("--format"), QStringLiteral("bin"), QStringLiteral("read")});
    });
    const double simWrite = measure(SimRuns, blankBench, [&] {
        return runProgram(sim + QStringList{QStringLiteral("write"), image});
    });
    if (start < 0 || simRead < 0 || simWrite < 0)
        return 1;
    std::printf("cli_start: %.1f ms (--version, process start and end)\n", start);
    std::printf("cli_read_chip (simulated bench): %.1f ms\n", simRead);
    std::printf("cli_write_chip (simulated bench): %.1f ms\n", simWrite);

    kv::sim::SimBench bench;
    bench.addDevice(std::make_unique<kv::sim::Kv5510Device>());
    kv::sim::LineDriverEmulator emulator(bench);
    if (!emulator.start()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    const QStringList serial = {QStringLiteral("--adapter"), QStringLiteral("serial:") + emulator.portName()};
    const auto blankChip = [&] {
        kv::sim::Kv5510Device::Memory erased;
        erased.fill(0xFF);
        bench.deviceAs<kv::sim::Kv5510Device>(0)->setMemory(erased);
        return true;
    };
    constexpr int SerialRuns = 5;
    const auto serialFigure = [&](const char* name, int rate, const QStringList& arguments) {
        kv::sim::LineDriverEmulator::LineTime cost;
        const QStringList baud = {QStringLiteral("--baud"), QString::number(rate)};
        const double ms = measure(SerialRuns, blankChip, [&] {
            const auto before = emulator.lineTime();
            const double t = runProgram(serial + baud + arguments);
            const auto after = emulator.lineTime();
            cost = {after.floor - before.floor, after.bus - before.bus, after.rounds - before.rounds};
            return t;
        });
        if (ms < 0 || emulator.baudRate() != rate) {
            std::fprintf(stderr, "%s did not run at %d baud\n", name, rate);
            return false;
        }
        const double floor = double(cost.floor.count()) / 1e6;
        std::printf("%s_%d: %.1f ms (%.3f x floor; %.3f x floor without the process start)\n", name, rate, ms,
                    ms / floor, (ms - start) / floor);
        std::printf("%s_%d floor: %.1f ms (%.1f ms of it on the bus, %d rounds)\n", name, rate, floor,
                    double(cost.bus.count()) / 1e6, cost.rounds);
        return true;
    };
    const QStringList readArguments = {QStringLiteral("--format"), QStringLiteral("bin"), QStringLiteral("read")};
    const QStringList writeArguments = {QStringLiteral("write"), image};
    bool ok = true;
    for (const int rate : {9600, 115200}) {
        ok = serialFigure("cli_read_chip", rate, readArguments) && ok;
        ok = serialFigure("cli_write_chip", rate, writeArguments) && ok;
    }
    return ok ? 0 : 1;
}
