/*
 * Turns bus steps into text and keeps them in a fixed-size ring. Each step is tagged with the
 * operation running when it was added and given a meaning from the pulse and wait bookkeeping, the
 * ROM-layer decoder, and notes that sequences send later. add decodes a step before storing it,
 * then overwrites the oldest slot once the ring is full and prunes operations left with no steps.
 * The static note functions reach the newest living recorder through s_living. StepRecordingClock
 * feeds waits in as steps through the same add path.
 */
#include "BusStepRecorder.h"

#include "ChipProtocol.h"
#include "HexText.h"
#include "RomId.h"

#include <algorithm>
#include <utility>

namespace kv {

namespace {

// Always one decimal: 0.07 s gives "70.0 ms".
QString milliseconds(double seconds) {
    return QString::number(seconds * 1000.0, 'f', 1) + QStringLiteral(" ms");
}

// "70 ms", "2 ms", "512 µs": a duration as the meanings say it.
QString duration(double seconds) {
    // Below a millisecond the text is whole microseconds, so 0.000512 gives "512 µs". Otherwise
    // 'g' with four significant digits drops trailing zeros, so 0.07 gives "70 ms".
    if (seconds < 1e-3)
        return QStringLiteral("%1 µs").arg(qRound(seconds * 1e6));
    return QString::number(seconds * 1000.0, 'g', 4) + QStringLiteral(" ms");
}

} // namespace

QString StepText(const BusStep& step) {
    switch (step.kind) {
    case BusStep::Kind::Reset:
        return step.presence ? QStringLiteral("reset: presence") : QStringLiteral("reset: no presence");
    case BusStep::Kind::WriteByte:
        return QStringLiteral("write ") + Hex2(step.value);
    case BusStep::Kind::ReadByte:
        return QStringLiteral("read -> ") + Hex2(step.value);
    case BusStep::Kind::WriteBit:
        return QStringLiteral("write bit %1").arg(step.value);
    case BusStep::Kind::ReadBit:
        return QStringLiteral("read bit %1").arg(step.value);
    case BusStep::Kind::SearchPass:
        return QStringLiteral("search pass %1 -> written %2 equal %3")
            .arg(Hex16(step.directions), Hex16(step.written), Hex16(step.equalReads));
    case BusStep::Kind::PulseOn:
        return QStringLiteral("pulse on");
    case BusStep::Kind::PulseOff:
        return QStringLiteral("pulse off after ") + milliseconds(step.seconds);
    case BusStep::Kind::Wait:
        return (step.value ? QStringLiteral("pulse held ") : QStringLiteral("settle wait ")) +
               milliseconds(step.seconds);
    }
    // Reached only for a kind value outside the enumerators, and gives an empty string.
    return {};
}

QString StepWithMeaning(const BusStep& step) {
    // Two spaces and a bar part the step from its meaning, as in "write CC  | Skip ROM".
    return step.meaning.isEmpty() ? StepText(step) : StepText(step) + QStringLiteral("  | ") + step.meaning;
}

BusStepRecorder::BusStepRecorder(std::function<double()> now, std::size_t capacity)
    : m_now(std::move(now)), m_capacity(std::max<std::size_t>(capacity, 1)) {
    // m_outside is what operation() returns for id 0 and for ids no longer kept.
    m_outside.name = QStringLiteral("Bus steps outside an operation");
    // Registering last makes this recorder the one that hears static notes until a newer one is
    // made.
    s_living.push_back(this);
}

BusStepRecorder::~BusStepRecorder() {
    // A recorder made and gone while another lives (a session opened only to list the adapters)
    // leaves the notes to the newest one still there.
    std::erase(s_living, this);
}

void BusStepRecorder::noteMeaning(const std::function<QString()>& meaning, std::size_t stepsBack) {
    // The meaning callback runs only when a recorder lives, so its text is never built otherwise.
    if (!s_living.empty())
        s_living.back()->note(meaning(), stepsBack);
}

void BusStepRecorder::noteOnMeaning(const std::function<QString(const QString&)>& meaning, std::size_t stepsBack) {
    if (s_living.empty())
        return;
    // The callback gets the step's current meaning, and its result replaces that meaning. With no
    // such step the callback is not called.
    if (BusStep* step = s_living.back()->stepBack(stepsBack))
        step->meaning = meaning(step->meaning);
}

// Suppose 5A was expected and 7B was read. On a step meaning "page 2 CRC byte" the result is "page
// 2 CRC byte: expected 5A, read 7B". On a step with no meaning it is "CRC expected 5A, read 7B".
// The return value does not depend on any recorder living.
bool NoteCrcCheck(std::uint8_t expected, std::uint8_t read, std::size_t stepsBack) {
    BusStepRecorder::noteOnMeaning(
        [&](const QString& before) {
            const QString outcome = expected == read
                                        ? QStringLiteral("good")
                                        : QStringLiteral("expected %1, read %2").arg(Hex2(expected), Hex2(read));
            if (before.endsWith(QLatin1String("CRC byte")))
                return before + QStringLiteral(": ") + outcome;
            const QString check = QStringLiteral("CRC ") + outcome;
            return before.isEmpty() ? check : before + QStringLiteral("; ") + check;
        },
        stepsBack);
    return expected == read;
}

void BusStepRecorder::beginOperation(const QString& name) {
    BusOperation op;
    // Ids start at 1 and rise by one, which operation() relies on to index the deque. Id 0 stays
    // free for the outside entry.
    op.id = m_nextId++;
    op.name = name.isEmpty() ? QStringLiteral("Operation %1").arg(op.id) : name;
    op.start = now();
    m_operations.push_back(op);
    m_current = op.id;
    m_rom.restart();
}

void BusStepRecorder::endOperation() {
    // Steps added after this get operation 0 and are listed under the outside entry.
    m_current = 0;
    m_rom.restart();
}

void BusStepRecorder::add(BusStep step) {
    // The step is tagged before decode, so decode can credit a found chip to the operation running
    // now.
    step.operation = m_current;
    decode(step);
    if (m_steps.size() < m_capacity) {
        m_steps.push_back(std::move(step));
    } else {
        // A full ring keeps its oldest step at m_first. With capacity 3 and steps A, B, C, adding
        // D overwrites slot 0 and moves m_first to 1, giving the order B, C, D.
        m_steps[m_first] = std::move(step);
        m_first = (m_first + 1) % m_capacity;
        ++m_dropped;
        // This runs after the overwrite, so pruning reads the new oldest step.
        pruneOperations();
    }
    // The listener gets the stored copy, whose meaning later notes can still extend.
    if (m_listener)
        m_listener(newest());
}

BusStep* BusStepRecorder::stepBack(std::size_t stepsBack) {
    // Walks from newest to oldest, skipping waits, and counts stepsBack non-wait steps. For write,
    // wait, read with stepsBack 1, the read is counted, the wait is skipped and the write is
    // returned. Gives nullptr when there are too few steps.
    for (std::size_t i = m_steps.size(); i-- > 0;) {
        BusStep& step = m_steps[(m_first + i) % m_steps.size()];
        if (step.kind == BusStep::Kind::Wait)
            continue;
        if (stepsBack-- > 0)
            continue;
        return &step;
    }
    return nullptr;
}

void BusStepRecorder::note(const QString& meaning, std::size_t stepsBack) {
    if (meaning.isEmpty())
        return;
    if (BusStep* step = stepBack(stepsBack))
        step->meaning = step->meaning.isEmpty() ? meaning : step->meaning + QStringLiteral("; ") + meaning;
}

const BusOperation& BusStepRecorder::operation(std::uint64_t id) const {
    // Ids grow along the deque, so the one asked for is found by its distance from the front.
    if (id == 0 || m_operations.empty() || id < m_operations.front().id)
        return m_outside;
    // With the front id at 5, id 7 sits at index 2. An id past the back falls to the outside
    // entry.
    const std::size_t index = id - m_operations.front().id;
    return index < m_operations.size() ? m_operations[index] : m_outside;
}

std::vector<const BusOperation*> BusStepRecorder::operations() const {
    std::vector<const BusOperation*> out;
    out.reserve(m_operations.size() + 1);
    // The outside entry comes first, and only when some kept step has no operation. The scan runs
    // over the whole ring.
    if (std::any_of(m_steps.begin(), m_steps.end(), [](const BusStep& step) { return step.operation == 0; }))
        out.push_back(&m_outside);
    for (const BusOperation& op : m_operations)
        out.push_back(&op);
    return out;
}

double BusStepRecorder::millisecondsIntoOperation(const BusStep& step) const {
    // Outside steps measure from m_outside.start, which stays 0, so their figure is the step's
    // clock time in milliseconds.
    return (step.time - operation(step.operation).start) * 1000.0;
}

void BusStepRecorder::clear() {
    m_steps.clear();
    m_first = 0;
    // Resetting both counters restarts total() from 0.
    m_dropped = 0;
    // The operation running now keeps its entry: its further steps still belong to it.
    while (!m_operations.empty() && m_operations.front().id != m_current)
        m_operations.pop_front();
}

// Operations whose every step has gone from the ring go too.
void BusStepRecorder::pruneOperations() {
    // at(0) is the oldest kept step, and ids rise along the deque, so every operation before its
    // id has no steps left. When the oldest step is outside any operation, nothing is pruned.
    const std::uint64_t oldest = at(0).operation;
    if (oldest == 0)
        return;
    while (!m_operations.empty() && m_operations.front().id < oldest)
        m_operations.pop_front();
}

void BusStepRecorder::decode(BusStep& step) {
    // Waits get their meaning only here and skip the ROM decoder, so they never disturb its
    // reading of commands.
    if (step.kind == BusStep::Kind::Wait || step.kind == BusStep::Kind::PulseOn || step.kind == BusStep::Kind::PulseOff)
        pulseMeanings(step);
    if (step.kind == BusStep::Kind::Wait)
        return;
    // Before the step is kept: the steps the ROM layer tells late are counted back from the newest.
    const RomLayerMeanings::Decoded decoded =
        m_rom.decode(step, [this](std::size_t stepsBack, const QString& meaning) { note(meaning, stepsBack); });
    // A non-empty decoder meaning replaces any meaning set on the step so far.
    if (!decoded.meaning.isEmpty())
        step.meaning = decoded.meaning;
    // The chip is set once per operation, and only on the running one when it is the deque's back.
    if (!decoded.chip.isEmpty() && m_current != 0 && !m_operations.empty() && m_operations.back().id == m_current &&
        m_operations.back().chip.isEmpty())
        m_operations.back().chip = decoded.chip;
}

// The programming pulse as it is on the adapter in use: one that times the pulse itself fires it
// when it is switched on; on any other the 12 V stays on for the window's wait until it is switched
// off. The waits around it say what they wait for.
void BusStepRecorder::pulseMeanings(BusStep& step) {
    // The newest kept step, or null when the ring is empty.
    BusStep* before = m_steps.empty() ? nullptr : &m_steps[(m_first + m_steps.size() - 1) % m_steps.size()];
    switch (step.kind) {
    case BusStep::Kind::PulseOn:
        m_pulseOn = true;
        m_pulseOnAt = step.time;
        // StepRecordingBus sets the adapter's timing just before it adds PulseOn, so the copy
        // taken here belongs to this pulse.
        m_pulseTiming = m_adapterPulse;
        if (m_pulseTiming)
            step.meaning = QStringLiteral("programming pulse %1, timed by %2")
                               .arg(duration(m_pulseTiming->seconds), m_pulseTiming->timer);
        else
            step.meaning = QStringLiteral("programming voltage on");
        // Only a plain wait directly before the pulse is relabelled.
        if (before && before->kind == BusStep::Kind::Wait && !before->value)
            before->meaning = QStringLiteral("the window's wait before the programming pulse");
        return;
    case BusStep::Kind::PulseOff:
        // The length is measured even without a recorded switch-on. A switch-on at 1.20 s and
        // switch-off at 1.27 s give 0.07 s, shown as "pulse off after 70.0 ms".
        step.seconds = step.time - m_pulseOnAt;
        if (!m_pulseOn)
            return;
        m_pulseOn = false;
        step.meaning = m_pulseTiming ? QStringLiteral("switched off; %1 had ended the pulse after %2")
                                           .arg(m_pulseTiming->timer, duration(m_pulseTiming->seconds))
                                     : QStringLiteral("programming voltage off");
        return;
    case BusStep::Kind::Wait:
        // Value 0 is a plain WaitSeconds.
        if (!step.value) {
            step.meaning = QStringLiteral("the window's settle wait between bus steps");
            return;
        }
        if (!m_pulseOn) {
            step.meaning = QStringLiteral("the window's wait, input held back");
        } else if (m_pulseTiming) {
            step.meaning = QStringLiteral("the window's wait; %1 ends the pulse after %2")
                               .arg(m_pulseTiming->timer, duration(m_pulseTiming->seconds));
        } else {
            step.meaning = QStringLiteral("the window's wait, programming voltage on");
            // The pulse's own row says how long the 12 V is on, and what holds it.
            if (BusStep* on = stepBack(0); on && on->kind == BusStep::Kind::PulseOn)
                on->meaning =
                    QStringLiteral("programming voltage on, held %1 by the window's wait").arg(duration(step.seconds));
        }
        return;
    default:
        return;
    }
}

double BusStepRecorder::now() const {
    return m_now();
}

void StepRecordingClock::record(double seconds, bool pulse) {
    // Zero or negative waits are not recorded but still reach the inner clock.
    if (seconds <= 0)
        return;
    BusStep step;
    step.kind = BusStep::Kind::Wait;
    step.seconds = seconds;
    step.value = pulse ? 1 : 0;
    // The time is read before the wait, so the step marks where the wait began.
    step.time = m_recorder.now();
    m_recorder.add(std::move(step));
}

void StepRecordingClock::WaitSeconds(double seconds) {
    // Recording comes first, so the listener sees the wait before the inner clock blocks.
    record(seconds, false);
    m_inner.WaitSeconds(seconds);
}

void StepRecordingClock::WaitSecondsHoldingInput(double seconds) {
    record(seconds, true);
    m_inner.WaitSecondsHoldingInput(seconds);
}

} // namespace kv
