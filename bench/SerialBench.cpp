// The serial adapter and the line-driver emulator at 9600 baud, bus waits excluded (virtual
// clock): one Search ROM pass with one chip and one page read, each the median of 20, and beside
// each the floor the serial line puts under the same sequence.
//
// A floor counts the characters actually exchanged (the emulator counts both directions) at their
// full 10 bits each, 1.04 ms at 9600 baud. The emulator, like the chip, takes in one character,
// does its bus slots and sends its answer before it takes the next, so the two directions take
// turns even though the adapter sends a block's bytes ahead of their answers (up to 16
// characters ahead); what the blocks save is the host's round trip between one answer and the
// next character. A Search ROM pass: reset and its answer (2), the switch to data mode with F0
// and its echo (3), the switch to command mode, the accelerator on and data mode again (3), the
// 16-byte block and its 16-byte answer (32), command mode and the accelerator off (2): 42. A page
// read: reset with the switch to command mode (E3, C1 and its answer: 3), Skip ROM with the
// switch to data mode (E1, CC and its echo: 3), C3 00 00 with their echoes (6), the command CRC
// (2), the 32 data bytes and the data CRC in one block (66): 80. A pseudo-terminal has no baud
// rate of its own; the emulator paces every character at the time it would take on a 9600 baud
// line, so a figure includes that pacing and any round trip the host makes the line wait for (a
// character that was waiting is paced on the line's schedule, so sleeps overshooting do not add
// up).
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
    kv::Communication comm(host.bus(), clock);
    if (!host.OpenFirstFreeDevice()) {
        std::fprintf(stderr, "the serial adapter did not open\n");
        return 1;
    }
    comm.attach(host.bus());

    // Runs the step Runs times after one run that leaves the adapter as every later one finds
    // it; prints the median and the floor of the characters one run exchanges.
    const auto measure = [&](const char* name, const char* floorName, const std::function<bool(int)>& step) {
        if (!step(0)) {
            std::fprintf(stderr, "%s failed: %s\n", name, qPrintable(host.description()));
            return false;
        }
        std::vector<double> ms;
        int characters = 0;
        for (int run = 0; run < Runs; ++run) {
            const int before = emulator.receivedCount() + emulator.sentCount();
            QElapsedTimer timer;
            timer.start();
            if (!step(run)) {
                std::fprintf(stderr, "%s failed in run %d: %s\n", name, run, qPrintable(host.description()));
                return false;
            }
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            characters = emulator.receivedCount() + emulator.sentCount() - before;
        }
        std::sort(ms.begin(), ms.end());
        const double floor = characters * 10 / Baud * 1000;
        std::printf("%s: %.1f ms (%.2f x floor)\n", name, ms[ms.size() / 2], ms[ms.size() / 2] / floor);
        std::printf("%s: %.1f ms (%d characters)\n", floorName, floor, characters);
        return true;
    };

    const bool searched = measure("serial_search_pass", "serial_search_floor", [&](int) {
        kv::SearchState search;
        return kv::SearchRom(comm, search) == kv::SearchPassEnd::Complete;
    });
    kv::PageBuffer buffer{};
    const bool read = measure("serial_page_read", "serial_page_floor", [&](int run) {
        return kv::ReadPage(comm, kv::Addressing::Skip(), 0x20 * (run % 4), buffer) == kv::ReadPageOutcome::Read;
    });
    return searched && read ? 0 : 1;
}
