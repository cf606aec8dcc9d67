#pragma once

#include "BusStep.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kv {

// One function command of a chip model, read step by step after its command byte for the bus
// trace: what each byte written or read means.
class CommandSteps {
public:
    virtual ~CommandSteps() = default;
    // What the command byte means: "page read command".
    virtual QString name() const = 0;
    // The next byte or bit step after the command byte: its meaning ("" when there is nothing to
    // tell), or nothing when the command never takes such a step there (a read where it writes),
    // so it is not the command that was sent. The programming pulse is not given here.
    virtual std::optional<QString> next(const BusStep& step) = 0;
};

// A chip model's function commands as the bus trace tells them. Each model gives its own, beside
// its bus sequences; the ROM layer (RomLayerMeanings) hands them what follows a ROM command.
class ChipCommands {
public:
    virtual ~ChipCommands() = default;
    // Whether a chip with this family code is of the model.
    virtual bool hasFamily(std::uint8_t family) const = 0;
    // The reader of the command whose byte was just written; null when the model has no such
    // command.
    virtual std::unique_ptr<CommandSteps> command(std::uint8_t code) const = 0;
};

// A run of byte steps of one kind in a command's layout; meaning(i) tells its i-th step, from 0.
struct StepRun {
    BusStep::Kind kind = BusStep::Kind::ReadByte;
    int count = 1; // 0: the run goes on for as long as the command does
    std::function<QString(int i)> meaning;
};

// The shape most commands have: the command byte, a frame of bytes written after it (an address,
// low byte first, and perhaps a value), then runs of bytes written and read that the chip model
// lays out from the frame.
class FramedCommand final : public CommandSteps {
public:
    using Frame = std::span<const std::uint8_t>;
    // frameMeaning(frame so far, i): the meaning of frame byte i; layout: the runs after the frame.
    FramedCommand(QString name, int frameSize, std::function<QString(Frame frame, int i)> frameMeaning,
                  std::function<std::vector<StepRun>(Frame frame)> layout);

    QString name() const override { return m_name; }
    std::optional<QString> next(const BusStep& step) override;

private:
    QString m_name;
    int m_frameSize;
    std::function<QString(Frame, int)> m_frameMeaning;
    std::function<std::vector<StepRun>(Frame)> m_layout;
    std::vector<std::uint8_t> m_frame;
    std::vector<StepRun> m_runs;
    std::size_t m_run = 0;
    int m_inRun = 0;
};

// The meanings of a command frame that is an address, low byte first: "address low byte", then
// "page read 0xC3 at 20" (name, code and the address) on the high byte.
QString AddressFrameMeaning(const QString& name, std::uint8_t code, FramedCommand::Frame frame, int i);
// The address a frame of at least two bytes starts with.
int FrameAddress(FramedCommand::Frame frame);
// A command's "group 3 byte 2 of 8" counts: n of total, from 1.
QString OneOf(int index, int total);

// The ROM layer every chip shares, step by step for the bus trace: the reset, the ROM command, the
// ROM ID sent or read, a Search ROM pass bit by bit; then the function command, which the chip
// models given (ChipCommands) read on. Where several models know a command byte sent with Skip ROM,
// each reads on until the steps show which one it was; the steps read meanwhile get their meaning
// then.
class RomLayerMeanings {
public:
    RomLayerMeanings();
    ~RomLayerMeanings();
    RomLayerMeanings(const RomLayerMeanings&) = delete;
    RomLayerMeanings& operator=(const RomLayerMeanings&) = delete;

    void addChipCommands(std::shared_ptr<const ChipCommands> commands);
    // Forgets where the bus was: a new operation begins.
    void restart();

    // Where a meaning found late goes: stepsBack counts the steps given to decode before the
    // current one (0: the one just before it).
    using Earlier = std::function<void(std::size_t stepsBack, const QString& meaning)>;
    struct Decoded {
        QString meaning;
        QString chip; // the chip this step addressed: "ROM ID ...", "the only chip (Skip ROM)"
    };
    // Every step but the waits, in order.
    Decoded decode(const BusStep& step, const Earlier& earlier);

private:
    enum class Phase { Idle, RomCommand, MatchId, ReadId, Search, Function, Command };
    void startCommand(std::uint8_t code, Decoded& out);
    void readCommand(const BusStep& step, Decoded& out, const Earlier& earlier);
    // Gives the held steps the meanings of the commands still reading, and ends the command.
    void settle(const Earlier& earlier);
    QString searchBit(const BusStep& step);

    std::vector<std::shared_ptr<const ChipCommands>> m_models;
    Phase m_phase = Phase::Idle;
    int m_bytesInPhase = 0;
    std::uint8_t m_idBytes[8] = {};
    std::optional<std::uint8_t> m_family; // of the chip addressed, when known

    // The commands that may have been sent, and, while more than one may, the meanings each gives
    // the steps since its command byte.
    std::vector<std::unique_ptr<CommandSteps>> m_candidates;
    std::vector<QStringList> m_held;

    // A bit-by-bit Search ROM pass: the bit (1..64), its two reads, the ROM ID as chosen so far.
    int m_searchBit = 1;
    int m_searchReads = 0;
    int m_firstRead = 0;
    int m_secondRead = 0;
    std::uint64_t m_searchId = 0;
};

} // namespace kv
