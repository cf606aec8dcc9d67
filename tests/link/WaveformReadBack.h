#pragma once

// A bus waveform as logic-analyser software reads it back (sigrok-cli), and the check that its
// line and pulse signals are the steps of a trace on a regular-speed single-wire bus.

#include "BusStepRecorder.h"

#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace waveform {

// What a regular-speed slave on the bus takes, in µs.
namespace bus {
constexpr std::int64_t ResetLowMin = 480;
constexpr std::int64_t ResetHighMin = 480; // from the reset's release to the next slot
constexpr std::int64_t PresenceWaitMin = 15;
constexpr std::int64_t PresenceWaitMax = 60;
constexpr std::int64_t PresenceLowMin = 60;
constexpr std::int64_t PresenceLowMax = 240;
constexpr std::int64_t SlotMin = 60; // slot start to the next slot's start, recovery included
constexpr std::int64_t SlotMax = 120;
// A 1 (written, or read) lets the line go before the earliest sample; a 0 holds it past that, and
// not past the latest.
constexpr std::int64_t OneLowMax = 15;
constexpr std::int64_t ZeroLowMax = 60;
} // namespace bus

struct Span {
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int64_t end() const { return start + length; }
};

struct ReadBack {
    QString error; // why sigrok-cli's reading could not be had; empty when it was
    QByteArray output;
    std::vector<Span> lows;   // the line pulled low
    std::vector<Span> pulses; // the pulse signal high
};

// The sigrok-cli on the PATH; the test fails without it.
inline QString SigrokCli() {
    return QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
}

// Runs `sigrok-cli -I vcd -i FILE -O vcd` and takes the signals from its VCD output. Anything
// it says on stderr is an error: it warns there about what it could not read.
inline ReadBack ReadBackWithSigrok(const QString& vcdPath) {
    ReadBack back;
    const QString program = SigrokCli();
    if (program.isEmpty()) {
        back.error = QStringLiteral("sigrok-cli is not installed (Debian package sigrok-cli, see `make setup`)");
        return back;
    }
    QProcess sigrok;
    sigrok.start(program, {"-I", "vcd", "-i", vcdPath, "-O", "vcd"});
    if (!sigrok.waitForFinished(120000) || sigrok.exitStatus() != QProcess::NormalExit || sigrok.exitCode() != 0) {
        back.error = QStringLiteral("sigrok-cli failed: ") + QString::fromLocal8Bit(sigrok.readAllStandardError());
        return back;
    }
    const QByteArray errors = sigrok.readAllStandardError();
    if (!errors.trimmed().isEmpty()) {
        back.error = QStringLiteral("sigrok-cli said: ") + QString::fromLocal8Bit(errors);
        return back;
    }
    back.output = sigrok.readAllStandardOutput();

    // The header names the signals; after it come "#time" stamps and value changes like "0!".
    QMap<QString, QString> names; // id -> signal name
    bool inHeader = true;
    std::int64_t now = 0;
    std::optional<bool> line, pulse;
    std::int64_t lineSince = 0, pulseSince = 0;
    const QRegularExpression var(QStringLiteral(R"(\$var\s+wire\s+1\s+(\S+)\s+(\S+)\s+\$end)"));
    for (const QString& text : QString::fromUtf8(back.output).split('\n')) {
        if (inHeader) {
            if (const auto m = var.match(text); m.hasMatch())
                names[m.captured(1)] = m.captured(2);
            inHeader = !text.contains(QLatin1String("$enddefinitions"));
            continue;
        }
        for (const QString& token : text.split(' ', Qt::SkipEmptyParts)) {
            if (token.startsWith('#')) {
                now = token.mid(1).toLongLong();
                continue;
            }
            const bool value = token.startsWith('1');
            const QString name = names.value(token.mid(1));
            if (name == QLatin1String("line")) {
                if (line == true && !value)
                    lineSince = now;
                if (line == false && value)
                    back.lows.push_back({lineSince, now - lineSince});
                line = value;
            } else if (name == QLatin1String("pulse")) {
                if (pulse == false && value)
                    pulseSince = now;
                if (pulse == true && !value)
                    back.pulses.push_back({pulseSince, now - pulseSince});
                pulse = value;
            } else {
                back.error = QStringLiteral("an unknown change in sigrok-cli's output: ") + token;
                return back;
            }
        }
    }
    if (line != true || pulse != false)
        back.error = QStringLiteral("the line must start and end idle and the pulse off");
    return back;
}

