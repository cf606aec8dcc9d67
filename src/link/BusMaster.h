#pragma once

#include "SearchTriplets.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace kv {

// One opened bus master: what a bus adapter does on the single-wire bus once it is open, typed.
// Communication calls it directly. Implementations: the simulated bench (src/sim) and the serial
// line-driver adapter (src/serial); EmptyBus stands in while none is open.
class BusMaster {
public:
    virtual ~BusMaster() = default;

    // Reset pulse; true when at least one device answered with a presence pulse.
    virtual bool reset() = 0;
    // Bits travel least significant first; a byte is eight bit slots from bit 0 upward.
    virtual std::uint8_t readByte() = 0;
    virtual bool readBit() = 0;
    virtual void writeByte(std::uint8_t value) = 0;
    virtual void writeBit(bool bit) = 0;
    // Several bytes back to back: the same slots as one writeByte or readByte for each. An
    // adapter that can send them as one block overrides these.
    virtual void writeBytes(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes)
            writeByte(b);
    }
    virtual void readBytes(std::span<std::uint8_t> bytes) {
        for (std::uint8_t& b : bytes)
            b = readByte();
    }
    // Byte slots back to back, each byte's eight levels as the slots sampled them: a byte of FF
    // reads what the chips send, any other byte is written and comes back as the line carried
    // it. The same slots as a readByte (for FF) or writeByte for each byte; an adapter that can
    // send them as one block overrides it. out and in are the same size.
    virtual void exchangeBytes(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i] == 0xFF) {
                in[i] = readByte();
            } else {
                writeByte(out[i]);
                in[i] = out[i];
            }
        }
    }
    // A reset and then exchangeBytes, as one block: an adapter that can sends the bytes without
    // waiting for the reset's answer. True when at least one device answered with a presence
    // pulse; the bytes go out either way.
    virtual bool resetAndExchange(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
        const bool presence = reset();
        exchangeBytes(out, in);
        return presence;
    }
    // The 64 bit triplets of a Search ROM pass, after the ROM command, done by the adapter itself:
    // bit n - 1 of directions is the bit to write for ROM bit n where both reads come out equal.
    // Nothing (and no slot on the bus) when the adapter has no search accelerator.
    virtual std::optional<SearchTriplets> searchTriplets(std::uint64_t directions) {
        (void)directions;
        return std::nullopt;
    }
    // Switches the programming pulse on or off; the caller times it, unless the adapter times the
    // pulse itself (ownPulseTiming).
    virtual void setProgrammingPulse(bool on) = 0;
    // How long the pulse lasts when the adapter ends it by itself once switched on, and what times
    // it ("the line driver"); nothing when the 12 V stays on until the caller switches it off.
    struct PulseTiming {
        double seconds = 0;
        QString timer;
    };
    virtual std::optional<PulseTiming> ownPulseTiming() const { return std::nullopt; }

    // What the status bar shows about the adapter in use, e.g. "Simulated bench: 3 chips".
    virtual QString description() const = 0;
    // The adapter in running text, without its state: "serial adapter /dev/ttyUSB0".
    virtual QString name() const { return description(); }
    // How many times the adapter has stopped answering since it opened (no answer in time, its port
    // gone, out of step); always 0 for one that cannot be lost. A lost adapter's steps read as an
    // empty bus, so whoever must tell a lost adapter from a chip that did not answer compares this
    // before and after a step.
    virtual int timesLost() const { return 0; }
    // False from a loss until a reset finds the adapter again.
    virtual bool answering() const { return true; }
    // What the user must hear about the adapter as it opened (a settings file it had to replace,
    // say), once, after the open; empty when there is nothing to tell.
    virtual QString openNotice() const { return {}; }

    // Hears every change of what the adapter says of itself while it is open (its description may
    // have changed); notice is not empty when the user must be told something, such as a failed
    // save of the adapter's own state. Whoever shows the adapter listens; nobody needs to know
    // which kind of adapter it is.
    using NoticeListener = std::function<void(const QString& notice)>;
    void setNoticeListener(NoticeListener listener) { m_noticeListener = std::move(listener); }

protected:
    void tell(const QString& notice) const {
        if (m_noticeListener)
            m_noticeListener(notice);
    }

private:
    NoticeListener m_noticeListener;
};

// The bus while no adapter is open: an empty, pulled-up line. No presence, bytes read 0xFF, bits
// read 1, and writes go nowhere.
class EmptyBus final : public BusMaster {
public:
    bool reset() override { return false; }
    std::uint8_t readByte() override { return 0xFF; }
    bool readBit() override { return true; }
    void writeByte(std::uint8_t) override {}
    void writeBit(bool) override {}
    void setProgrammingPulse(bool) override {}
    QString description() const override { return QStringLiteral("No adapter"); }
};

} // namespace kv
