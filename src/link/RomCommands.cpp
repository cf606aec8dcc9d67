#include "RomCommands.h"

#include "ChipProtocol.h"
#include "Communication.h"
#include "HexText.h"

#include <algorithm>
#include <span>

namespace kv {

namespace {

// The path a pass takes where both reads come out equal, bit n - 1 for ROM bit n, decided before
// the pass: 1 at the last discrepancy, 0 beyond it, and the last pass's bit before it.
std::uint64_t Directions(const SearchState& state) {
    std::uint64_t directions = 0;
    for (int n = 1; n <= 64; ++n) {
        const bool one = n == state.lastDiscrepancy ||
                         (n < state.lastDiscrepancy && ((state.foundRomId[(n - 1) / 8] >> ((n - 1) % 8)) & 1));
        if (one)
            directions |= std::uint64_t(1) << (n - 1);
    }
    return directions;
}

// A pass the adapter's search accelerator made: the same outcome the bit-by-bit pass reaches. Its
// reply does not tell a discrepancy where 1 was taken from both reads 1 (no device); a ROM ID
// that leans on such a bit is taken only when its CRC-8 holds, so none is ever made up. A 0 taken
// at the very last bit is held to the same check, and an all-zero ROM ID is refused: a line
// driver that wrote the asked direction where both reads were 1 would give exactly those from a
// bus whose chips fell silent (two chips with valid ROM IDs never first differ in the last bit).
SearchPassEnd AcceleratedPass(SearchState& state, std::uint64_t directions, const SearchTriplets& triplets) {
    RomId id{};
    int lastZero = 0;
    bool checkCrc = false;
    for (int n = 1; n <= 64; ++n) {
        const std::uint64_t mask = std::uint64_t(1) << (n - 1);
        const bool one = (triplets.written & mask) != 0;
        if (triplets.equalReads & mask) {
            const bool direction = (directions & mask) != 0;
            if (one && !direction) {
                // Both reads 1 where 0 was to be taken: no device took part. The pass ends here,
                // as the bit-by-bit one does, keeping the bytes it completed.
                std::copy_n(id.begin(), (n - 1) / 8, state.foundRomId.begin());
                state.lastDiscrepancy = 0;
                return SearchPassEnd::NoDevice;
            }
            if (one || direction) // 1 taken (or no device), or a 0 written where 1 was asked
                checkCrc = true;
            else
                lastZero = n;
        }
        if (one)
            id[(n - 1) / 8] = static_cast<std::uint8_t>(id[(n - 1) / 8] | (1u << ((n - 1) % 8)));
    }
    if (lastZero == 64)
        checkCrc = true;
    const bool empty = triplets.written == ~std::uint64_t(0) && triplets.equalReads == ~std::uint64_t(0);
    const bool zero = std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; });
    if (empty || zero || (checkCrc && Crc8(std::span(id.data(), id.size() - 1)) != id.back())) {
        state.lastDiscrepancy = 0;
        return SearchPassEnd::NoDevice;
    }
    state.foundRomId = id;
    state.lastDiscrepancy = lastZero;
    if (lastZero == 0)
        state.doneSearch = true;
    return SearchPassEnd::Complete;
}

} // namespace

SearchPassEnd SearchRom(Communication& comm, SearchState& state) {
    comm.BusReset();
    if (comm.PresenceStatus != 1)
        return SearchPassEnd::NoPresence;
    if (state.doneSearch) {
        state.lastDiscrepancy = 0;
        state.doneSearch = false;
        return SearchPassEnd::Restarted;
    }

    const std::uint64_t directions = Directions(state);
    comm.BusWriteByte(protocol::SearchRom);
    if (const auto triplets = comm.BusSearchTriplets(directions))
        return AcceleratedPass(state, directions, *triplets);

    int lastZero = 0;
    std::uint8_t byte = 0;
    for (int n = 1; n <= 64; ++n) {
        const int index = (n - 1) / 8;
        const int shift = (n - 1) % 8;
        const int idBit = comm.BusReadBit();
        const int cmpBit = comm.BusReadBit();
        if (idBit == 1 && cmpBit == 1) {
            state.lastDiscrepancy = 0;
            return SearchPassEnd::NoDevice;
        }
        int direction = 0;
        if (idBit != cmpBit) {
            direction = idBit;
        } else {
            direction = int((directions >> (n - 1)) & 1);
            if (direction == 0)
                lastZero = n;
        }
        comm.BusWriteBit(direction);
        byte = static_cast<std::uint8_t>(byte | (direction << shift));
        if (shift == 7) {
            state.foundRomId[index] = byte;
            byte = 0;
        }
    }
    state.lastDiscrepancy = lastZero;
    if (lastZero == 0)
        state.doneSearch = true;
    return SearchPassEnd::Complete;
}

ChipsAnswering ChipsOnBus(Communication& comm) {
    SearchState state;
    switch (SearchRom(comm, state)) {
    case SearchPassEnd::NoPresence:
        return ChipsAnswering::None;
    case SearchPassEnd::Complete:
        // The first pass takes 0 at every discrepancy, so any leaves its mark.
        return state.lastDiscrepancy == 0 ? ChipsAnswering::One : ChipsAnswering::Several;
    case SearchPassEnd::Restarted:
    case SearchPassEnd::NoDevice:
        break;
    }
    return ChipsAnswering::Unclear;
}

bool ReadRomIdText(Communication& comm, QString& text) {
    text.clear();
    comm.BusReset();
    comm.WaitSeconds(Communication::SettleWait);
    comm.BusWriteByte(protocol::ReadRom);
    RomId id{};
    comm.BusReadBytes(id);
    text = RomIdText(id);
    return id.back() == Crc8(std::span(id.data(), id.size() - 1));
}

QString SearchEntryText(int i, const RomId& id) {
    const QLatin1StringView pad = i <= 9    ? QLatin1StringView(" =    ")
                                  : i <= 99 ? QLatin1StringView(" =  ")
                                            : QLatin1StringView(" = ");
    return QStringLiteral("Device (") + QString::number(i) + QLatin1Char(')') + pad + RomIdText(id);
}

} // namespace kv