// Walks the steps along the line's low pulses: each reset, presence pulse and slot must be where
// the steps say and within what the bus takes, each byte's slots must decode to the byte, a settle
// wait must be idle line at least that long, and each programming pulse as long as the waits that
// held it.
inline void ExpectWaveformOf(const std::vector<kv::BusStep>& steps, const ReadBack& back) {
    using Kind = kv::BusStep::Kind;
    std::size_t next = 0;
    std::int64_t idleFrom = 0, idleNeeded = 0;
    auto take = [&](const QString& what) -> std::optional<Span> {
        if (next == back.lows.size()) {
            ADD_FAILURE() << "no low pulse left for " << what.toStdString();
            return std::nullopt;
        }
        const Span low = back.lows[next++];
        EXPECT_GE(low.start - idleFrom, idleNeeded) << "the line is not idle long enough before " << what.toStdString();
        idleFrom = low.end();
        idleNeeded = 0;
        return low;
    };
    // One slot's bit; last: the step's last slot, after which the next slot need not follow at once.
    auto bit = [&](const QString& what, bool last) -> int {
        const auto low = take(what);
        if (!low)
            return -1;
        if (next < back.lows.size()) {
            const std::int64_t slot = back.lows[next].start - low->start;
            EXPECT_GE(slot, bus::SlotMin) << what.toStdString();
            if (!last) {
                EXPECT_LE(slot, bus::SlotMax) << what.toStdString();
            }
        }
        EXPECT_GE(low->length, 1) << what.toStdString();
        EXPECT_LT(low->length, bus::ZeroLowMax) << what.toStdString();
        return low->length < bus::OneLowMax ? 1 : 0;
    };

    std::size_t pulses = 0;
    std::int64_t held = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const kv::BusStep& step = steps[i];
        const QString what = QStringLiteral("step %1 (%2)").arg(i).arg(kv::StepText(step));
        switch (step.kind) {
        case Kind::Reset: {
            const auto low = take(what);
            if (!low)
                return;
            EXPECT_GE(low->length, bus::ResetLowMin) << what.toStdString();
            const std::int64_t release = low->end();
            if (step.presence) {
                const auto presence = take(what + " presence");
                if (!presence)
                    return;
                EXPECT_GE(presence->start - release, bus::PresenceWaitMin) << what.toStdString();
                EXPECT_LE(presence->start - release, bus::PresenceWaitMax) << what.toStdString();
                EXPECT_GE(presence->length, bus::PresenceLowMin) << what.toStdString();
                EXPECT_LE(presence->length, bus::PresenceLowMax) << what.toStdString();
            }
            idleFrom = release;
            idleNeeded = bus::ResetHighMin;
            break;
        }
        case Kind::WriteByte:
        case Kind::ReadByte: {
            int value = 0;
            for (int b = 0; b < 8; ++b)
                value |= std::max(bit(what, b == 7), 0) << b;
            EXPECT_EQ(value, step.value) << what.toStdString();
            break;
        }
        case Kind::WriteBit:
        case Kind::ReadBit:
            EXPECT_EQ(bit(what, true), step.value) << what.toStdString();
            break;
        case Kind::SearchPass:
            for (int b = 0; b < 64; ++b) {
                const int first = bit(what, false), second = bit(what, false), written = bit(what, b == 63);
                const bool equal = (step.equalReads >> b) & 1;
                EXPECT_EQ(written, int((step.written >> b) & 1)) << what.toStdString() << " bit " << b;
                EXPECT_EQ(first, equal ? 0 : written) << what.toStdString() << " bit " << b;
                EXPECT_EQ(second, equal ? 0 : 1 - written) << what.toStdString() << " bit " << b;
            }
            break;
        case Kind::PulseOn:
            held = 0;
            break;
        case Kind::PulseOff: {
            // A pulse no wait held takes no time on the synthetic timeline: nothing to see.
            if (held == 0)
                break;
            if (pulses == back.pulses.size()) {
                ADD_FAILURE() << "no pulse for " << what.toStdString();
                return;
            }
            const Span pulse = back.pulses[pulses++];
            EXPECT_EQ(pulse.length, held) << what.toStdString();
            EXPECT_GE(pulse.start, idleFrom) << "the line is low when the pulse goes on, " << what.toStdString();
            idleNeeded = std::max<std::int64_t>(idleNeeded, pulse.end() - idleFrom);
            break;
        }
        case Kind::Wait: {
            const std::int64_t us = std::llround(step.seconds * 1e6);
            idleNeeded += us;
            if (step.value)
                held += us;
            break;
        }
        }
    }
    EXPECT_EQ(next, back.lows.size()) << "low pulses that are no step's";
    EXPECT_EQ(pulses, back.pulses.size()) << "pulses that are no step's";
}

