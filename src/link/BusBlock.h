#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kv {

class Communication;

// The slots of one block, in bus order: bytes written and bytes read. It goes out in as few
// calls to the bus master as the bytes allow, so a line-driver adapter carries it without
// waiting for each answer. In exchangeBytes a byte FF stands for a read; a written FF is the
// same slots on a wire, but a bus master that carries a block slot by slot need not give a chip
// that is taking data its read slots as written ones, so a written FF goes out as a write of its
// own, and the block is carried in more than one call only then.
class BusBlock {
public:
    void write(std::span<const std::uint8_t> bytes);
    void write(std::uint8_t byte) { write(std::span(&byte, 1)); }
    // Appends count read slots; gives the index of the first, for answer().
    std::size_t read(std::size_t count);

    // A reset, then the block; true when a device answered the reset with its presence pulse.
    bool sendAfterReset(Communication& comm);
    // The block on its own, after whatever went before.
    void send(Communication& comm);

    // What the count slots from index brought in, once sent: a read byte as the chip sent it.
    std::span<const std::uint8_t> answer(std::size_t index, std::size_t count) const;
    std::uint8_t answer(std::size_t index) const { return m_in.at(index); }
    // How many bus steps of the block came after the slot at index: where a note about it goes.
    std::size_t stepsAfter(std::size_t index) const { return m_out.size() - 1 - index; }
    // True when a read slot brought in anything but FF: some device drove the line.
    bool anythingRead() const;

private:
    // Sends from the byte at begin on; with a reset first when reset is set.
    bool sendFrom(Communication& comm, bool reset);

    std::vector<std::uint8_t> m_out;
    std::vector<std::uint8_t> m_in;
    std::vector<bool> m_isRead;
};

} // namespace kv
