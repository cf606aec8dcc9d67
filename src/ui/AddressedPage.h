#pragma once

#include "Addressing.h"

#include <functional>
#include <utility>

namespace kv {

// A page whose device operations address a chip: the ROM CMD page owns the choice (Skip ROM, or
// Match ROM with the selected ROM ID) and the composition root hands it to the page here. Each
// bus sequence asks for it as it addresses the chip, so a change of the choice counts at once.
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
