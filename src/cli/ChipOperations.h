#pragma once

#include "ChipImage.h"
#include "ExitCodes.h"
#include "ImageDifferences.h"
#include "RomId.h"

#include <QString>

#include <csignal>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kv {
class Communication;
}

namespace kv::cli {

// Set, by a signal handler, to ask a programming operation to stop at its next step: never inside
// a pulse or a group, so the chip holds whole groups only.
extern volatile std::sig_atomic_t StopRequest;

// What long work reports: steps done out of the total.
using Progress = std::function<void(int done, int total)>;

// How many times the adapter has stopped answering so far (ChipSession::adapterLosses); empty for
// an adapter that cannot be lost.
using AdapterLosses = std::function<int()>;

// The end of a programming step during which the adapter stopped answering: what the chip took
// is unknown, which is no fault of the chip's (exit 3, interrupted). at: "address 08"; done of
// total: the programming steps done before it (none: it was the first).
Failure AdapterStopped(const QString& at, int done = 0, int total = 0);

// The operations on one chip, addressed by Match ROM with its ROM ID, each step one block of bus
// slots (see EpromBlocks). Nothing checks beforehand that the chip is there: its first answer
// does, and a chip that does not answer at all ends the operation with exit 3, never as a wrong
// CRC-8. Reads are retried when a CRC-8 answer is wrong; a programming step only while nothing
// was programmed yet. A step during
// which the adapter stopped answering ends with exit 3, never with a fault of the chip's: the
// answers it got then are the adapter's silence, not the chip's.
class ChipOperations {
public:
    ChipOperations(Communication& comm, const RomId& chip, AdapterLosses losses = {})
        : m_comm(comm), m_chip(chip), m_losses(std::move(losses)) {}

    // All data pages and the status bytes.
    Failure read(ChipImage* image, const Progress& progress = {});
    Failure readStatus(StatusBytes* status);

    // Programs the groups in which the image differs from what the chip holds (data first, then
    // the redirection bytes, the write protection last), each group checked as the chip sends it
    // back after the pulse, then reads the whole chip again and compares. The caller has checked
    // Conflicts() first.
    Failure write(const ChipImage& chipNow, const ChipImage& image, const Progress& progress = {});
    // Programs one status byte (00 to 04) with value and reads the status bytes back: the byte
    // must then read value.
    Failure programStatus(int address, std::uint8_t value);

private:
    Failure readAll(ChipImage* image, const Progress& progress);
    Failure readPage(int page, ChipImage* image);
    Failure readStatusBytes(StatusBytes* status);
    Failure writeGroup(int address, const ChipImage& chipNow, const ChipImage& image);
    Failure programStatusByte(int address, std::uint8_t value);
    // The step's failure, or lost when the adapter stopped answering during it.
    template <typename Step> Failure watched(Step step, const Failure& lost) const;
    Failure readLost() const;
    // The chip does not answer at all: no presence pulse, or nothing but FF where it should send.
    Failure noAnswer() const;
    // failure, but when it is noAnswer() during programming (at "data 0x08"), the chip went away
    // part way: the same command finishes what it began.
    Failure noAnswerWhileProgramming(const Failure& failure, const QString& at) const;
    QString chipName() const;

    Communication& m_comm;
    RomId m_chip;
    AdapterLosses m_losses;
};

// Programs the ID ROM of the only chip on the bus (Write ID ROM always reaches every chip):
// family code, serial number and CRC-8, each byte read back after its pulse, the status byte that
// marks it, then Read ROM must give the new ROM ID. With inhibit, the ID ROM is then closed for
// writing and the PROFILE byte must read inhibited.
struct IdRomRequest {
    std::uint8_t family = 0;
    std::uint64_t serial = 0; // 48 bits
    bool inhibit = false;
};
RomId IdRomImage(const IdRomRequest& request);
// Read ROM on the one chip on the bus: its ROM ID as it answers, CRC-8 or not.
RomId ReadRomId(Communication& comm);
// Refuses a chip whose ID ROM is programmed or inhibited, before anything is programmed.
Failure CheckIdRomBlank(Communication& comm, const RomId& found);
Failure ProgramIdRom(Communication& comm, const IdRomRequest& request, const AdapterLosses& losses = {});

} // namespace kv::cli
