/*
 * Describes what each bus step of the chip's CONTROL, message and digest commands means, for the
 * bus trace. AuthCommands answers only for its family code. For each known command code it builds
 * a FramedCommand: the meanings of the frame bytes, then the runs of reads and writes that follow
 * the frame.
 */
#include "AuthStepMeanings.h"

#include "ChipProtocol.h"

#include <utility>

namespace kv {

namespace chip = protocol::kv5520;

namespace {

using Frame = FramedCommand::Frame;
using Kind = BusStep::Kind;

// A run of one step whose meaning ignores the step index.
StepRun one(Kind kind, QString meaning) {
    return {kind, 1, [meaning = std::move(meaning)](int) { return meaning; }};
}

// Frame byte 2 carries the caller's value text. Every other frame byte is described by
// AddressFrameMeaning from the command's name and code.
std::unique_ptr<CommandSteps> framed(const char* name, std::uint8_t code, int frameSize, const QString& value,
                                     std::function<std::vector<StepRun>()> after) {
    const QString text = QLatin1String(name);
    return std::make_unique<FramedCommand>(
        text + QStringLiteral(" command"), frameSize,
        [text, code, value](Frame frame, int i) { return i == 2 ? value : AddressFrameMeaning(text, code, frame, i); },
        [after = std::move(after)](Frame) { return after(); });
}

class AuthCommands final : public ChipCommands {
public:
    bool hasFamily(std::uint8_t family) const override { return family == chip::FamilyCode; }

    std::unique_ptr<CommandSteps> command(std::uint8_t code) const override {
        const StepRun commandCrc = one(Kind::ReadByte, QStringLiteral("command CRC byte"));
        const StepRun control = one(Kind::ReadByte, QStringLiteral("CONTROL register"));
        switch (code) {
        case chip::WriteControl:
            // A frame of 3 whose byte 2 is the CONTROL value, followed by the command CRC and the
            // CONTROL register byte.
            return framed("control write", code, 3, QStringLiteral("CONTROL value"), [=] {
                return std::vector<StepRun>{commandCrc, control};
            });
        case chip::ReadControl:
            return framed("control read", code, 2, {}, [=] {
                return std::vector<StepRun>{commandCrc, control,
                                            one(Kind::ReadByte, QStringLiteral("CONTROL CRC byte"))};
            });
        case chip::WriteMessage:
            // Each byte comes back with its CRC (the first one's covers the command too) and its echo.
            return framed("message write", code, 2, {}, [] {
                // Three runs per address, so MessageSize bytes give 3 × MessageSize runs, built
                // afresh on each call.
                std::vector<StepRun> runs;
                for (int a = 0; a < chip::MessageSize; ++a) {
                    const QString byte = QStringLiteral("message byte %1").arg(OneOf(a, chip::MessageSize));
                    runs.push_back(one(Kind::WriteByte, byte));
                    runs.push_back(one(Kind::ReadByte, byte + QStringLiteral(" CRC byte")));
                    runs.push_back(one(Kind::ReadByte, byte + QStringLiteral(" echo")));
                }
                return runs;
            });
        case chip::ReadDigest:
            return framed("digest read", code, 2, {}, [=] {
                return std::vector<StepRun>{
                    commandCrc,
                    {Kind::ReadByte, chip::DigestSize,
                     [](int i) { return QStringLiteral("digest byte %1").arg(OneOf(i, chip::DigestSize)); }},
                    one(Kind::ReadByte, QStringLiteral("digest CRC byte"))};
            });
        default:
            // Unknown codes get no description.
            return nullptr;
        }
    }
};

} // namespace

// A new instance on each call; it holds no state.
std::shared_ptr<const ChipCommands> AuthCommandMeanings() {
    return std::make_shared<const AuthCommands>();
}

} // namespace kv
