/*
 * Forwards each BusMaster call to the inner master, then hands a finished BusStep to the derived
 * class's observe. The time comes from stepTime before the inner call, so each step carries its
 * start. Every byte of a block carries the block's one start time. The presence and byteStep
 * helpers fill only the fields their kind uses. The pass-through queries in the header report
 * nothing.
 */
#include "ObservedBusMaster.h"

namespace kv {

void ObservedBusMaster::presence(bool presence, double time) {
    BusStep step;
    step.kind = BusStep::Kind::Reset;
    step.presence = presence;
    step.time = time;
    observe(std::move(step));
}

void ObservedBusMaster::byteStep(BusStep::Kind kind, std::uint8_t value, double time) {
    BusStep step;
    step.kind = kind;
    step.value = value;
    step.time = time;
    observe(std::move(step));
}

bool ObservedBusMaster::reset() {
    const double t = stepTime();
    const bool answered = m_inner->reset();
    presence(answered, t);
    return answered;
}

std::uint8_t ObservedBusMaster::readByte() {
    const double t = stepTime();
    const std::uint8_t value = m_inner->readByte();
    byteStep(BusStep::Kind::ReadByte, value, t);
    return value;
}

bool ObservedBusMaster::readBit() {
    const double t = stepTime();
    const bool bit = m_inner->readBit();
    // A bit travels in the value field as 0 or 1.
    byteStep(BusStep::Kind::ReadBit, bit ? 1 : 0, t);
    return bit;
}

void ObservedBusMaster::writeByte(std::uint8_t value) {
    const double t = stepTime();
    m_inner->writeByte(value);
    byteStep(BusStep::Kind::WriteByte, value, t);
}

void ObservedBusMaster::writeBit(bool bit) {
    const double t = stepTime();
    m_inner->writeBit(bit);
    byteStep(BusStep::Kind::WriteBit, bit ? 1 : 0, t);
}

void ObservedBusMaster::writeBytes(std::span<const std::uint8_t> bytes) {
    const double t = stepTime();
    m_inner->writeBytes(bytes);
    // Each byte of the block becomes its own step with the block's start time, so the steps match
    // those of single-byte calls.
    for (std::uint8_t b : bytes)
        byteStep(BusStep::Kind::WriteByte, b, t);
}

void ObservedBusMaster::readBytes(std::span<std::uint8_t> bytes) {
    const double t = stepTime();
    m_inner->readBytes(bytes);
    for (std::uint8_t b : bytes)
        byteStep(BusStep::Kind::ReadByte, b, t);
}

void ObservedBusMaster::exchangeBytes(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
    const double t = stepTime();
    m_inner->exchangeBytes(out, in);
    exchanged(out, in, t);
}

bool ObservedBusMaster::resetAndExchange(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
    const double t = stepTime();
    const bool answered = m_inner->resetAndExchange(out, in);
    // The reset step is told before the exchanged bytes, in bus order, and both share one start
    // time.
    presence(answered, t);
    exchanged(out, in, t);
    return answered;
}

void ObservedBusMaster::exchanged(std::span<const std::uint8_t> out, std::span<const std::uint8_t> in, double time) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        // An FF slot is a read, so its step carries the byte that came back in in[i], not the FF
        // that was sent.
        if (out[i] == 0xFF)
            byteStep(BusStep::Kind::ReadByte, in[i], time);
        else
            byteStep(BusStep::Kind::WriteByte, out[i], time);
    }
}

std::optional<SearchTriplets> ObservedBusMaster::searchTriplets(std::uint64_t directions) {
    const double t = stepTime();
    const auto triplets = m_inner->searchTriplets(directions);
    // No triplets means the adapter has no accelerator and nothing went on the bus, so no step is
    // told.
    if (triplets) {
        BusStep step;
        step.kind = BusStep::Kind::SearchPass;
        step.directions = directions;
        step.written = triplets->written;
        step.equalReads = triplets->equalReads;
        step.time = t;
        observe(std::move(step));
    }
    return triplets;
}

void ObservedBusMaster::setProgrammingPulse(bool on) {
    m_inner->setProgrammingPulse(on);
    BusStep step;
    step.kind = on ? BusStep::Kind::PulseOn : BusStep::Kind::PulseOff;
    // Unlike the other steps, the time is taken after the inner switch call has returned.
    step.time = stepTime();
    observe(std::move(step));
}

} // namespace kv
