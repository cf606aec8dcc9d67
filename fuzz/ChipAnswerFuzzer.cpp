// The chip's answers above the serial layer: every core bus sequence runs against a bus master
// whose presence pulses, bytes, bits and search replies all come from the fuzz input. After each
// sequence its transcript (what was sent, what came back) is checked on its own: a sequence that
// reports success must have seen every CRC it checks match the one computed here from the bytes
// sent and answered, a mismatch it reports must be one, and no programming pulse follows a CRC
// that did not match.
//
// Input: byte 0 bit 0 offers the adapter's search accelerator. Then, while bytes remain, one byte
// picks the sequence and the bytes after it give its parameters; every answer the bus gives takes
// the next byte (a reset's presence and a bit are its bit 0, a search reply takes 16). Once the
// input runs out the bus reads as an empty line.
#include "AuthCommands.h"
#include "ChipProtocol.h"
#include "Communication.h"
#include "EpromBlocks.h"
#include "EpromCommands.h"
#include "FuzzSupport.h"
#include "HexText.h"
#include "IdRomProgrammer.h"
#include "RegisterBus.h"
#include "RomCommands.h"
#include "VirtualClock.h"

#include <QCoreApplication>

#include <vector>

using namespace kv;
using namespace kv::fuzz;
using namespace kv::protocol;

namespace {

struct Event {
    enum Kind { Reset, Write, Read, WriteBit, ReadBit, PulseOn, PulseOff, Triplets } kind;
    std::uint8_t value;
};

// Answers from the input and keeps the transcript.
class AnswerBus final : public BusMaster {
public:
    // The answer stream excludes input byte 0, which decides only whether the accelerator is
    // offered. Parameter picks and chip answers share one cursor, so a sequence's parameters come
    // straight before the answers to it.
    AnswerBus(const std::uint8_t* data, std::size_t size, bool accelerator)
        : m_data(data), m_size(size), m_accelerator(accelerator) {}

    bool remaining() const { return m_at < m_size; }
    // Past the end every call gives 0xFF. A reset then sees presence (bit 0 is 1), a byte read
    // gives 0xFF and a bit read gives 1. Example: with two bytes left, the third call returns 0xFF
    // and leaves the cursor where it is.
    std::uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0xFF; }

    // The log is public so each check can clear it once its parameters are taken. It then holds
    // only the transcript of the sequence under test, since parameter picks through next() are
    // never logged.
    std::vector<Event> log;

    // The presence is bit 0 of the next byte. It is logged as a Reset entry with value 1 or 0, and
    // Segments splits the transcript at these entries.
    bool reset() override {
        const bool presence = (next() & 1) != 0;
        log.push_back({Event::Reset, presence});
        return presence;
    }
    std::uint8_t readByte() override {
        const std::uint8_t b = next();
        log.push_back({Event::Read, b});
        return b;
    }
    bool readBit() override {
        const bool bit = (next() & 1) != 0;
        log.push_back({Event::ReadBit, bit});
        return bit;
    }
    void writeByte(std::uint8_t value) override { log.push_back({Event::Write, value}); }
    void writeBit(bool bit) override { log.push_back({Event::WriteBit, bit}); }
    // Without the accelerator this consumes and logs nothing. That is how CheckSearch tells the
    // two cases apart: it looks at whether the log ends in a Triplets entry. With it, 16 bytes are
    // taken, the first eight forming written and the next eight equalReads. Byte i lands in bits
    // 8*i to 8*i+7, so the first byte holds bits 0 to 7.
    std::optional<SearchTriplets> searchTriplets(std::uint64_t) override {
        if (!m_accelerator)
            return std::nullopt;
        SearchTriplets t;
        for (int i = 0; i < 8; ++i)
            t.written |= std::uint64_t(next()) << (8 * i);
        for (int i = 0; i < 8; ++i)
            t.equalReads |= std::uint64_t(next()) << (8 * i);
        // The mask pair is kept so CheckSearch can test the found ROM ID against the bits this
        // pass answered.
        m_lastTriplets = t;
        log.push_back({Event::Triplets, 0});
        return t;
    }
    // Both switching on and switching off are logged as their own steps. Pulses and pulsesAhead
    // count only PulseOn, and take steps over both kinds.
    void setProgrammingPulse(bool on) override { log.push_back({on ? Event::PulseOn : Event::PulseOff, 0}); }
    QString description() const override { return QStringLiteral("Fuzz bus"); }

