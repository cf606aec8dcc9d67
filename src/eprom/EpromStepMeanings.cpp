/*
 * Names every bus step of the EPROM chip's commands for the bus trace. Each builder returns a
 * FramedCommand holding a title, a count of frame bytes after the command code, and a function
 * naming each frame byte. It also holds a function that turns the frame into StepRuns: a read or
 * write kind, a step count, and a function naming the i-th step. The runs follow the order the
 * command functions use on the bus. EpromCommands maps each known command code to its builder, and
 * EpromCommandMeanings hands it out as a ChipCommands.
 */
#include "EpromStepMeanings.h"

#include "ChipProtocol.h"
#include "HexText.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kv {

using namespace kv::protocol;

namespace {

using Frame = FramedCommand::Frame;
using Kind = BusStep::Kind;

constexpr int GroupCount = MemorySize / GroupSize;

StepRun one(Kind kind, QString meaning) {
    // The text is moved into the lambda, which gives the same meaning whatever step index it is
    // asked for.
    return {kind, 1, [meaning = std::move(meaning)](int) { return meaning; }};
}

StepRun commandCrc() {
    return one(Kind::ReadByte, QStringLiteral("command CRC byte"));
}

StepRun confirm() {
    return one(Kind::WriteByte, QStringLiteral("confirm byte: arms the programming pulse"));
}

// The chip sends from the address to the end of its page, then the page's CRC, then page after
// page, each with its CRC, to the end of the memory.
QString pageReadByte(int address, int index) {
    // The page's bytes are walked first, then its CRC, then the next page from its start. Example
    // with PageSize 32 and address 30: index 0 and 1 are positions 30 and 31 of page 1, index 2 is
    // page 1's CRC, index 3 is page 2's first byte.
    while (address < MemorySize) {
        const int page = address / PageSize;
        const int left = (page + 1) * PageSize - address;
        if (index < left)
            return QStringLiteral("page %1 byte %2").arg(page + 1).arg(OneOf((address + index) % PageSize, PageSize));
        if (index == left)
            return QStringLiteral("page %1 CRC byte").arg(page + 1);
        index -= left + 1;
        address = (page + 1) * PageSize;
    }
    // Past the end of memory no name is given and an empty string comes back.
    return {};
}

QString statusByte(int address) {
    return QStringLiteral("status byte %1").arg(Hex2(address));
}

QString idRomByte(int address) {
    return QStringLiteral("ID ROM byte %1").arg(OneOf(address, RomIdSize));
}

std::unique_ptr<CommandSteps> pageRead() {
    return std::make_unique<FramedCommand>(
        QStringLiteral("page read command"), 2,
        [](Frame frame, int i) { return AddressFrameMeaning(QStringLiteral("page read"), ReadPageCrc, frame, i); },
        [](Frame frame) {
            const int address = FrameAddress(frame);
            return std::vector<StepRun>{commandCrc(),
                                        {Kind::ReadByte, 0, [address](int i) { return pageReadByte(address, i); }}};
        });
}

std::unique_ptr<CommandSteps> statusRead() {
    return std::make_unique<FramedCommand>(
        QStringLiteral("status read command"), 2,
        [](Frame frame, int i) { return AddressFrameMeaning(QStringLiteral("status read"), ReadStatus, frame, i); },
        [](Frame frame) {
            const int address = FrameAddress(frame);
            // A start address at or past StatusSize leaves no status bytes to name, only the
            // command CRC and the status CRC.
            const int count = std::max(StatusSize - address, 0);
            std::vector<StepRun> runs{commandCrc()};
            if (count > 0)
                runs.push_back({Kind::ReadByte, count, [address](int i) { return statusByte(address + i); }});
            runs.push_back(one(Kind::ReadByte, QStringLiteral("status CRC byte")));
            return runs;
        });
}

std::unique_ptr<CommandSteps> memoryWrite() {
    return std::make_unique<FramedCommand>(
        QStringLiteral("memory write command"), 2,
        [](Frame frame, int i) { return AddressFrameMeaning(QStringLiteral("memory write"), WriteMemory, frame, i); },
        [](Frame frame) {
            // Groups are counted from 1 using the address's low byte. Address 0x28 with GroupSize
            // 8 is group 6.
            const int group = (FrameAddress(frame) & 0xFF) / GroupSize + 1;
            // The factory makes a namer with a suffix, so the written bytes and the read-back
            // share one naming rule.
            const auto byte = [group](const char* after) {
                return [group, after](int i) {
                    return QStringLiteral("group %1 byte %2%3")
                        .arg(group)
                        .arg(OneOf(i, GroupSize), QLatin1String(after));
                };
            };
            // The order matches the bus: command CRC, the group's bytes, their CRC, confirm, then
            // the bytes read back.
            return std::vector<StepRun>{
                commandCrc(),
                {Kind::WriteByte, GroupSize, byte("")},
                one(Kind::ReadByte, QStringLiteral("group %1 CRC byte").arg(group)),
                confirm(),
                {Kind::ReadByte, GroupSize, byte(" read back")},
            };
        });
}

std::unique_ptr<CommandSteps> statusWrite() {
    return std::make_unique<FramedCommand>(
        QStringLiteral("status write command"), 3,
        [](Frame frame, int i) {
            // Frame byte 2 is the value, named after the status byte its address selects.
            if (i == 2)
                return QStringLiteral("value for ") + statusByte(FrameAddress(frame));
            return AddressFrameMeaning(QStringLiteral("status write"), WriteStatus, frame, i);
        },
        [](Frame frame) {
            // After its CRC and confirm the chip sends back the single status byte that was
            // programmed.
            return std::vector<StepRun>{commandCrc(), confirm(),
                                        one(Kind::ReadByte, statusByte(FrameAddress(frame)) + " read back")};
        });
}

// After each ID ROM byte is programmed and read back, the chip takes the value for the next address.
std::unique_ptr<CommandSteps> idRomWrite() {
    return std::make_unique<FramedCommand>(
        QStringLiteral("ID ROM write command"), 3,
        [](Frame frame, int i) {
            if (i == 2)
                return QStringLiteral("value for ") + idRomByte(FrameAddress(frame));
            return AddressFrameMeaning(QStringLiteral("ID ROM write"), WriteIdRom, frame, i);
        },
        [](Frame frame) {
            std::vector<StepRun> runs;
            // Each address from the frame's start to the end of the ID ROM adds one cycle. The
            // first cycle answers the command CRC; each later cycle begins with a written value
            // and its own CRC byte. Example: from RomIdSize - 2 the runs are CRC, confirm,
            // read-back, value, CRC, confirm, read-back.
            for (int address = FrameAddress(frame); address < RomIdSize; ++address) {
                if (!runs.empty())
                    runs.push_back(one(Kind::WriteByte, QStringLiteral("value for ") + idRomByte(address)));
                runs.push_back(runs.empty() ? commandCrc() : one(Kind::ReadByte, QStringLiteral("CRC byte")));
                runs.push_back(confirm());
                runs.push_back(one(Kind::ReadByte, idRomByte(address) + " read back"));
            }
            return runs;
        });
}

std::unique_ptr<CommandSteps> inhibit() {
    return std::make_unique<FramedCommand>(
        QStringLiteral("ID ROM inhibit command"), 2,
        [](Frame frame, int i) {
            if (i == 0)
                return QStringLiteral("inhibit parameter 1 of 2");
            // The two frame bytes are compared as a pair with the two inhibit pairs the chip
            // knows.
            const std::array<std::uint8_t, 2> pair = {frame[0], frame[1]};
            if (pair == FirstInhibitPair)
                return QStringLiteral("inhibit parameter 2 of 2: the PROFILE byte");
            if (pair == SecondInhibitPair)
                return QStringLiteral("inhibit parameter 2 of 2: the ID ROM fuse");
            return QStringLiteral("inhibit parameter 2 of 2: no inhibit the chip knows");
        },
        [](Frame) {
            return std::vector<StepRun>{commandCrc(), confirm()};
        });
}

std::unique_ptr<CommandSteps> profileQuery() {
    // The profile query has no frame bytes and no namer for them; its only step is the PROFILE
    // byte read.
    return std::make_unique<FramedCommand>(QStringLiteral("profile query"), 0, nullptr, [](Frame) {
        return std::vector<StepRun>{one(Kind::ReadByte, QStringLiteral("PROFILE byte"))};
    });
}

class EpromCommands final : public ChipCommands {
public:
    // The ID ROM takes whatever family code the Program page writes into it: every chip but the
    // battery monitor is taken for this one.
    bool hasFamily(std::uint8_t family) const override { return family != kv5520::FamilyCode; }

    // Each call builds a fresh FramedCommand. A code the chip does not know gives nullptr.
    std::unique_ptr<CommandSteps> command(std::uint8_t code) const override {
        switch (code) {
        case ReadPageCrc:
            return pageRead();
        case ReadStatus:
            return statusRead();
        case WriteMemory:
            return memoryWrite();
        case WriteStatus:
            return statusWrite();
        case WriteIdRom:
            return idRomWrite();
        case InhibitWrite:
            return inhibit();
        case ProfileQuery:
            return profileQuery();
        default:
            return nullptr;
        }
    }
};

} // namespace

// Each call makes a new instance, shared as const.
std::shared_ptr<const ChipCommands> EpromCommandMeanings() {
    return std::make_shared<const EpromCommands>();
}

} // namespace kv