// What sigrok's own single-wire link decoder (onewire_link) makes of the line: "Reset",
// "Presence: true", "Bit: 1", ... in order, from timing thresholds of its own. Fails the test
// when sigrok-cli cannot decode the file or warns.
inline QStringList LinkDecoderSees(const QString& vcdPath) {
    QProcess sigrok;
    sigrok.start(SigrokCli(), {"-I", "vcd", "-i", vcdPath, "-P", "onewire_link:owr=line"});
    if (!sigrok.waitForFinished(120000) || sigrok.exitStatus() != QProcess::NormalExit || sigrok.exitCode() != 0) {
        ADD_FAILURE() << "sigrok-cli -P onewire_link failed: " << sigrok.readAllStandardError().toStdString();
        return {};
    }
    const QByteArray errors = sigrok.readAllStandardError();
    EXPECT_TRUE(errors.trimmed().isEmpty()) << errors.toStdString();
    QStringList seen;
    for (const QString& line : QString::fromUtf8(sigrok.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        seen << line.section(QStringLiteral(": "), 1);
    return seen;
}

// What the link decoder should see for the steps: each reset with its presence, each slot's bit.
inline QStringList LinkDecoderExpects(const std::vector<kv::BusStep>& steps) {
    using Kind = kv::BusStep::Kind;
    QStringList expected;
    auto bits = [&](std::uint64_t value, int count) {
        for (int b = 0; b < count; ++b)
            expected << QStringLiteral("Bit: %1").arg((value >> b) & 1);
    };
    for (const kv::BusStep& step : steps) {
        switch (step.kind) {
        case Kind::Reset:
            expected << QStringLiteral("Reset")
                     << (step.presence ? QStringLiteral("Presence: true") : QStringLiteral("Presence: false"));
            break;
        case Kind::WriteByte:
        case Kind::ReadByte:
            bits(step.value, 8);
            break;
        case Kind::WriteBit:
        case Kind::ReadBit:
            bits(step.value, 1);
            break;
        case Kind::SearchPass:
            for (int b = 0; b < 64; ++b) {
                const int written = int((step.written >> b) & 1);
                const bool equal = (step.equalReads >> b) & 1;
                bits(equal ? 0 : written, 1);
                bits(equal ? 0 : 1 - written, 1);
                bits(written, 1);
            }
            break;
        default:
            break;
        }
    }
    return expected;
}

// sigrok's link decoder sees the steps' resets, presence pulses and bits, and nothing else.
inline void ExpectLinkDecoderAgrees(const std::vector<kv::BusStep>& steps, const QString& vcdPath) {
    const QStringList seen = LinkDecoderSees(vcdPath);
    const QStringList expected = LinkDecoderExpects(steps);
    for (qsizetype i = 0; i < std::min(seen.size(), expected.size()); ++i) {
        if (seen[i] != expected[i]) {
            ADD_FAILURE() << "the link decoder's item " << i << " is \"" << seen[i].toStdString() << "\", not \""
                          << expected[i].toStdString() << "\"";
            return;
        }
    }
    EXPECT_EQ(seen.size(), expected.size()) << "the link decoder saw " << seen.size() << " items";
}

} // namespace waveform
