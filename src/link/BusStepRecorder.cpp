#include "BusStepRecorder.h"

#include "ChipProtocol.h"
#include "HexText.h"
#include "RomId.h"

#include <algorithm>
#include <utility>

namespace kv {

namespace {

QString milliseconds(double seconds) {
    return QString::number(seconds * 1000.0, 'f', 1) + QStringLiteral(" ms");
}

// The function commands that are followed by two address bytes, by the names the tool gives them.
struct FunctionName {
    std::uint8_t command;
    bool batteryMonitor; // a battery-monitor command (else the EPROM's)
    const char* name;
};
constexpr FunctionName FunctionNames[] = {
    {protocol::ReadPageCrc, false, "page read"},
    {protocol::ReadStatus, false, "status read"},
    {protocol::WriteMemory, false, "memory write"},
    {protocol::WriteStatus, false, "status write"},
    {protocol::WriteIdRom, false, "ID ROM write"},
    {protocol::InhibitWrite, false, "ID ROM inhibit"},
    {protocol::kv5520::WriteControl, true, "control write"},
    {protocol::kv5520::ReadControl, true, "control read"},
    {protocol::kv5520::WriteMessage, true, "message write"},
    {protocol::kv5520::ReadDigest, true, "digest read"},
    {protocol::kv5520::ReadRegisters, true, "register read"},
    {protocol::kv5520::WriteRegister, true, "register write"},
};

const char* functionName(std::uint8_t command, std::optional<bool> batteryMonitor) {
    for (const FunctionName& f : FunctionNames)
        if (f.command == command && (!batteryMonitor || f.batteryMonitor == *batteryMonitor))
            return f.name;
    return nullptr;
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
    return {};
}

BusStepRecorder::BusStepRecorder(std::function<double()> now, std::size_t capacity)
    : m_now(std::move(now)), m_capacity(std::max<std::size_t>(capacity, 1)) {
    m_outside.name = QStringLiteral("Bus steps outside an operation");
    s_living.push_back(this);
}

BusStepRecorder::~BusStepRecorder() {
    // A recorder made and gone while another lives (a session opened only to list the adapters)
    // leaves the notes to the newest one still there.
    std::erase(s_living, this);
}

void BusStepRecorder::noteMeaning(const std::function<QString()>& meaning, std::size_t stepsBack) {
    if (!s_living.empty())
        s_living.back()->note(meaning(), stepsBack);
}

bool NoteCrcCheck(std::uint8_t expected, std::uint8_t read, std::size_t stepsBack) {
    NoteBusMeaning(
        [&] {
            return expected == read ? QStringLiteral("CRC good")
                                    : QStringLiteral("CRC expected %1, read %2").arg(Hex2(expected), Hex2(read));
        },
        stepsBack);
    return expected == read;
}

void BusStepRecorder::beginOperation(const QString& name) {
    BusOperation op;
    op.id = m_nextId++;
    op.name = name.isEmpty() ? QStringLiteral("Operation %1").arg(op.id) : name;
    op.start = now();
    m_operations.push_back(op);
    m_current = op.id;
    m_phase = Phase::Idle;
}

void BusStepRecorder::endOperation() {
    m_current = 0;
    m_phase = Phase::Idle;
}

void BusStepRecorder::add(BusStep step) {
    step.operation = m_current;
    decode(step);
    if (m_steps.size() < m_capacity) {
        m_steps.push_back(std::move(step));
    } else {
        m_steps[m_first] = std::move(step);
        m_first = (m_first + 1) % m_capacity;
        ++m_dropped;
        pruneOperations();
    }
    if (m_listener)
        m_listener(newest());
}

void BusStepRecorder::note(const QString& meaning, std::size_t stepsBack) {
    if (meaning.isEmpty())
        return;
    for (std::size_t i = m_steps.size(); i-- > 0;) {
        BusStep& step = m_steps[(m_first + i) % m_steps.size()];
        if (step.kind == BusStep::Kind::Wait)
            continue;
        if (stepsBack-- > 0)
            continue;
        step.meaning = step.meaning.isEmpty() ? meaning : step.meaning + QStringLiteral("; ") + meaning;
        return;
    }
}

const BusOperation& BusStepRecorder::operation(std::uint64_t id) const {
    // Ids grow along the deque, so the one asked for is found by its distance from the front.
    if (id == 0 || m_operations.empty() || id < m_operations.front().id)
        return m_outside;
    const std::size_t index = id - m_operations.front().id;
    return index < m_operations.size() ? m_operations[index] : m_outside;
}

std::vector<const BusOperation*> BusStepRecorder::operations() const {
    std::vector<const BusOperation*> out;
    out.reserve(m_operations.size() + 1);
    if (std::any_of(m_steps.begin(), m_steps.end(), [](const BusStep& step) { return step.operation == 0; }))
        out.push_back(&m_outside);
    for (const BusOperation& op : m_operations)
        out.push_back(&op);
    return out;
}

double BusStepRecorder::millisecondsIntoOperation(const BusStep& step) const {
    return (step.time - operation(step.operation).start) * 1000.0;
}

void BusStepRecorder::clear() {
    m_steps.clear();
    m_first = 0;
    m_dropped = 0;
    // The operation running now keeps its entry: its further steps still belong to it.
    while (!m_operations.empty() && m_operations.front().id != m_current)
        m_operations.pop_front();
}

// Operations whose every step has gone from the ring go too.
void BusStepRecorder::pruneOperations() {
    const std::uint64_t oldest = at(0).operation;
    if (oldest == 0)
        return;
    while (!m_operations.empty() && m_operations.front().id < oldest)
        m_operations.pop_front();
}

// Follows the protocol through the steps: after a reset a ROM command, its ROM ID, then a
// function command and its two address bytes.
void BusStepRecorder::decode(BusStep& step) {
    BusOperation* op = nullptr;
    if (m_current != 0 && !m_operations.empty() && m_operations.back().id == m_current)
        op = &m_operations.back();
    const auto addressed = [&](const QString& chip) {
        if (op && op->chip.isEmpty())
            op->chip = chip;
    };
    switch (step.kind) {
    case BusStep::Kind::Reset:
        m_phase = step.presence ? Phase::RomCommand : Phase::Idle;
        return;
    case BusStep::Kind::PulseOn:
        m_pulseOnAt = step.time;
        return;
    case BusStep::Kind::PulseOff:
        step.seconds = step.time - m_pulseOnAt;
        return;
    case BusStep::Kind::SearchPass:
        step.meaning = QStringLiteral("Search ROM: 64 bit triplets");
        m_phase = Phase::Idle;
        return;
    case BusStep::Kind::Wait:
    case BusStep::Kind::WriteBit:
    case BusStep::Kind::ReadBit:
        return;
    case BusStep::Kind::WriteByte:
    case BusStep::Kind::ReadByte:
        break;
    }
    const bool written = step.kind == BusStep::Kind::WriteByte;
    switch (m_phase) {
    case Phase::RomCommand:
        if (!written)
            return;
        m_bytesInPhase = 0;
        switch (step.value) {
        case protocol::ReadRom:
            step.meaning = QStringLiteral("Read ROM");
            m_phase = Phase::ReadId;
            return;
        case protocol::MatchRom:
            step.meaning = QStringLiteral("Match ROM");
            m_phase = Phase::MatchId;
            return;
        case protocol::SkipRom:
            step.meaning = QStringLiteral("Skip ROM");
            addressed(QStringLiteral("the only chip (Skip ROM)"));
            m_family.reset();
            m_phase = Phase::Function;
            return;
        case protocol::SearchRom:
            step.meaning = QStringLiteral("Search ROM");
            m_phase = Phase::Search;
            return;
        default:
            step.meaning = QStringLiteral("unknown ROM command");
            m_phase = Phase::Idle;
            return;
        }
    case Phase::MatchId:
    case Phase::ReadId: {
        m_idBytes[m_bytesInPhase++] = step.value;
        if (m_bytesInPhase < protocol::RomIdSize)
            return;
        RomId id;
        std::copy(std::begin(m_idBytes), std::end(m_idBytes), id.begin());
        const QString text = QStringLiteral("ROM ID ") + RomIdText(id).trimmed();
        step.meaning = text;
        addressed(text);
        m_family = id[0] == protocol::kv5520::FamilyCode;
        m_phase = Phase::Function;
        return;
    }
    case Phase::Function:
        if (!written)
            return;
        m_function = step.value;
        if (const char* name = functionName(step.value, m_family)) {
            m_phase = Phase::Address;
            m_bytesInPhase = 0;
            step.meaning = QStringLiteral("%1 command").arg(QLatin1String(name));
        } else if (step.value == protocol::ProfileQuery) {
            step.meaning = QStringLiteral("profile query");
            m_phase = Phase::Data;
        } else {
            m_phase = Phase::Data;
        }
        return;
    case Phase::Address:
        if (!written)
            return;
        if (m_bytesInPhase++ == 0) {
            m_addressLow = step.value;
            return;
        }
        {
            const int address = m_addressLow | (step.value << 8);
            const char* name = functionName(m_function, m_family);
            step.meaning =
                QStringLiteral("%1 0x%2 at %3")
                    .arg(QLatin1String(name ? name : "command"), Hex2(m_function),
                         address > 0xFF ? QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper()
                                        : Hex2(address));
        }
        m_phase = Phase::Data;
        return;
    case Phase::Idle:
    case Phase::Search:
    case Phase::Data:
        return;
    }
}

double BusStepRecorder::now() const {
    return m_now();
}

void StepRecordingClock::record(double seconds, bool pulse) {
    if (seconds <= 0)
        return;
    BusStep step;
    step.kind = BusStep::Kind::Wait;
    step.seconds = seconds;
    step.value = pulse ? 1 : 0;
    step.time = m_recorder.now();
    m_recorder.add(std::move(step));
}

void StepRecordingClock::WaitSeconds(double seconds) {
    record(seconds, false);
    m_inner.WaitSeconds(seconds);
}

void StepRecordingClock::WaitSecondsHoldingInput(double seconds) {
    record(seconds, true);
    m_inner.WaitSecondsHoldingInput(seconds);
}

} // namespace kv
