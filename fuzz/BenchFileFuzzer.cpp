// The simulated bench file on arbitrary file bytes. A file that loads is saved unchanged and
// loads again to the same chips and faults, and every battery-monitor chip in it answers its
// register reads over a stretch of pack time; a file that does not load is kept byte for byte as
// <path>.damaged and a default bench that loads cleanly takes its place.
#include "FuzzSupport.h"
#include "Kv5520Device.h"
#include "SimBenchFile.h"

#include <QDir>

using namespace kv;
using namespace kv::fuzz;
using kv::sim::SimBenchFile;

namespace {

struct DeviceState {
    QString type;
    std::vector<std::pair<QString, QString>> settings;
    bool operator==(const DeviceState&) const = default;
};

std::vector<DeviceState> stateOf(const SimBenchFile::Contents& contents) {
    std::vector<DeviceState> out;
    for (const auto& device : contents.devices) {
        DeviceState state{device->typeName(), {}};
        for (const auto& s : device->settings())
            state.settings.emplace_back(s.key, s.value);
        out.push_back(std::move(state));
    }
    return out;
}

// What a bus read of the registers does with the pack the file described: the pack moves on
// by its Seconds Per Read and every register is read.
void readRegisters(const SimBenchFile::Contents& contents) {
    for (const auto& device : contents.devices) {
        auto* monitor = dynamic_cast<kv::sim::Kv5520Device*>(device.get());
        if (!monitor)
            continue;
        auto& registers = monitor->registers();
        for (int step = 0; step < 3; ++step) {
            for (int address = kv::protocol::kv5520::FirstRegister; address <= kv::protocol::kv5520::LastRegister;
                 ++address)
                (void)registers.read(address);
            registers.advance(registers.pack().secondsPerRead);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = ScratchFile(QStringLiteral("bench.ini"));
    for (const QString& name : QDir(ScratchFolder()).entryList({QStringLiteral("bench.ini*")}, QDir::Files))
        QFile::remove(ScratchFile(name));
    const QByteArray original = Bytes(data, size);
    WriteFile(path, original);

    QString message;
    SimBenchFile file(path);
    const auto contents = file.load(&message);
    if (message.isEmpty()) {
        readRegisters(contents);
        KV_FUZZ_CHECK(file.save(contents.devices), "an unchanged bench saves");
        QString again;
        SimBenchFile reread(path);
        const auto reloaded = reread.load(&again);
        KV_FUZZ_CHECK(again.isEmpty(), "a saved bench loads without a message");
        KV_FUZZ_CHECK(stateOf(reloaded) == stateOf(contents), "a saved bench loads to the same chips");
        KV_FUZZ_CHECK(reloaded.faults == contents.faults, "a saved bench keeps its faults");
        return 0;
    }
    KV_FUZZ_CHECK(QFile::exists(path + QStringLiteral(".damaged")), "a damaged file is set aside");
    KV_FUZZ_CHECK(ReadFile(path + QStringLiteral(".damaged")) == original, "the damaged file is kept as it was");
    KV_FUZZ_CHECK(stateOf(contents) == stateOf(SimBenchFile::defaultBench()), "the default bench takes its place");
    QString again;
    SimBenchFile reread(path);
    const auto reloaded = reread.load(&again);
    KV_FUZZ_CHECK(again.isEmpty() && stateOf(reloaded) == stateOf(contents), "the new default bench loads");
    return 0;
}
