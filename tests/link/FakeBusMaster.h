#pragma once

#include "BusMaster.h"

#include <deque>
#include <optional>
#include <vector>

// A bus master with scripted answers: presence as set, reads from a queue (0xFF once empty),
// writes collected; a search accelerator when triplets is set, which answers with it.
class FakeBusMaster final : public kv::BusMaster {
public:
    bool presence = true;
    std::deque<std::uint8_t> answers;
    std::vector<std::uint8_t> written;
    QString name = QStringLiteral("Fake adapter");
    std::optional<kv::SearchTriplets> triplets;
    std::vector<std::uint64_t> directionsAsked;
    // Set: the adapter ends the programming pulse by itself (as a line driver does).
    std::optional<PulseTiming> pulseTiming;

    bool reset() override { return presence; }
    std::uint8_t readByte() override {
        if (answers.empty())
            return 0xFF;
        const auto b = answers.front();
        answers.pop_front();
        return b;
    }
    bool readBit() override { return (readByte() & 1) != 0; }
    void writeByte(std::uint8_t value) override { written.push_back(value); }
    void writeBit(bool) override {}
    std::optional<kv::SearchTriplets> searchTriplets(std::uint64_t directions) override {
        if (triplets)
            directionsAsked.push_back(directions);
        return triplets;
    }
    void setProgrammingPulse(bool) override {}
    std::optional<PulseTiming> ownPulseTiming() const override { return pulseTiming; }
    QString description() const override { return name; }
};
