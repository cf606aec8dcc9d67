// The serial adapter and the line-driver emulator at 9600 and at 115,200 baud, bus waits
// excluded (virtual clock): one Search ROM pass with one chip and one page read (the window's
// sequences), each the median of 20, and beside each the floor of the same exchange.
//
// The floor is the emulator's own timing model (see LineDriverEmulator): every character at its
// full 10 bits at the rate, every bus step at regular speed (reset 1.096 ms, slots of 65-67 µs,
// a data byte some 0.53 ms, a search block 64 triplets), on a full-duplex line, for a host that
// never makes the line wait: each round, from a character sent to an idle chip to the last
// answer of what it sent back to back, costs what its characters and bus steps take. What a
// figure has above its floor is the host's own time: its turnaround between rounds and the
// sleeps' overshoot. At 9600 baud the characters dominate; at 115,200 the bus does.
#include "AdapterHost.h"
#include "Communication.h"
#include "EpromCommands.h"
#include "Kv5510Device.h"
#include "LineDriverEmulator.h"
#include "RomCommands.h"
#include "SerialBusMaster.h"
#include "SimBench.h"
#include "VirtualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Rig {
    kv::sim::SimBench bench;
    kv::sim::LineDriverEmulator emulator{bench};
};

// The two figures at one rate; false when a step failed.
bool measureAt(Rig& rig, int rate) {
    constexpr int Runs = 20;
    kv::AdapterRegistry registry;
    registry.setSimulatedEnabled(false);
    registry.addScanner([&] { return kv::ScanSerialPorts({rig.emulator.portName()}, rate); });
    kv::AdapterHost host(registry);
    kv::VirtualClock clock;
    kv::Communication comm(host.bus(), clock);
    if (!host.OpenFirstFreeDevice() || !host.description().contains(QStringLiteral("at %1 baud").arg(rate))) {
        std::fprintf(stderr, "the serial adapter did not open at %d baud: %s\n", rate, qPrintable(host.description()));
        return false;
    }
    comm.attach(host.bus());

    // Runs the step Runs times after one run that leaves the adapter as every later one finds
    // it; prints the median and the floor of one run.
    const auto measure = [&](const char* name, const std::function<bool(int)>& step) {
        if (!step(0)) {
            std::fprintf(stderr, "%s failed: %s\n", name, qPrintable(host.description()));
            return false;
        }
        std::vector<double> ms;
        double floor = 0;
        int rounds = 0;
        for (int run = 0; run < Runs; ++run) {
            const auto before = rig.emulator.lineTime();
            QElapsedTimer timer;
            timer.start();
            if (!step(run)) {
                std::fprintf(stderr, "%s failed in run %d: %s\n", name, run, qPrintable(host.description()));
                return false;
            }
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            const auto after = rig.emulator.lineTime();
            floor = double((after.floor - before.floor).count()) / 1e6;
            rounds = after.rounds - before.rounds;
        }
        std::sort(ms.begin(), ms.end());
        const double median = ms[ms.size() / 2];
        std::printf("%s_%d: %.2f ms (%.3f x floor)\n", name, rate, median, median / floor);
        std::printf("%s_%d floor: %.2f ms (%d rounds)\n", name, rate, floor, rounds);
        return true;
    };

    const bool searched = measure("serial_search_pass", [&](int) {
        kv::SearchState search;
        return kv::SearchRom(comm, search) == kv::SearchPassEnd::Complete;
    });
    kv::PageBuffer buffer{};
    const bool read = measure("serial_page_read", [&](int run) {
        return kv::ReadPage(comm, kv::Addressing::Skip(), 0x20 * (run % 4), buffer) == kv::ReadPageOutcome::Read;
    });
    return searched && read;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Rig rig;
    rig.bench.addDevice(std::make_unique<kv::sim::Kv5510Device>());
    if (!rig.emulator.start()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    const bool slow = measureAt(rig, 9600);
    const bool fast = measureAt(rig, 115200);
    return slow && fast ? 0 : 1;
}
