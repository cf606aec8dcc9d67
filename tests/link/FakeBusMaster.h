#pragma once

#include "BusMaster.h"

#include <deque>
#include <vector>

// A bus master with scripted answers: presence as set, reads from a queue (0xFF once empty),
// writes collected.
class FakeBusMaster final : public kv::BusMaster {
public:
    bool presence = true;
    std::deque<std::uint8_t> answers;
    std::vector<std::uint8_t> written;
    QString name = QStringLiteral("Fake adapter");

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
    void setProgrammingPulse(bool) override {}
    QString description() const override { return name; }
};
