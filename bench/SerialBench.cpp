// A page read through the serial adapter and the line-driver emulator at 9600 baud, bus waits
// excluded (virtual clock): the median of 20 reads, and beside it the floor the serial line puts
// under the same sequence.
//
// The floor counts the characters actually exchanged (the emulator counts both directions):
// reset with the switch back to command mode (E3, C1 and its reply: 3), Skip ROM with the switch
// to data mode (E1, CC and its echo: 3), C3 00 00 with their echoes (6), the command CRC (2), 32
// data bytes (64) and the data CRC (2), 80 in all. The adapter waits for each reply before it
// sends its next character, so the two directions take turns and each character costs its full
// 10 bits: 80 x 1.04 ms. A pseudo-terminal has no baud rate of its own; the emulator paces every
// character at the time it would take on a 9600 baud line, so the figure includes that pacing,
// the host's round trips and the emulator's sleeps overshooting.
#include "AdapterHost.h"
#include "Communication.h"
#include "EpromCommands.h"
#include "Kv5510Device.h"
#include "LineDriverEmulator.h"
#include "SerialBusMaster.h"
#include "SimBench.h"
#include "VirtualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr int Runs = 20;
    constexpr double Baud = 9600;

    kv::sim::SimBench bench;
    bench.addDevice(std::make_unique<kv::sim::Kv5510Device>());
    kv::sim::LineDriverEmulator emulator(bench);
    if (!emulator.start()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    kv::AdapterRegistry registry;
    registry.setSimulatedEnabled(false);
    registry.addScanner([&] { return kv::ScanSerialPorts({emulator.portName()}); });
    kv::AdapterHost host(registry);
    kv::VirtualClock clock;
    kv::Communication comm(host, clock);
    if (!host.OpenFirstFreeDevice()) {
        std::fprintf(stderr, "the serial adapter did not open\n");
        return 1;
    }

    kv::PageBuffer buffer{};
    kv::ReadPage(comm, 0x00, buffer); // leaves the adapter as every later read finds it
    std::vector<double> ms;
    int characters = 0;
    for (int run = 0; run < Runs; ++run) {
        const int before = emulator.receivedCount() + emulator.sentCount();
        QElapsedTimer timer;
        timer.start();
        if (kv::ReadPage(comm, 0x20 * (run % 4), buffer) != kv::ReadPageOutcome::Read) {
            std::fprintf(stderr, "page read failed in run %d: %s\n", run, qPrintable(host.AdapterDescription()));
            return 1;
        }
        ms.push_back(timer.nsecsElapsed() / 1e6);
        characters = emulator.receivedCount() + emulator.sentCount() - before;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("serial_page_read: %.1f ms\n", ms[ms.size() / 2]);
    std::printf("serial_page_floor: %.1f ms (%d characters)\n", characters * 10 / Baud * 1000, characters);
    return 0;
}
