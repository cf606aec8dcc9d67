#pragma once

#include "ChipImage.h"
#include "ExitCodes.h"
#include "RomId.h"

#include <QString>

#include <csignal>
#include <functional>
#include <optional>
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

// The status bytes a command may program: the page write protection (00) and the four
// redirection bytes (01 to 04). Bytes 05 to 07 are the chip's own and are not compared.
inline constexpr int ProgrammableStatusBytes = 5;

// One address where two images differ.
struct ByteDifference {
    enum class Area { Data, Status };
    Area area = Area::Data;
    int address = 0;
    std::uint8_t chip = 0xFF;
    std::uint8_t image = 0xFF;
    QString reason; // for a conflict: why the chip cannot take the image's byte
};

// "data 0x1A" or "status 0x03".
QString AddressText(const ByteDifference& difference);

// Every data address, and status address 00 to 04 when the image has status bytes, where the
// chip and the image differ.
std::vector<ByteDifference> Differences(const ChipImage& chip, const ChipImage& image);
// Every address whose image byte the chip cannot take: a bit would have to go from 0 to 1, or the
// byte lies in a page the chip has write-protected.
std::vector<ByteDifference> Conflicts(const ChipImage& chip, const ChipImage& image);
// How many bytes programming the image over the chip changes.
int ChangedBytes(const ChipImage& chip, const ChipImage& image);

// The operations on one chip, addressed by Match ROM with its ROM ID. Reads are retried when a
// CRC-8 answer is wrong; a programming step only while nothing was programmed yet.
class ChipOperations {
public:
    ChipOperations(Communication& comm, const RomId& chip) : m_comm(comm), m_chip(chip) {}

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
    Failure readPage(int page, ChipImage* image);
    Failure writeGroup(int address, const ChipImage& image);
    QString chipName() const;

    Communication& m_comm;
    RomId m_chip;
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
Failure ProgramIdRom(Communication& comm, const IdRomRequest& request);

} // namespace kv::cli
