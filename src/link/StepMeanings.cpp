/*
 * Gives each bus step a meaning for the trace. RomLayerMeanings::decode walks a phase machine
 * through reset, ROM command, ROM ID bytes or a bit-by-bit Search ROM pass, then hands the
 * function command's steps to the CommandSteps readers the chip models offer. While several
 * readers still fit the steps, each one's meanings are held. When one reader remains, or when the
 * next reset settles the command, the held meanings go back through the Earlier callback, counted
 * in steps back from the current one. FramedCommand is the common reader: it takes a written
 * frame, then walks the runs its layout builds from that frame.
 */
#include "StepMeanings.h"

#include "ChipProtocol.h"
#include "HexText.h"
#include "RomId.h"

#include <algorithm>
#include <utility>

namespace kv {

namespace {

bool isByte(const BusStep& step) {
    return step.kind == BusStep::Kind::WriteByte || step.kind == BusStep::Kind::ReadByte;
}

// What a byte of a ROM ID is, by its place in bus order.
QString romIdByte(int index) {
    if (index == 0)
        return QStringLiteral("family code");
    if (index < protocol::RomIdSize - 1)
        return QStringLiteral("serial number byte %1").arg(OneOf(index - 1, protocol::RomIdSize - 2));
    // The last byte, the CRC, gets no text here; decode names it once the whole ID is known.
    return {};
}

QString romIdText(const RomId& id) {
    return QStringLiteral("ROM ID ") + RomIdText(id).trimmed();
}

} // namespace

QString OneOf(int index, int total) {
    return QStringLiteral("%1 of %2").arg(index + 1).arg(total);
}

int FrameAddress(FramedCommand::Frame frame) {
    // Low byte first: the frame {0x20, 0x01} gives 0x0120. A frame of fewer than two bytes gives
    // 0.
    return frame.size() < 2 ? 0 : frame[0] | (frame[1] << 8);
}

QString AddressFrameMeaning(const QString& name, std::uint8_t code, FramedCommand::Frame frame, int i) {
    if (i == 0)
        return QStringLiteral("address low byte");
    if (i != 1)
        return {};
    const int address = FrameAddress(frame);
    // Addresses above 0xFF are shown as four uppercase hex digits (0x120 as "0120"); smaller ones
    // go through Hex2.
    return QStringLiteral("%1 0x%2 at %3")
        .arg(name, Hex2(code),
             address > 0xFF ? QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper() : Hex2(address));
}

FramedCommand::FramedCommand(QString name, int frameSize, std::function<QString(Frame, int)> frameMeaning,
                             std::function<std::vector<StepRun>(Frame)> layout)
    : m_name(std::move(name)), m_frameSize(frameSize), m_frameMeaning(std::move(frameMeaning)),
      m_layout(std::move(layout)) {
    // A command with no frame lays out its runs now, from an empty frame, because no frame byte
    // will arrive to trigger the layout.
    if (m_frameSize == 0)
        m_runs = m_layout({});
}

std::optional<QString> FramedCommand::next(const BusStep& step) {
    // Frame bytes come first and must be writes; any other step means this is not the command that
    // was sent.
    if (int(m_frame.size()) < m_frameSize) {
        if (step.kind != BusStep::Kind::WriteByte)
            return std::nullopt;
        m_frame.push_back(step.value);
        QString meaning = m_frameMeaning ? m_frameMeaning(m_frame, int(m_frame.size()) - 1) : QString();
        // The runs are built only when the frame is full, so they can depend on the address or
        // value written.
        if (int(m_frame.size()) == m_frameSize)
            m_runs = m_layout(m_frame);
        return meaning;
    }
    // An empty string rather than nothing keeps this reader in the running past its known layout.
    if (m_run >= m_runs.size())
        return QString(); // past what the command lays out: nothing known
    const StepRun& run = m_runs[m_run];
    if (step.kind != run.kind)
        return std::nullopt;
    QString meaning = run.meaning ? run.meaning(m_inRun) : QString();
    // With count 0, ++m_inRun starts at 1 and never equals it, so such a run takes every later
    // step.
    if (++m_inRun == run.count) {
        ++m_run;
        m_inRun = 0;
    }
    return meaning;
}

RomLayerMeanings::RomLayerMeanings() = default;
RomLayerMeanings::~RomLayerMeanings() = default;

void RomLayerMeanings::addChipCommands(std::shared_ptr<const ChipCommands> commands) {
    m_models.push_back(std::move(commands));
}

void RomLayerMeanings::restart() {
    m_phase = Phase::Idle;
    m_candidates.clear();
    m_held.clear();
}

RomLayerMeanings::Decoded RomLayerMeanings::decode(const BusStep& step, const Earlier& earlier) {
    Decoded out;
    // Each held list still gets an entry, so its positions stay in step with the steps that
    // Earlier counts back over.
    if (step.kind == BusStep::Kind::PulseOn || step.kind == BusStep::Kind::PulseOff) {
        // Part of the command, with no meaning of its own there: the recorder tells the pulse.
        for (QStringList& held : m_held)
            held << QString();
        return out;
    }
    if (step.kind == BusStep::Kind::Reset || step.kind == BusStep::Kind::SearchPass) {
        // A reset or search pass ends any command in progress, so the held meanings are settled
        // before the new phase begins. Only a reset that saw a presence pulse leads on to a ROM
        // command.
        settle(earlier);
        if (step.kind == BusStep::Kind::SearchPass)
            out.meaning = QStringLiteral("Search ROM: 64 bit triplets");
        m_phase = step.kind == BusStep::Kind::Reset && step.presence ? Phase::RomCommand : Phase::Idle;
        return out;
    }
    const bool written = step.kind == BusStep::Kind::WriteByte;
    switch (m_phase) {
    case Phase::RomCommand:
        if (!written)
            return out;
        m_bytesInPhase = 0;
        switch (step.value) {
        case protocol::ReadRom:
            out.meaning = QStringLiteral("Read ROM");
            m_phase = Phase::ReadId;
            break;
        case protocol::MatchRom:
            out.meaning = QStringLiteral("Match ROM");
            m_phase = Phase::MatchId;
            break;
        case protocol::SkipRom:
            out.meaning = QStringLiteral("Skip ROM");
            out.chip = QStringLiteral("the only chip (Skip ROM)");
            // With Skip ROM the family is unknown, so startCommand considers every model's
            // commands.
            m_family.reset();
            m_phase = Phase::Function;
            break;
        case protocol::SearchRom:
            out.meaning = QStringLiteral("Search ROM");
            m_phase = Phase::Search;
            m_searchBit = 1;
            m_searchReads = 0;
            m_searchId = 0;
            break;
        default:
            out.meaning = QStringLiteral("unknown ROM command");
            m_phase = Phase::Idle;
            break;
        }
        return out;
    case Phase::MatchId:
    case Phase::ReadId: {
        if (!isByte(step))
            return out;
        // The first seven ID bytes are named by position; the eighth completes the ID, names the
        // chip and sets the family that filters the models.
        const int index = m_bytesInPhase++;
        m_idBytes[index] = step.value;
        if (m_bytesInPhase < protocol::RomIdSize) {
            out.meaning = romIdByte(index);
            return out;
        }
        RomId id;
        std::copy(std::begin(m_idBytes), std::end(m_idBytes), id.begin());
        out.meaning = QStringLiteral("CRC byte of ") + romIdText(id);
        out.chip = romIdText(id);
        m_family = id[0];
        m_phase = Phase::Function;
        return out;
    }
    case Phase::Search:
        out.meaning = searchBit(step);
        return out;
    case Phase::Function:
        if (written)
            startCommand(step.value, out);
        return out;
    case Phase::Command:
        readCommand(step, out, earlier);
        return out;
    case Phase::Idle:
        return out;
    }
    return out;
}

void RomLayerMeanings::startCommand(std::uint8_t code, Decoded& out) {
    m_phase = Phase::Command;
    m_candidates.clear();
    m_held.clear();
    for (const auto& model : m_models) {
        // When the family is known, models that do not claim it are skipped.
        if (m_family && !model->hasFamily(*m_family))
            continue;
        if (auto command = model->command(code))
            m_candidates.push_back(std::move(command));
    }
    // A single reader names the command at once. With no reader, readCommand gives every later
    // step an empty meaning. With several, each held list starts with that reader's name, which
    // stands for the command byte itself.
    if (m_candidates.size() == 1) {
        out.meaning = m_candidates.front()->name();
        return;
    }
    // Which model's command this is shows in the steps that follow: each one's meanings wait.
    for (const auto& candidate : m_candidates)
        m_held.push_back({candidate->name()});
}

void RomLayerMeanings::readCommand(const BusStep& step, Decoded& out, const Earlier& earlier) {
    if (m_candidates.empty())
        return;
    if (m_candidates.size() == 1) {
        if (auto meaning = m_candidates.front()->next(step))
            out.meaning = *meaning;
        else
            m_candidates.clear(); // the steps left the command's layout: nothing more is known
        return;
    }
    // Counting down lets the loop erase entries without skipping the next one.
    for (std::size_t i = m_candidates.size(); i-- > 0;) {
        if (auto meaning = m_candidates[i]->next(step)) {
            m_held[i] << *meaning;
        } else {
            m_candidates.erase(m_candidates.begin() + std::ptrdiff_t(i));
            m_held.erase(m_held.begin() + std::ptrdiff_t(i));
        }
    }
    if (m_candidates.size() == 1) {
        // The one left tells the steps it held, and this one.
        QStringList held = m_held.front();
        // Take held = [name, m1, m2] after removing the current m3: m2 goes 0 steps back, m1 goes
        // 1 step back and the name goes 2 steps back, to the command byte.
        out.meaning = held.takeLast();
        for (qsizetype k = 0; k < held.size(); ++k)
            if (!held[k].isEmpty())
                earlier(std::size_t(held.size() - 1 - k), held[k]);
        m_held.clear();
    }
}

void RomLayerMeanings::settle(const Earlier& earlier) {
    if (m_candidates.size() > 1 && !m_held.empty()) {
        // The command ended before its steps told the models apart: each step says what it is in each.
        const qsizetype steps = m_held.front().size();
        for (qsizetype k = 0; k < steps; ++k) {
            QStringList ways;
            for (const QStringList& held : m_held)
                if (!held[k].isEmpty() && !ways.contains(held[k]))
                    ways << held[k];
            if (!ways.isEmpty())
                earlier(std::size_t(steps - 1 - k), ways.join(QStringLiteral(" or ")));
        }
    }
    m_candidates.clear();
    m_held.clear();
}

// A Search ROM pass bit by bit, as RomCommands' SearchRom takes it: for each ROM bit from 1 to 64
// the chips' bit and its complement are read, then the bit the pass goes on with is written.
QString RomLayerMeanings::searchBit(const BusStep& step) {
    const QString bit = QStringLiteral("search bit %1").arg(m_searchBit);
    // m_searchReads steps through 0, 1 and 2: the chips' bit, its complement, then the written
    // bit.
    if (step.kind == BusStep::Kind::ReadBit && m_searchReads == 0) {
        m_firstRead = step.value;
        m_searchReads = 1;
        return bit + QStringLiteral(": the chips' bit");
    }
    if (step.kind == BusStep::Kind::ReadBit && m_searchReads == 1) {
        m_secondRead = step.value;
        m_searchReads = 2;
        // A 1/1 read ends the pass here, as SearchRom does.
        if (m_firstRead == 1 && m_secondRead == 1) {
            m_phase = Phase::Idle;
            return bit + QStringLiteral(": 1/1 read, no chip answered");
        }
        return bit + QStringLiteral(": its complement");
    }
    if (step.kind == BusStep::Kind::WriteBit && m_searchReads == 2) {
        QString text = bit + QStringLiteral(": %1/%2 read").arg(m_firstRead).arg(m_secondRead);
        if (m_firstRead == m_secondRead)
            text += QStringLiteral(" (chips differ)");
        text += QStringLiteral(", %1 chosen").arg(step.value);
        // Bit n - 1 holds ROM bit n, so byte b later takes bits 8b to 8b + 7, in the same bus
        // order SearchRom packs.
        if (step.value)
            m_searchId |= std::uint64_t(1) << (m_searchBit - 1);
        m_searchReads = 0;
        // The post-increment tests the bit just written, so the ID is completed on bit 64.
        if (m_searchBit++ == 64) {
            RomId id;
            for (int b = 0; b < protocol::RomIdSize; ++b)
                id[b] = static_cast<std::uint8_t>(m_searchId >> (8 * b));
            text += QStringLiteral("; found ") + romIdText(id);
            m_phase = Phase::Idle;
        }
        return text;
    }
    // Any step out of the read, read, write order stops the decoding of this pass.
    m_phase = Phase::Idle; // not a search the tool makes: nothing more is known
    return {};
}

} // namespace kv
