#pragma once

#include "BusMaster.h"
#include "BusStep.h"
#include "Clock.h"
#include "ObservedBusMaster.h"
#include "StepMeanings.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kv {

// The operation a run of steps belongs to: the control that started it and the chip it addressed.
struct BusOperation {
    std::uint64_t id = 0;
    QString name; // "Read", "File > Save", ...; "Bus steps outside an operation" for id 0
    QString chip; // "ROM ID 5F000000012A3C3C", "the only chip (Skip ROM)", "" before addressing
    double start = 0;
};

// Keeps the newest bus steps in a ring (older ones go, counted), grouped by the operation that sent
// them, each with its meaning: the ROM layer's and the chip models' commands' (RomLayerMeanings),
// the pulse's and the waits' as the adapter and the window make them, and what the sequence that
// sent it notes. Lives in the one thread that drives the bus.
class BusStepRecorder {
public:
    static constexpr std::size_t DefaultCapacity = 100000;

    // now: seconds on the clock the waits use.
    explicit BusStepRecorder(std::function<double()> now, std::size_t capacity = DefaultCapacity);
    ~BusStepRecorder();
    BusStepRecorder(const BusStepRecorder&) = delete;
    BusStepRecorder& operator=(const BusStepRecorder&) = delete;

    // A device operation begins and ends (the steps between belong to it).
    void beginOperation(const QString& name);
    void endOperation();

    void add(BusStep step);
    // Adds a meaning to the newest bus step, or to the one stepsBack bus steps before it (a
    // check the sequence made on a byte it read, say); waits are not counted.
    void note(const QString& meaning, std::size_t stepsBack = 0);

    // Oldest first.
    std::size_t size() const { return m_steps.size(); }
    const BusStep& at(std::size_t index) const { return m_steps[(m_first + index) % m_steps.size()]; }
    std::size_t capacity() const { return m_capacity; }
    // Steps that went to make room since the last clear.
    std::uint64_t dropped() const { return m_dropped; }
    // Steps recorded since the last clear (kept and dropped): a view can tell what is new.
    std::uint64_t total() const { return m_dropped + m_steps.size(); }
    // The operation with that id; the outside-operations entry for one no longer kept.
    const BusOperation& operation(std::uint64_t id) const;
    // The operations that still have steps in the ring, oldest first.
    std::vector<const BusOperation*> operations() const;
    // Milliseconds from the step's operation's start to the step.
    double millisecondsIntoOperation(const BusStep& step) const;
    void clear();
    // Seconds on the clock the waits use.
    double now() const;

    // Hears each step once it is kept (its meaning may still grow by a note); one listener.
    void setStepListener(std::function<void(const BusStep&)> listener) { m_listener = std::move(listener); }
    // The newest step, once there is one.
    const BusStep& newest() const { return at(m_steps.size() - 1); }

    // Where the sequences' notes go: the recorder hears them while it lives.
    static void noteMeaning(const std::function<QString()>& meaning, std::size_t stepsBack = 0);
    // The same for a note that is made from the meaning the step has already (its place in a
    // command: "page 2 CRC byte").
    static void noteOnMeaning(const std::function<QString(const QString& before)>& meaning, std::size_t stepsBack = 0);

    // What the chip models' commands mean after the ROM layer (see RomLayerMeanings).
    void addChipCommands(std::shared_ptr<const ChipCommands> commands) { m_rom.addChipCommands(std::move(commands)); }
    // How the adapter times the programming pulse switched on next (see BusMaster::ownPulseTiming).
    void setPulseTiming(std::optional<BusMaster::PulseTiming> timing) { m_adapterPulse = std::move(timing); }

private:
    BusStep* stepBack(std::size_t stepsBack);
    void decode(BusStep& step);
    void pulseMeanings(BusStep& step);
    void pruneOperations();

    std::function<double()> m_now;
    std::function<void(const BusStep&)> m_listener;
    // Grows as steps come, up to the capacity; then the oldest, at m_first, gives way.
    std::vector<BusStep> m_steps;
    std::size_t m_capacity;
    std::size_t m_first = 0;
    std::uint64_t m_dropped = 0;
    std::deque<BusOperation> m_operations;
    BusOperation m_outside;
    std::uint64_t m_current = 0;
    std::uint64_t m_nextId = 1;

    RomLayerMeanings m_rom;
    std::optional<BusMaster::PulseTiming> m_adapterPulse;
    // The pulse switched on last: when, how the adapter times it, and whether it is on now.
    double m_pulseOnAt = 0;
    std::optional<BusMaster::PulseTiming> m_pulseTiming;
    bool m_pulseOn = false;

    // The recorders alive, oldest first: the newest hears the notes.
    static inline std::vector<BusStepRecorder*> s_living;
};

// Hands the meaning of the step just taken to the recorder, if one is listening; the text is only
// made when one is.
inline void NoteBusMeaning(const std::function<QString()>& meaning, std::size_t stepsBack = 0) {
    BusStepRecorder::noteMeaning(meaning, stepsBack);
}

// Tells the recorder how a CRC answer compared, on the bus step that read it: "page 2 CRC byte:
// good", "command CRC byte: expected 5A, read 7B" where the command's layout named the byte, else
// "CRC good", "CRC expected 5A, read 7B". True when it matched.
bool NoteCrcCheck(std::uint8_t expected, std::uint8_t read, std::size_t stepsBack = 0);

// Records every step through it, then passes it on to another bus master.
class StepRecordingBus final : public ObservedBusMaster {
public:
    StepRecordingBus(BusMaster& inner, BusStepRecorder& recorder) : ObservedBusMaster(inner), m_recorder(recorder) {}

private:
    double stepTime() const override { return m_recorder.now(); }
    void observe(BusStep step) override {
        if (step.kind == BusStep::Kind::PulseOn)
            m_recorder.setPulseTiming(ownPulseTiming());
        m_recorder.add(std::move(step));
    }

    BusStepRecorder& m_recorder;
};

// Records every wait through it as a step, then waits on another clock. The window's clock goes
// through one, and its waits are told as the window's; the programmer's clock, which waits for
// nothing, does not, so its trace shows no wait that was not made.
class StepRecordingClock final : public Clock {
public:
    StepRecordingClock(Clock& inner, BusStepRecorder& recorder) : m_inner(inner), m_recorder(recorder) {}
    void WaitSeconds(double seconds) override;
    void WaitSecondsHoldingInput(double seconds) override;
    double now() const override { return m_inner.now(); }

private:
    void record(double seconds, bool pulse);

    Clock& m_inner;
    BusStepRecorder& m_recorder;
};

} // namespace kv
