/*
 * Describes each byte of the kv5520 register commands for the bus trace. RegisterCommands accepts
 * one family code. For the read and write command codes it returns a FramedCommand: the frame
 * length, a meaning for each frame byte, and the runs of steps that follow the frame. Any other
 * code gives nullptr, and RegisterCommandMeanings hands out a shared instance.
 */
#include "RegisterStepMeanings.h"

#include "ChipProtocol.h"

#include <algorithm>
#include <utility>

namespace kv {

namespace reg = protocol::kv5520;

namespace {

using Frame = FramedCommand::Frame;
using Kind = BusStep::Kind;

QString registerName(int address) {
    // Four upper-case hex digits: address 0x10F gives "register 010F".
    return QStringLiteral("register ") + QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

StepRun one(Kind kind, QString meaning) {
    // A run of one step whose meaning ignores the step index.
    return {kind, 1, [meaning = std::move(meaning)](int) { return meaning; }};
}

class RegisterCommands final : public ChipCommands {
public:
    bool hasFamily(std::uint8_t family) const override { return family == reg::FamilyCode; }

    std::unique_ptr<CommandSteps> command(std::uint8_t code) const override {
        const StepRun commandCrc = one(Kind::ReadByte, QStringLiteral("command CRC byte"));
        if (code == reg::ReadRegisters)
            // Every register from the address up to the last, then their CRC.
            return std::make_unique<FramedCommand>(
                QStringLiteral("register read command"), 2,
                [](Frame frame, int i) {
                    return AddressFrameMeaning(QStringLiteral("register read"), reg::ReadRegisters, frame, i);
                },
                [commandCrc](Frame frame) {
                    const int first = FrameAddress(frame);
                    std::vector<StepRun> runs{commandCrc};
                    // The read answers with every register from the framed address to
                    // LastRegister; an address past LastRegister gives no register run, only the
                    // two CRC steps.
                    if (const int count = reg::LastRegister - first + 1; count > 0)
                        runs.push_back({Kind::ReadByte, count, [first](int i) { return registerName(first + i); }});
                    runs.push_back(one(Kind::ReadByte, QStringLiteral("registers CRC byte")));
                    return runs;
                });
        if (code == reg::WriteRegister)
            return std::make_unique<FramedCommand>(
                QStringLiteral("register write command"), 3,
                [](Frame frame, int i) {
                    // Byte 2 of the three-byte frame is the value; bytes 0 and 1 get the shared
                    // address-frame meaning.
                    if (i == 2)
                        return QStringLiteral("value for ") + registerName(FrameAddress(frame));
                    return AddressFrameMeaning(QStringLiteral("register write"), reg::WriteRegister, frame, i);
                },
                [commandCrc](Frame frame) {
                    return std::vector<StepRun>{
                        commandCrc, one(Kind::ReadByte, registerName(FrameAddress(frame)) + QStringLiteral(" echo"))};
                });
        return nullptr;
    }
};

} // namespace

std::shared_ptr<const ChipCommands> RegisterCommandMeanings() {
    return std::make_shared<const RegisterCommands>();
}

} // namespace kv