    SearchTriplets lastTriplets() const { return m_lastTriplets; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_accelerator;
    SearchTriplets m_lastTriplets;
};

// The steps of one transcript after a reset and its ROM command (Skip ROM, or Match ROM and its
// eight bytes), read in order. A step of another kind than the sequence must take is a broken
// property too: the checks below would read the wrong bytes.
class Segment {
public:
    // The cursor is moved past the ROM command. Skip ROM is one step, and Match ROM is its command
    // plus eight ID bytes, nine in all. Any other first write leaves the cursor at 0, so the frame
    // checks start on that write. Pass false when the log holds no reset and ROM command, as in
    // CheckWriteStatus.
    explicit Segment(std::vector<Event> events, bool romCommand = true) : m_events(std::move(events)) {
        if (romCommand && !m_events.empty() && m_events.front().kind == Event::Write) {
            if (m_events.front().value == SkipRom)
                m_at = 1;
            else if (m_events.front().value == MatchRom)
                m_at = 9;
        }
    }

    // Pulse steps are skipped because their placement is checked separately, through pulsesAhead
    // and Pulses. The next real step must then be of the asked kind. Its value is returned and the
    // cursor moves one past it, so successive calls read the transcript strictly in order.
    std::uint8_t take(Event::Kind kind) {
        while (m_at < m_events.size() &&
               (m_events[m_at].kind == Event::PulseOn || m_events[m_at].kind == Event::PulseOff))
            ++m_at;
        KV_FUZZ_CHECK(m_at < m_events.size() && m_events[m_at].kind == kind, "the sequence took the expected step");
        return m_events[m_at++].value;
    }
    std::uint8_t read() { return take(Event::Read); }
    // Collects the next N writes in the order sent. For example, writes<3>() on a page read gives
    // the command, the address and 0x00.
    template <std::size_t N> std::array<std::uint8_t, N> writes() {
        std::array<std::uint8_t, N> out{};
        for (auto& b : out)
            b = take(Event::Write);
        return out;
    }
    template <std::size_t N> std::array<std::uint8_t, N> reads() {
        std::array<std::uint8_t, N> out{};
        for (auto& b : out)
            b = read();
        return out;
    }
    // Programming pulses switched on from here to the end.
    int pulsesAhead() const {
        // Counts only from the cursor. Called right after the confirmation has been taken, this
        // gives the pulses switched on after it.
        int n = 0;
        for (std::size_t i = m_at; i < m_events.size(); ++i)
            n += m_events[i].kind == Event::PulseOn;
        return n;
    }
    bool atEnd() const {
        for (std::size_t i = m_at; i < m_events.size(); ++i)
            if (m_events[i].kind != Event::PulseOff)
                return false;
        return true;
    }

private:
    std::vector<Event> m_events;
    std::size_t m_at = 0;
};

// The transcript split at its resets: one segment per reset, what came before the first dropped.
std::vector<Segment> Segments(const std::vector<Event>& log) {
    // Entries before the first reset are dropped, and each reset opens a new segment. Example:
    // [Write, Reset, Write SkipRom, Read, Reset, Write] gives two segments. The first is [SkipRom,
    // Read] with its cursor on the Read, and the second is [Write].
    std::vector<Segment> out;
    std::vector<Event> current;
    bool started = false;
    for (const Event& e : log) {
        if (e.kind == Event::Reset) {
            if (started)
                out.emplace_back(std::move(current));
            current.clear();
            started = true;
            continue;
        }
        current.push_back(e);
    }
    if (started)
        out.emplace_back(std::move(current));
    return out;
}

Segment Last(const std::vector<Event>& log) {
    // The checks read only the steps after the last reset. Anything an earlier reset in the same
    // log led to is not examined here.
    std::vector<Segment> all = Segments(log);
    KV_FUZZ_CHECK(!all.empty(), "the sequence reset the bus");
    return std::move(all.back());
}

int Pulses(const std::vector<Event>& log) {
    // Counts over the whole log, including steps before the first reset and in other segments. It
    // therefore catches a pulse anywhere in the sequence.
    int n = 0;
    for (const Event& e : log)
        n += e.kind == Event::PulseOn;
    return n;
}

// A command frame: the bytes, then the chip's CRC of them.
template <std::size_t N> bool FrameMatched(Segment& s, const std::array<std::uint8_t, N>& expected) {
    // The bytes sent must be the expected frame byte for byte. Otherwise the CRC compared below
    // would belong to a different frame.
    const auto sent = s.writes<N>();
    KV_FUZZ_CHECK(sent == expected, "the frame carries what the sequence was asked to send");
    // The chip's answered CRC byte is compared with Crc8 computed here over the bytes actually
    // sent. The frame counts as matched only if the two are equal.
    return s.read() == Crc8(sent);
}

Addressing PickAddressing(AnswerBus& bus) {
    // Takes one byte. If bit 0 is clear the sequence uses Skip ROM. If it is set, the next eight
    // bytes form the ROM ID for Match ROM, so nine bytes are consumed.
    if ((bus.next() & 1) == 0)
        return Addressing::Skip();
    RomId id{};
    for (auto& b : id)
        b = bus.next();
    return Addressing::Match(id);
}

void CheckReadPage(AnswerBus& bus, Communication& comm) {
    const Addressing addressing = PickAddressing(bus);
    // The mask keeps the page address within 0 to 127.
    const int address = bus.next() & 0x7F;
    bus.log.clear();
    PageBuffer buffer{};
    const ReadPageOutcome outcome = ReadPage(comm, addressing, address, buffer);
    Segment s = Last(bus.log);
    // A page read frame is the command, the address and 0x00. If its CRC fails, only the reported
    // outcome is checked, because no data steps are expected to follow.
    if (!FrameMatched(s, std::array<std::uint8_t, 3>{ReadPageCrc, std::uint8_t(address), 0x00})) {
        KV_FUZZ_CHECK(outcome == ReadPageOutcome::CommandCrcMismatch, "page read: command CRC mismatch reported");
        return;
    }
    // After a matched command come PageSize data bytes and then one CRC byte over all of them.
    const auto data = s.reads<PageSize>();
    const bool dataMatched = s.read() == Crc8(data);
    KV_FUZZ_CHECK(outcome == (dataMatched ? ReadPageOutcome::Read : ReadPageOutcome::DataCrcMismatch),
                  "page read: success exactly when both CRCs matched");
    // The buffer must hold the bytes that came whether or not their CRC matched.
    KV_FUZZ_CHECK(buffer == data, "page read: the buffer holds the bytes that came");
}

void CheckWriteGroup(AnswerBus& bus, Communication& comm) {
    using Outcome = GroupWriteResult::Outcome;
    const Addressing addressing = PickAddressing(bus);
    // The mask gives a group start that is a multiple of 8, from 0 to 120. The eight parameter
    // bytes after it are the group's data.
    const int group = bus.next() & 0x78;
    GroupBytes bytes{};
    for (auto& b : bytes)
        b = bus.next();
    bus.log.clear();
    const GroupWriteResult result = WriteMemoryGroup(comm, addressing, group, bytes);
    Segment s = Last(bus.log);
    if (!FrameMatched(s, std::array<std::uint8_t, 3>{WriteMemory, std::uint8_t(group), 0x00})) {
        KV_FUZZ_CHECK(result.outcome == Outcome::CommandCrcMismatch, "group write: command CRC mismatch reported");
        KV_FUZZ_CHECK(Pulses(bus.log) == 0, "group write: no pulse after a command CRC mismatch");
        return;
    }
    // The data frame is the group's bytes followed by the chip's CRC of them. It is read only
    // after the command frame has matched.
    if (!FrameMatched(s, bytes)) {
        KV_FUZZ_CHECK(result.outcome == Outcome::DataCrcMismatch, "group write: data CRC mismatch reported");
        KV_FUZZ_CHECK(Pulses(bus.log) == 0, "group write: no pulse after a data CRC mismatch");
        return;
    }
    // After both frames the next write must be the confirmation. Exactly one pulse may follow it,
    // and there must be none anywhere else in the log.
    KV_FUZZ_CHECK(s.take(Event::Write) == ProgramConfirm && s.pulsesAhead() == 1 && Pulses(bus.log) == 1,
                  "group write: one pulse, after the confirmation");
    const auto back = s.reads<GroupSize>();
    // The first byte that reads back differently is found. Example: with group 16 and back[3]
    // being the first mismatch, the reported address must be 19 and the value back[3].
    int differs = -1;
    for (int i = 0; i < GroupSize && differs < 0; ++i)
        if (back[std::size_t(i)] != bytes[std::size_t(i)])
            differs = i;
    if (differs < 0) {
        KV_FUZZ_CHECK(result.outcome == Outcome::Programmed, "group write: a group read back whole is programmed");
    } else {
        KV_FUZZ_CHECK(result.outcome == Outcome::ReadBackDiffers && result.address == group + differs &&
                          result.value == back[std::size_t(differs)],
                      "group write: the first byte that reads back differently is reported");
    }
}

// The programmer's block: sent whole before any answer is looked at, so the pulse must wait for
// both CRC-8 answers.
void CheckGroupBlock(AnswerBus& bus, Communication& comm) {
    RomId chip{};
    for (auto& b : chip)
        b = bus.next();
    const int group = bus.next() & 0x78;
    GroupBytes bytes{};
    for (auto& b : bytes)
        b = bus.next();
    bus.log.clear();
    const GroupBlockResult result = ProgramGroupBlock(comm, chip, group, bytes);
    // The first segment is used, not the last, because the block begins at its own reset.
    std::vector<Segment> segments = Segments(bus.log);
    KV_FUZZ_CHECK(!segments.empty(), "group block: the block starts with a reset");
    Segment& s = segments.front();
    // Both frames are parsed even when the command CRC failed, because the whole block is on the
    // bus before any answer is judged. The data frame's steps are therefore always present.
    const bool commandMatched = FrameMatched(s, std::array<std::uint8_t, 3>{WriteMemory, std::uint8_t(group), 0x00});
    const bool dataMatched = FrameMatched(s, bytes);
    const bool pulsed = Pulses(bus.log) == 1;
    KV_FUZZ_CHECK(Pulses(bus.log) <= 1, "group block: one pulse at most");
    // A pulse must come exactly when both CRCs matched. Together with the check above, that means
    // at most one pulse.
    KV_FUZZ_CHECK(pulsed == (commandMatched && dataMatched), "group block: a pulse exactly when both CRCs matched");
    KV_FUZZ_CHECK((result.answer == BlockAnswer::Matched) == pulsed, "group block: matched exactly when pulsed");
}

void CheckWriteByte(AnswerBus& bus, Communication& comm) {
    const Addressing addressing = PickAddressing(bus);
    const int address = bus.next() & 0x7F;
    const std::uint8_t value = bus.next();
    bus.log.clear();
    const ByteWriteOutcome outcome = WriteMemoryByte(comm, addressing, address, value);
    Segment s = Last(bus.log);
    // The group start is the address rounded down to a multiple of GroupSize. If GroupSize is 8,
    // address 43 gives group 40 and the byte's index in the group is 3.
    const int group = address & ~(GroupSize - 1);
    if (!FrameMatched(s, std::array<std::uint8_t, 3>{WriteMemory, std::uint8_t(group), 0x00})) {
        KV_FUZZ_CHECK(outcome == ByteWriteOutcome::CommandCrcMismatch && Pulses(bus.log) == 0,
                      "byte write: command CRC mismatch reported, no pulse");
        return;
    }
    // The data frame must carry 0xFF in every position but the addressed one. Only that one byte
    // is meant to change.
    GroupBytes expected;
    expected.fill(0xFF);
    expected[std::size_t(address - group)] = value;
    if (!FrameMatched(s, expected)) {
        KV_FUZZ_CHECK(outcome == ByteWriteOutcome::DataCrcMismatch && Pulses(bus.log) == 0,
                      "byte write: data CRC mismatch reported, no pulse");
        return;
    }
    KV_FUZZ_CHECK(s.take(Event::Write) == ProgramConfirm && s.pulsesAhead() == 1 && Pulses(bus.log) == 1,
                  "byte write: one pulse, after the confirmation");
    std::uint8_t last = 0;
    // The read-back runs from the group start up to the address, and only its last byte is
    // compared. Example: group 40 and address 43 take four reads and compare the fourth.
    for (int i = group; i <= address; ++i)
        last = s.read();
    KV_FUZZ_CHECK((outcome == ByteWriteOutcome::Programmed) == (last == value),
                  "byte write: programmed exactly when the byte reads back");
}

void CheckReadStatus(AnswerBus& bus, Communication& comm) {
    using Outcome = StatusReadResult::Outcome;
    const Addressing addressing = PickAddressing(bus);
    bus.log.clear();
    const StatusReadResult result = ReadStatusMemory(comm, addressing);
    Segment s = Last(bus.log);
    // The status read frame is the command and two zero bytes. On a match, StatusSize bytes and
    // their CRC follow.
    if (!FrameMatched(s, std::array<std::uint8_t, 3>{ReadStatus, 0x00, 0x00})) {
        KV_FUZZ_CHECK(result.outcome == Outcome::CommandCrcMismatch, "status read: command CRC mismatch reported");
        return;
    }
    const auto bytes = s.reads<StatusSize>();
    const bool matched = s.read() == Crc8(bytes);
    // result.bytes must equal the bytes that came in both outcomes, not only when the data CRC
    // matched.
    KV_FUZZ_CHECK(result.outcome == (matched ? Outcome::Read : Outcome::DataCrcMismatch) && result.bytes == bytes,
                  "status read: success exactly when both CRCs matched");
}

void CheckWriteStatus(AnswerBus& bus, Communication& comm) {
    // The mask limits the status address to 0 to 7.
    const int address = bus.next() & 0x07;
    const std::uint8_t value = bus.next();
    // The reset and Skip ROM happen before the log is cleared, so the transcript starts at the
    // status write command. That is why the segment below is built without skipping a ROM command.
    comm.ResetAndSkipRom();
    bus.log.clear();
    const bool ok = WriteStatusByte(comm, address, value);
    Segment s(bus.log, false);
    // The frame is command, address, 0x00 and value, followed by its CRC.
    const bool matched = FrameMatched(s, std::array<std::uint8_t, 4>{WriteStatus, std::uint8_t(address), 0x00, value});
    KV_FUZZ_CHECK(ok == matched, "status write: success exactly when the CRC matched");
    KV_FUZZ_CHECK(Pulses(bus.log) == (matched ? 1 : 0), "status write: a pulse only after a matching CRC");
}

void CheckIdRom(AnswerBus& bus, Communication& comm) {
    // Bit 0 of one input byte picks the programmer variant. The eight bytes after it form the
    // image to program.
    const IdRomVariant variant = (bus.next() & 1) ? ProgramPageVariant : RomCommandPageVariant;
    IdRomProgrammer programmer(comm, variant);
    RomId image{};
    for (auto& b : image)
        b = bus.next();
    bus.log.clear();
    // The expected transcript is the command and two zero bytes. Then, for each image byte, come
    // the byte, its CRC answer, the confirmation with its pulse and the read-back.
    programmer.SendWriteCommand();
    const IdRomProgrammer::Result result = programmer.ProgramImage(image);
    Segment s = Last(bus.log);
    KV_FUZZ_CHECK(s.writes<3>() == (std::array<std::uint8_t, 3>{WriteIdRom, 0x00, 0x00}), "ID ROM: the command");
    int pulses = 0;
    IdRomProgrammer::Result expected = IdRomProgrammer::Result::Programmed;
    for (int a = 0; a < RomIdSize; ++a) {
        const std::uint8_t d = image[std::size_t(a)];
        KV_FUZZ_CHECK(s.take(Event::Write) == d, "ID ROM: the image byte");
        // The first byte's CRC covers the three command bytes and the data byte, while later ones
        // cover the byte index and the data. Example: a = 2 with d = 0x5A gives Crc8({0x02,
        // 0x5A}).
        const std::uint8_t crc = a == 0 ? Crc8(std::array<std::uint8_t, 4>{WriteIdRom, 0x00, 0x00, d})
                                        : Crc8(std::array<std::uint8_t, 2>{std::uint8_t(a), d});
        // A CRC mismatch stops the loop before the confirmation, so no pulse is counted for this
        // byte.
        if (s.read() != crc) {
            expected = IdRomProgrammer::Result::CrcError;
            break;
        }
        KV_FUZZ_CHECK(s.take(Event::Write) == ProgramConfirm, "ID ROM: the confirmation before the pulse");
        ++pulses;
        // A read-back mismatch comes after the pulse, so that byte's pulse has already been
        // counted.
        if (s.read() != d) {
            expected = IdRomProgrammer::Result::ProgramError;
            break;
        }
    }
    KV_FUZZ_CHECK(result == expected, "ID ROM: programmed exactly when every CRC and read-back matched");
    KV_FUZZ_CHECK(Pulses(bus.log) == pulses, "ID ROM: a pulse only after a matching CRC");

    bus.log.clear();
    const bool statusOk = programmer.ProgramStatusByte();
    Segment st = Last(bus.log);
    // The status byte frame carries address 7 and a zero data byte.
    const bool matched = FrameMatched(st, std::array<std::uint8_t, 4>{WriteStatus, 7, 0x00, 0x00});
    KV_FUZZ_CHECK(statusOk == matched && Pulses(bus.log) == (matched ? 1 : 0),
                  "ID ROM status byte: programmed exactly when the CRC matched, no pulse otherwise");
    // The rest examines no CRC: it must only end.
    (void)programmer.StatusByteCleared();
    programmer.InhibitWrite(FirstInhibitPair, false);
    programmer.InhibitWrite(SecondInhibitPair, true);
    (void)programmer.ProfileInhibited();
}

// A control read's segment: whether both CRCs matched, and the value.
bool ControlReadClean(Segment& s, std::uint8_t* value) {
    // A control read frame is the command and two zero bytes. value is written only once that
    // frame has matched.
    if (!FrameMatched(s, std::array<std::uint8_t, 3>{kv5520::ReadControl, 0x00, 0x00}))
        return false;
    *value = s.read();
    // A control read answers one value byte and then a CRC over that single byte.
    return s.read() == Crc8(std::array<std::uint8_t, 1>{*value});
}

bool ControlWriteClean(Segment& s, std::uint8_t data) {
    // A control write is a single four-byte frame, command, two zeros and the data, followed by
    // its CRC.
    return FrameMatched(s, std::array<std::uint8_t, 4>{kv5520::WriteControl, 0x00, 0x00, data});
}

bool MessageWriteClean(Segment& s, const MessageBytes& message) {
    // Each message byte gets its own CRC answer and then an echo. Because || short-circuits, the
    // echo is not taken when the CRC already failed, and the cursor stays on the step the sequence
    // actually took.
    KV_FUZZ_CHECK(s.writes<3>() == (std::array<std::uint8_t, 3>{kv5520::WriteMessage, 0x00, 0x00}), "message command");
    for (int a = 0; a < kv5520::MessageSize; ++a) {
        const std::uint8_t d = message[std::size_t(a)];
        KV_FUZZ_CHECK(s.take(Event::Write) == d, "message byte");
        // The CRC follows the same scheme as the ID ROM bytes. The first covers the command frame
        // and the data, and later ones cover the index and the data.
        const std::uint8_t crc = a == 0 ? Crc8(std::array<std::uint8_t, 4>{kv5520::WriteMessage, 0x00, 0x00, d})
                                        : Crc8(std::array<std::uint8_t, 2>{std::uint8_t(a), d});
        if (s.read() != crc || s.read() != d)
            return false;
    }
    return true;
}

bool DigestReadClean(Segment& s) {
    if (!FrameMatched(s, std::array<std::uint8_t, 3>{kv5520::ReadDigest, 0x00, 0x00}))
        return false;
    const auto digest = s.reads<kv5520::DigestSize>();
    // The digest read answers DigestSize bytes, then one CRC over all of them.
    return s.read() == Crc8(digest);
}

void CheckAuth(AnswerBus& bus, Communication& comm) {
    const Addressing addressing = PickAddressing(bus);
    // One byte picks one of six cases. The next byte is each case's data: the starting control
    // value, the written control byte or the key half bit.
    const int which = bus.next() % 6;
    const std::uint8_t data = bus.next();
    bus.log.clear();
    switch (which) {
    case 0: {
        // The control value starts as the data byte, so an unchanged value shows the read did not
        // take one.
        std::uint8_t control = data;
        const ControlReadOutcome outcome = ReadControl(comm, addressing, control);
        Segment s = Last(bus.log);
        std::uint8_t value = 0;
        const bool clean = ControlReadClean(s, &value);
        KV_FUZZ_CHECK((outcome == ControlReadOutcome::Read) == clean, "control read: read exactly when clean");
        KV_FUZZ_CHECK(control == (clean ? value : data), "control read: the value taken only when clean");
        return;
    }
    case 1: {
        const bool ok = WriteControl(comm, addressing, data);
        Segment s = Last(bus.log);
        KV_FUZZ_CHECK(ok == ControlWriteClean(s, data), "control write: success exactly when the CRC matched");
        return;
    }
    case 2: {
        const int half = data & 1;
        const bool ok = KeyHalfProgram(comm, addressing, half);
        Segment s = Last(bus.log);
        // All four bytes sent are the key half's frame. Its last byte is the key bit that matches
        // the half.
        const auto sent = s.writes<4>();
        KV_FUZZ_CHECK(sent == (std::array<std::uint8_t, 4>{kv5520::WriteControl, 0x00, 0x00,
                                                           half == 0 ? kv5520::Progk0 : kv5520::Progk1}),
                      "key half: the key bit");
        KV_FUZZ_CHECK(ok == (s.read() == Crc8(sent)), "key half: success exactly when the CRC matched");
        return;
    }
    case 3: {
        // The message bytes come from the input after the first clear. The log is cleared again so
        // the transcript starts at the write itself.
        MessageBytes message{};
        for (auto& b : message)
            b = bus.next();
        bus.log.clear();
        const MessageWriteResult result = WriteMessage(comm, addressing, message);
        Segment s = Last(bus.log);
        KV_FUZZ_CHECK(result.ok() == MessageWriteClean(s, message),
                      "message write: written exactly when every CRC and echo matched");
        return;
    }
    case 4: {
        const DigestReadOutcome outcome = ReadDigest(comm, addressing, {});
        Segment s = Last(bus.log);
        KV_FUZZ_CHECK((outcome == DigestReadOutcome::Read) == DigestReadClean(s),
                      "digest read: read exactly when both CRCs matched");
        return;
    }
    default: {
        MessageBytes message{};
        for (auto& b : message)
            b = bus.next();
        bus.log.clear();
        const KeyCheckOutcome outcome =
            VerifyKey(comm, addressing, QStringLiteral("00112233445566778899AABBCCDDEEFF"), message);
        // Only outcomes that claim a computed digest are traced. The others have no property
        // checked here.
        if (outcome != KeyCheckOutcome::Verified && outcome != KeyCheckOutcome::DigestDiffers)
            return;
        // A key seen to work, or a digest compared: the message, the AUTH control write, the
        // control read that showed DONE and the digest read all matched.
        std::vector<Segment> all = Segments(bus.log);
        // Segment order is fixed: the message write, then the AUTH control write, then the control
        // read showing DONE, then the digest read. Any segments between the second and the last
        // two are not examined.
        KV_FUZZ_CHECK(all.size() >= 4, "key check: four commands at least");
        KV_FUZZ_CHECK(MessageWriteClean(all.front(), message), "key check: the message was written");
        KV_FUZZ_CHECK(ControlWriteClean(all[1], kv5520::Auth), "key check: the AUTH control write matched");
        std::uint8_t value = 0;
        KV_FUZZ_CHECK(ControlReadClean(all[all.size() - 2], &value) && (value & kv5520::Done),
                      "key check: DONE came in a control read whose CRCs matched");
        KV_FUZZ_CHECK(DigestReadClean(all.back()), "key check: the digest read matched");
        return;
    }
    }
}

void CheckRegisters(AnswerBus& bus, Communication& comm) {
    const Addressing addressing = PickAddressing(bus);
    const bool write = bus.next() & 1;
    // The register address is FirstRegister plus one input byte taken modulo RegisterCount, so it
    // always falls within the register range.
    const int address = kv5520::FirstRegister + bus.next() % kv5520::RegisterCount;
    const std::uint8_t value = bus.next();
    bus.log.clear();
    if (!write) {
        RegisterBytes bytes{};
        // The buffer is filled with the value byte, so the checks can see whether the read left
        // the registers untouched.
        bytes.fill(value);
        const RegisterBytes before = bytes;
        const RegisterOutcome outcome = ReadRegisters(comm, addressing, &bytes);
        if (outcome == RegisterOutcome::NoDevice) {
            // No device may be reported only when the very first step was a reset answered without
            // presence. In that case the buffer must be unchanged.
            KV_FUZZ_CHECK(bus.log.front().kind == Event::Reset && bus.log.front().value == 0 && bytes == before,
                          "register read: no device only without a presence pulse");
            return;
        }
        Segment s = Last(bus.log);
        bool clean = FrameMatched(s, std::array<std::uint8_t, 3>{kv5520::ReadRegisters, 0x02, 0x01});
        RegisterBytes read{};
        if (clean) {
            read = s.reads<kv5520::RegisterCount>();
            clean = s.read() == Crc8(read);
        }
        // The registers are taken only when both the command CRC and the data CRC matched.
        // Otherwise the buffer must still hold the starting fill.
        KV_FUZZ_CHECK((outcome == RegisterOutcome::Done) == clean && bytes == (clean ? read : before),
                      "register read: done, and the registers taken, exactly when both CRCs matched");
        return;
    }
    const RegisterOutcome outcome = WriteRegister(comm, addressing, address, value);
    if (outcome == RegisterOutcome::NoDevice)
        return;
    Segment s = Last(bus.log);
    // The address goes low byte first, then high byte. After a matched frame, one read must echo
    // the value written.
    const bool clean = FrameMatched(s, std::array<std::uint8_t, 4>{kv5520::WriteRegister, std::uint8_t(address & 0xFF),
                                                                   std::uint8_t(address >> 8), value}) &&
                       s.read() == value;
    KV_FUZZ_CHECK((outcome == RegisterOutcome::Done) == clean,
                  "register write: done exactly when CRC and echo matched");
}

bool AllZero(const RomId& id) {
    for (std::uint8_t b : id)
        if (b != 0)
            return false;
    return true;
}

// The same search state is passed to every search step of one input, so a pass may start from what
// an earlier pass left.
void CheckSearch(AnswerBus& bus, Communication& comm, SearchState& state) {
    const bool chipsOnBus = bus.next() & 1;
    bus.log.clear();
    // ChipsOnBus examines no CRC here and only has to end.
    if (chipsOnBus) {
        (void)ChipsOnBus(comm);
        return;
    }
    const SearchPassEnd end = kv::SearchRom(comm, state);
    // Only a pass that reports completion is traced.
    if (end != SearchPassEnd::Complete)
        return;
    Segment s = Last(bus.log);
    KV_FUZZ_CHECK(s.take(Event::Write) == protocol::SearchRom, "search: the command");
    // The last ROM ID byte must equal the CRC of the seven bytes before it.
    const bool crcHolds = Crc8(std::span(state.foundRomId.data(), RomIdSize - 1)) == state.foundRomId.back();
    if (!bus.log.empty() && bus.log.back().kind == Event::Triplets) {
        // Where both reads were equal and 1 was taken, no device may have answered: a ROM ID
        // that leans on such a bit stands only with its CRC.
        const SearchTriplets t = bus.lastTriplets();
        KV_FUZZ_CHECK(!AllZero(state.foundRomId), "search: the accelerator's pass finds no all-zero ROM ID");
        // A set bit in equalReads & written marks a position where both reads were equal and 1 was
        // taken. If any exists, the ID must pass its CRC.
        KV_FUZZ_CHECK(crcHolds || (t.equalReads & t.written) == 0, "search: a doubtful ROM ID stands on its CRC");
        return;
    }
    RomId id{};
    // Each of the 64 bits is an ID bit read, a complement read and a direction write. Bit n goes
    // into byte n / 8 at bit n % 8, so n = 10 sets bit 2 of byte 1.
    for (int n = 0; n < 64; ++n) {
        const bool idBit = s.take(Event::ReadBit);
        const bool cmpBit = s.take(Event::ReadBit);
        // Both reads being 1 means no device answered. A pass that saw this must not report
        // completion.
        KV_FUZZ_CHECK(!(idBit && cmpBit), "search: a pass where no device answered is not complete");
        const bool bit = s.take(Event::WriteBit);
        // Where the two reads differ, every device agrees on that bit, so the direction written
        // must be the ID bit.
        KV_FUZZ_CHECK(idBit == cmpBit || bit == idBit, "search: the bit all devices agree on is taken");
        if (bit)
            id[std::size_t(n / 8)] |= std::uint8_t(1u << (n % 8));
    }
    KV_FUZZ_CHECK(id == state.foundRomId, "search: the ROM ID is the path written");
}

void CheckReadRom(AnswerBus& bus, Communication& comm) {
    bus.log.clear();
    QString text;
    const bool ok = ReadRomIdText(comm, text);
    Segment s = Last(bus.log);
    // The ROM ID read is the command followed by RomIdSize bytes. It counts as good exactly when
    // the last byte is the CRC of the bytes before it.
    KV_FUZZ_CHECK(s.take(Event::Write) == ReadRom, "read ROM: the command");
    const auto id = s.reads<RomIdSize>();
    KV_FUZZ_CHECK(ok == (Crc8(std::span(id.data(), RomIdSize - 1)) == id.back()),
                  "read ROM: good exactly when the CRC holds");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The application object is static, so it is made once and lives for the whole fuzzing
    // process.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // Bit 0 of the first byte offers the search accelerator. The remaining bytes become the shared
    // stream of parameters and answers.
    AnswerBus bus(data + 1, size - 1, (data[0] & 1) != 0);
    VirtualClock clock;
    Communication comm(bus, clock);
    SearchState search;
    // A run has at most 32 sequences and stops once the input is used up. That test comes only
    // before each pick, so a sequence may still run past the end and read the empty line.
    for (int steps = 0; bus.remaining() && steps < 32; ++steps) {
        // Values 0 to 10 pick the sequence. Value 9 falls to the default case and reads the ROM
        // ID.
        switch (bus.next() % 11) {
        case 10:
            CheckGroupBlock(bus, comm);
            break;
        case 0:
            CheckReadPage(bus, comm);
            break;
        case 1:
            CheckWriteGroup(bus, comm);
            break;
        case 2:
            CheckWriteByte(bus, comm);
            break;
        case 3:
            CheckReadStatus(bus, comm);
            break;
        case 4:
            CheckWriteStatus(bus, comm);
            break;
        case 5:
            CheckIdRom(bus, comm);
            break;
        case 6:
            CheckAuth(bus, comm);
            break;
        case 7:
            CheckRegisters(bus, comm);
            break;
        case 8:
            CheckSearch(bus, comm, search);
            break;
        default:
            CheckReadRom(bus, comm);
            break;
        }
        // Whatever a sequence did, including one that failed a CRC, it must leave the programming
        // pulse off.
        KV_FUZZ_CHECK(!comm.ProgrammingPulseOn(), "no pulse is left on");
    }
    return 0;
}
