#pragma once

#include "Addressing.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <utility>

namespace kv {

// A page whose device operations address a chip: the ROM CMD page owns the choice (Skip ROM, or
// Match ROM with the selected ROM ID) and the composition root hands it to the page here. Each
// bus sequence asks for it as it addresses the chip, so a change of the choice counts at once.
// Which chip programming with this addressing reaches, as a page shows it: "Skip ROM: the only chip
// on the bus" (Skip ROM programs nothing while more than one chip answers), "Match ROM: E2 00 00 01
// 23 45 67 09".
inline QString AddressingText(const Addressing& addressing) {
    if (addressing.singleDevice())
        return QStringLiteral("Skip ROM: the only chip on the bus");
    // All zeros until a Select Device takes a ROM ID.
    if (std::all_of(addressing.romId.begin(), addressing.romId.end(), [](std::uint8_t b) { return b == 0; }))
        return QStringLiteral("Match ROM: no chip selected yet (Select Device on ROM CMD)");
    return QStringLiteral("Match ROM: ") + RomIdText(addressing.romId, RomIdLayout::Spaced);
}

class AddressedPage {
public:
    using AddressingQuery = std::function<Addressing()>;
    void setAddressing(AddressingQuery query) { m_addressingQuery = std::move(query); }

protected:
    ~AddressedPage() = default;
    // Skip ROM until a choice is handed in.
    Addressing addressing() const { return m_addressingQuery ? m_addressingQuery() : Addressing::Skip(); }

private:
    AddressingQuery m_addressingQuery;
};

} // namespace kv
