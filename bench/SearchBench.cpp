// Search ID on a simulated bench of many chips, real clock: the time from the click on "Search
// ID" until the last entry is drawn in the box (median of three runs), and the mean host time of
// one Search ROM pass over 999 chips (the simulated chips included).
#include "AdapterHost.h"
#include "Communication.h"
#include "Kv5510Device.h"
#include "Prompt.h"
#include "RealClock.h"
#include "RomCommandPage.h"
#include "RomCommands.h"
#include "SimBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

namespace {

using kv::RomId;

// Says what would have been a message box; a benchmark run has nobody to click OK.
class PrintingPrompt final : public kv::Prompt {
public:
    kv::PromptAnswer message(const QString& text, kv::PromptIcon, kv::PromptButtons, const QString&) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return kv::PromptAnswer::Ok;
    }
    QString fileName(const kv::FileDialogRequest&) override { return QString(); }
};

std::vector<RomId> randomChips(int count, unsigned seed) {
    std::mt19937_64 random(seed);
    std::set<RomId> seen;
    std::vector<RomId> ids;
    while (int(ids.size()) < count) {
        const RomId id = kv::sim::SimDevice::makeRomId(kv::sim::Kv5510Device::FamilyCode, random() & 0xFFFF'FFFF'FFFFu);
        if (seen.insert(id).second)
            ids.push_back(id);
    }
    return ids;
}

// The adapter host with a simulated bench of the chips opened, and the real clock.
struct Rig {
    kv::AdapterRegistry registry;
    kv::AdapterHost host{registry};
    kv::RealClock clock;
    kv::Communication comm{host.bus(), clock};

    explicit Rig(const std::vector<RomId>& chips) {
        registry.addAdapter({QStringLiteral("Simulated bench"), kv::AdapterKind::Simulated, [chips] {
                                 auto bench = std::make_unique<kv::sim::SimBench>();
                                 for (const RomId& id : chips)
                                     bench->addDevice(std::make_unique<kv::sim::Kv5510Device>(id));
                                 return bench;
                             }});
        if (!host.OpenFirstFreeDevice()) {
            std::fprintf(stderr, "the simulated bench did not open\n");
            std::exit(1);
        }
        comm.attach(host.bus());
    }
};

double searchSeconds(int chipCount) {
    std::vector<double> runs;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        Rig rig(randomChips(chipCount, seed));
        PrintingPrompt prompt;
        kv::RomCommandPage page(rig.comm, prompt);
        page.show();
        QCoreApplication::processEvents();
        auto* search = page.findChild<QPushButton*>(QStringLiteral("cmdSearchIdRom"));
        auto* text5 = page.findChild<QTextEdit*>(QStringLiteral("Text5"));

        QElapsedTimer timer;
        timer.start();
        search->click();
        text5->repaint();
        runs.push_back(double(timer.nsecsElapsed()) / 1e9);

        const auto listed = text5->toPlainText().count(QStringLiteral("Device ("));
        if (listed != std::min(chipCount, 1000)) {
            std::fprintf(stderr, "%d chips: %lld listed\n", chipCount, static_cast<long long>(listed));
            std::exit(1);
        }
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

double passMicroseconds(int chipCount) {
    Rig rig(randomChips(chipCount, 1));
    kv::SearchState search;
    int passes = 0;
    QElapsedTimer timer;
    timer.start();
    do {
        if (kv::SearchRom(rig.comm, search) != kv::SearchPassEnd::Complete) {
            std::fprintf(stderr, "a pass stopped early\n");
            std::exit(1);
        }
        ++passes;
    } while (!search.doneSearch);
    if (passes != chipCount) {
        std::fprintf(stderr, "%d passes for %d chips\n", passes, chipCount);
        std::exit(1);
    }
    return double(timer.nsecsElapsed()) / 1e3 / passes;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("search_999_chips: %.3f s\n", searchSeconds(999));
    std::printf("search_2000_chips: %.3f s\n", searchSeconds(2000));
    std::printf("search_pass_host: %.1f us\n", passMicroseconds(999));
    return 0;
}
