// Loading the simulated bench: a bench file of 10,000 kv5510 chips, each section with its ROM ID,
// four pages, status, profile and lock, written to a real file first; the figure is the time
// SimBench takes to read, parse and build it (median of three runs). Loading grows with the
// chip count only linearly, so ten thousand chips stay well under a second.
#include "Kv5510Device.h"
#include "SimBench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Chips = 10000;

QByteArray benchText() {
    const QByteArray page = QByteArray("FF ").repeated(31) + "FF";
    QByteArray text = "[Bench]\nDevices=" + QByteArray::number(Chips) + "\n\n[Faults]\nSeed=1\n";
    for (int i = 0; i < Chips; ++i) {
        const auto id = kv::sim::SimDevice::makeRomId(kv::sim::Kv5510Device::FamilyCode, std::uint64_t(i) + 1);
        text += "\n[Device " + QByteArray::number(i + 1) +
                "]\nType=kv5510\nROM ID=" + kv::RomIdText(id, kv::RomIdLayout::Spaced).toLatin1() + "\n";
        for (int p = 0; p < 4; ++p)
            text += "Page " + QByteArray::number(p) + "=" + page + "\n";
        text += "Status=FF FF FF FF FF FF FF 00\nProfile=FF\nID ROM Locked=False\n";
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DK5510bench.ini"));
    const QByteArray text = benchText();
    std::vector<double> seconds;
    for (int run = 0; run < 3; ++run) {
        // Each run gets the file as written: a load must not depend on what the last one saved.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
            std::fprintf(stderr, "the bench file could not be written\n");
            return 1;
        }
        file.close();
        QElapsedTimer timer;
        timer.start();
        kv::sim::SimBench bench(path);
        seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (bench.deviceCount() != Chips || !bench.loadMessage().isEmpty()) {
            std::fprintf(stderr, "the bench did not load: %d chips, %s\n", bench.deviceCount(),
                         qPrintable(bench.loadMessage()));
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("bench_load_10000_chips: %.3f s\n", seconds[1]);
    return 0;
}
