#include "RomCommands.h"

#include "ChipProtocol.h"
#include "Communication.h"
#include "HexText.h"

namespace kv {

SearchPassEnd SearchRom(Communication& comm, SearchState& state) {
    comm.BusReset();
    if (comm.PresenceStatus != 1)
        return SearchPassEnd::NoPresence;
    if (state.doneSearch) {
        state.lastDiscrepancy = 0;
        state.doneSearch = false;
        return SearchPassEnd::Restarted;
    }

    int lastZero = 0;
    comm.BusWriteByte(protocol::SearchRom);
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
        } else if (n == state.lastDiscrepancy) {
            direction = 1;
        } else if (n > state.lastDiscrepancy) {
            direction = 0;
            lastZero = n;
        } else {
            // Before the last discrepancy the previous pass's path is followed; foundRomId still
            // holds it because a byte is stored only once its eighth bit is done.
            direction = (state.foundRomId[index] >> shift) & 1;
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

bool ReadRomIdText(Communication& comm, QString& text) {
    text.clear();
    comm.BusReset();
    comm.WaitSeconds(Communication::SettleWait);
    comm.BusWriteByte(protocol::ReadRom);
    std::uint8_t crc = 0;
    for (int k = 1; k <= 8; ++k) {
        const std::int16_t byte = comm.BusReadByte();
        text.prepend(Hex2(byte) + QLatin1Char(' '));
        if (k <= 7)
            crc = Crc8Step(static_cast<std::uint8_t>(byte), crc);
    }
    return comm.LastReadByte == crc;
}

QString RomIdText(const RomId& id) {
    QString text;
    text.reserve(3 * int(id.size()));
    for (auto k = id.size(); k >= 1; --k)
        text += Hex2(id[k - 1]) + QLatin1Char(' ');
    return text;
}

QString SearchEntryText(int i, const RomId& id) {
    const QLatin1StringView pad = i <= 9    ? QLatin1StringView(" =    ")
                                  : i <= 99 ? QLatin1StringView(" =  ")
                                            : QLatin1StringView(" = ");
    return QStringLiteral("Device (") + QString::number(i) + QLatin1Char(')') + pad + RomIdText(id);
}

std::array<std::int16_t, 8> SelectedRomIdFromText(const QString& digits) {
    std::array<std::int16_t, 8> id{};
    for (int k = 1; k <= 8; ++k)
        id[k - 1] = static_cast<std::int16_t>(HexLeadingValue(digits.mid(2 * k - 2, 2)));
    return id;
}

} // namespace kv
