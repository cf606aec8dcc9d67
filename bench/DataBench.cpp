// "Read" (four pages) and "Write" (sixteen groups) on the DATA page, shown offscreen, over a
// simulated chip with the real clock: the time from the click until the buttons are enabled
// again (median of three runs), as a ratio to the floor, the sum of the waits the sequences
// prescribe. The bus itself adds nothing to the floor: only the waits take time.
//
// Read floor, per page: Reset and Skip ROM (two settle waits of 0.07 s), the settle wait before
// the command, and a 0.02 s flash for each of the 32 bytes: 0.85 s; four pages 3.40 s. The reset
// before the first page has no wait.
// Write floor: the presence test's addressing (two settle waits), then per group two addressings
// (four), the settle wait before the command, the pulse's lead-in and the pulse (0.07 s each):
// 0.49 s; 0.14 s + sixteen groups = 7.98 s. Before the first group the chip is read into a buffer
// to check that it can take the image: four pages at 0.21 s (Reset and Skip ROM, the settle wait
// before the command) and the status bytes (two addressings, a settle wait after each of the
// command's three bytes and after the command, after each of the eight bytes and after the CRC):
// 0.84 s + 1.19 s = 2.03 s, so 10.01 s in all; the Search ROM pass before them has no wait. The
// eight bytes each group reads back after its pulse are bus steps without waits, so they add
// nothing to the floor; the runs after the first program the bytes the chip already holds, which
// read back equal.
//
// The same runs again with the bus trace window open and showing: every step passes the step
// recorder, whose ring is full from the start (100,000 earlier steps, so each refresh also lets
// rows go), and the window's timer takes the new steps in during the waits.
#include "AdapterHost.h"
#include "BusStepRecorder.h"
#include "BusTraceModel.h"
#include "BusTraceWindow.h"
#include "ChipProtocol.h"
#include "Communication.h"
#include "DataPage.h"
#include "Kv5510Device.h"
#include "OperationNamer.h"
#include "Prompt.h"
#include "RealClock.h"
#include "SimBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace kv::protocol;

constexpr double FlashWait = 0.02;
constexpr double ReadFloor = PageCount * (3 * kv::Communication::SettleWait + PageSize * FlashWait);
constexpr int Groups = MemorySize / GroupSize;
constexpr double CheckFloor = PageCount * 3 * kv::Communication::SettleWait + 17 * kv::Communication::SettleWait;
constexpr double WriteFloor =
    2 * kv::Communication::SettleWait + CheckFloor + Groups * 7 * kv::Communication::SettleWait;

// A benchmark run has nobody to click OK: any message box is a failed run.
class FailingPrompt final : public kv::Prompt {
public:
    kv::PromptAnswer message(const QString& text, kv::PromptIcon, kv::PromptButtons, const QString&) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        std::exit(1);
    }
    QString fileName(const kv::FileDialogRequest&) override { return QString(); }
};

// The DATA page on a simulated bench of one chip, with the real clock; traced: through the step
// recorder, with the bus trace window showing it.
struct Rig {
    kv::AdapterRegistry registry;
    kv::AdapterHost host{registry};
    kv::RealClock clock;
    kv::BusStepRecorder steps{[this] { return clock.now(); }};
    kv::StepRecordingBus stepBus{host.bus(), steps};
    kv::StepRecordingClock stepClock{clock, steps};
    bool traced;
    kv::Communication comm;
    FailingPrompt prompt;
    kv::DataPage page{comm, prompt};
    std::unique_ptr<kv::OperationNamer> namer;
    std::unique_ptr<kv::BusTraceWindow> traceWindow;

    explicit Rig(bool traced)
        : traced(traced), comm(traced ? static_cast<kv::BusMaster&>(stepBus) : host.bus(),
                               traced ? static_cast<kv::Clock&>(stepClock) : clock) {
        registry.addAdapter({QStringLiteral("Simulated bench"), kv::AdapterKind::Simulated, [] {
                                 auto bench = std::make_unique<kv::sim::SimBench>();
                                 bench->addDevice(std::make_unique<kv::sim::Kv5510Device>());
                                 return bench;
                             }});
        if (!host.OpenFirstFreeDevice()) {
            std::fprintf(stderr, "the simulated bench did not open\n");
            std::exit(1);
        }
        stepBus.setInner(host.bus());
        comm.attach(traced ? static_cast<kv::BusMaster&>(stepBus) : host.bus());
        page.show();
        if (traced) {
            for (std::size_t i = 0; i < steps.capacity(); ++i)
                steps.add(kv::BusStep{kv::BusStep::Kind::WriteByte, false, std::uint8_t(i)});
            namer = std::make_unique<kv::OperationNamer>();
            namer->watch(&page);
            namer->nameOperationsIn(steps);
            traceWindow = std::make_unique<kv::BusTraceWindow>(steps, prompt);
            traceWindow->show();
        }
        QCoreApplication::processEvents();
    }

    // Seconds from the click until the button is enabled again.
    double clickSeconds(const char* name) {
        auto* button = page.findChild<QPushButton*>(QLatin1StringView(name));
        QElapsedTimer timer;
        timer.start();
        button->click();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!button->isEnabled()) {
            std::fprintf(stderr, "%s is still disabled\n", name);
            std::exit(1);
        }
        return seconds;
    }
};

double median(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace

namespace {

struct Ratios {
    double read;
    double write;
};

Ratios measure(bool traced) {
    Rig rig(traced);
    std::vector<double> reads;
    reads.reserve(3);
    for (int run = 0; run < 3; ++run)
        reads.push_back(rig.clickSeconds("cmdReadMemory"));

    for (int a = 0; a < MemorySize; ++a)
        rig.page.setCellText(a, QStringLiteral("%1").arg((a * 37) & 0xFF, 2, 16, QLatin1Char('0')));
    std::vector<double> writes;
    writes.reserve(3);
    for (int run = 0; run < 3; ++run)
        writes.push_back(rig.clickSeconds("cmdWriteMemory"));
    if (traced && rig.traceWindow->model().rowCount() != int(rig.steps.size())) {
        std::fprintf(stderr, "the bus trace window did not follow the steps\n");
        std::exit(1);
    }
    return {median(reads) / ReadFloor, median(writes) / WriteFloor};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Ratios plain = measure(false);
    const Ratios traced = measure(true);

    std::printf("read_floor: %.2f s\n", ReadFloor);
    std::printf("read_vs_floor: %.3f x\n", plain.read);
    std::printf("write_floor: %.2f s\n", WriteFloor);
    std::printf("write_vs_floor: %.3f x\n", plain.write);
    std::printf("read_vs_floor_trace_window: %.3f x\n", traced.read);
    std::printf("write_vs_floor_trace_window: %.3f x\n", traced.write);
    return 0;
}
