#include "BusWaveform.h"
#include "Communication.h"
#include "EpromCommands.h"
#include "Kv5510Device.h"
#include "SimBench.h"
#include "VirtualClock.h"
#include "WaveformReadBack.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// The steps' waveform as sigrok-cli reads it back from a file, checked against the steps, also by
// sigrok's own link decoder.
waveform::ReadBack ThroughSigrok(const std::vector<BusStep>& steps) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.vcd"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(BusWaveformVcd(steps)) < 0)
        return {QStringLiteral("cannot write ") + path, {}, {}, {}};
    file.close();
    waveform::ReadBack back = waveform::ReadBackWithSigrok(path);
    if (back.error.isEmpty()) {
        waveform::ExpectWaveformOf(steps, back);
        waveform::ExpectLinkDecoderAgrees(steps, path);
    }
    return back;
}

BusStep Step(BusStep::Kind kind, std::uint8_t value = 0, double seconds = 0) {
    BusStep step;
    step.kind = kind;
    step.value = value;
    step.seconds = seconds;
    step.presence = kind == BusStep::Kind::Reset && value;
    return step;
}

} // namespace

// A DATA page read and a group write on a simulated chip, as the recorder took them, with a bit
// written and read and a search pass (the bench has no search accelerator) added.
TEST(BusWaveform, SigrokReadsTheRecordedStepsBack) {
    sim::SimBench bench;
    bench.addDevice(std::make_unique<sim::Kv5510Device>());
    VirtualClock clock;
    BusStepRecorder recorder([&] { return clock.now(); });
    StepRecordingBus bus(bench, recorder);
    StepRecordingClock waits(clock, recorder);
    Communication comm(bus, waits);

    PageBuffer page{};
    ASSERT_EQ(ReadPage(comm, Addressing::Skip(), 0x20, page), ReadPageOutcome::Read);
    const GroupBytes group{0x00, 0x01, 0x80, 0x55, 0xAA, 0xFE, 0x7F, 0xFF};
    const RomId id = bench.deviceAs<sim::Kv5510Device>(0)->romId();
    ASSERT_EQ(WriteMemoryGroup(comm, Addressing::Match(id), 0x08, group).outcome,
              GroupWriteResult::Outcome::Programmed);
    bus.writeBit(true);
    bus.writeBit(false);
    bus.readBit();
    BusStep search = Step(BusStep::Kind::SearchPass);
    search.directions = 0x0F;
    search.written = 0x8000'0000'0000'00F1;
    search.equalReads = 0x0000'0000'0000'00FF;
    recorder.add(search);

    std::vector<BusStep> steps;
    for (std::size_t i = 0; i < recorder.size(); ++i)
        steps.push_back(recorder.at(i));
    ASSERT_EQ(
        std::count_if(steps.begin(), steps.end(), [](const BusStep& s) { return s.kind == BusStep::Kind::PulseOn; }),
        1);

    const waveform::ReadBack back = ThroughSigrok(steps);
    ASSERT_TRUE(back.error.isEmpty()) << back.error.toStdString();
    EXPECT_EQ(back.pulses.size(), 1u);
    // The same steps draw the same file.
    EXPECT_EQ(BusWaveformVcd(steps), BusWaveformVcd(steps));
}

// The ring may have let go of a pulse's switch-on: the pulse is on from the start. A reset nobody
// answers has no presence pulse.
TEST(BusWaveform, ATraceCutInsideAPulseAndAResetWithoutPresence) {
    using K = BusStep::Kind;
    const std::vector<BusStep> steps{Step(K::Wait, 1, 0.012), Step(K::PulseOff),       Step(K::Wait, 0, 0.07),
                                     Step(K::Reset, 0),       Step(K::ReadByte, 0xFF), Step(K::Reset, 1),
                                     Step(K::PulseOn),        Step(K::PulseOff),       Step(K::WriteByte, 0xCC)};
    const waveform::ReadBack back = ThroughSigrok(steps);
    ASSERT_TRUE(back.error.isEmpty()) << back.error.toStdString();
    ASSERT_EQ(back.pulses.size(), 1u);
    EXPECT_EQ(back.pulses[0].start, 0);
}
