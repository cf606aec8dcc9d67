/*
 * Reads, writes and ID-programs chips over a Communication bus for the command line, reporting
 * each outcome as a Failure with an exit code and message. ChipOperations reads an image page by
 * page plus the status bytes. It writes only the groups and status bytes that differ, then reads
 * the whole chip back to compare. Block steps are tried up to Attempts times when the CRC-8 answer
 * is wrong. watched compares an adapter-loss count before and after a step, so a lost adapter is
 * told apart from an absent chip. StopRequest, set from a signal handler, is checked between
 * programming steps.
 */
#include "ChipOperations.h"

#include "ChipSession.h"
#include "Communication.h"
#include "EpromBlocks.h"
#include "EpromCommands.h"
#include "HexText.h"
#include "IdRomProgrammer.h"
#include "RomCommands.h"

#include <algorithm>

namespace kv::cli {

using namespace kv::protocol;

// Process-wide: a signal handler can reach nothing else.
volatile std::sig_atomic_t StopRequest = 0;

namespace {

// How often a step whose CRC-8 answer was wrong is tried in all, when trying again is harmless.
constexpr int Attempts = 3;

} // namespace

// done counts finished steps out of total: with 2 of 5 the message names both, and with 0 it only
// warns that the first step may be partial.
Failure AdapterStopped(const QString& at, int done, int total) {
    // Only the steps before the one the adapter was lost in are known done; that one may have had
    // its pulse.
    if (done == 0)
        return {ExitNoChip,
                QStringLiteral("the adapter stopped answering at %1, in the first programming step; the chip may hold "
                               "part of it; run the same command again to finish")
                    .arg(at),
                true};
    return {ExitNoChip,
            QStringLiteral("the adapter stopped answering at %1; the chip is partly programmed; run the same command "
                           "again to finish (%2 of %3 programming steps were done)")
                .arg(at)
                .arg(done)
                .arg(total),
            true};
}

// Without m_losses every failure passes through unchanged. lost is built by the caller before the
// step runs, so any count it holds is the one from before the step.
template <typename Step> Failure ChipOperations::watched(Step step, const Failure& lost) const {
    const int before = m_losses ? m_losses() : 0;
    Failure failure = step();
    // An adapter that stops answering reads as a bus without the chip: its count tells them apart.
    if (failure && m_losses && m_losses() != before)
        return lost;
    return failure;
}

Failure ChipOperations::readLost() const {
    // Every read comes before a command's first pulse: nothing was programmed, and the run is cut
    // short by the adapter, not refused by the chip.
    return {ExitNoChip,
            QStringLiteral("the adapter stopped answering while %1 was read; nothing was programmed: check the cable "
                           "and the port, then run the same command again")
                .arg(chipName()),
            true};
}

QString ChipOperations::chipName() const {
    return QStringLiteral("chip %1").arg(RomIdText(m_chip, RomIdLayout::Digits));
}

// chipAbsent lets noAnswerWhileProgramming tell this failure from a CRC or not-taken one.
Failure ChipOperations::noAnswer() const {
    Failure failure{ExitNoChip,
                    QStringLiteral("no chip with ROM ID %1 answers on the bus: `kv5510-prog search` lists them")
                        .arg(RomIdText(m_chip, RomIdLayout::Digits))};
    failure.chipAbsent = true;
    return failure;
}

// Only a chip-absent failure is rewritten to name where programming stopped; other failures are
// returned as they came.
Failure ChipOperations::noAnswerWhileProgramming(const Failure& failure, const QString& at) const {
    if (!failure.chipAbsent)
        return failure;
    return {ExitNoChip,
            QStringLiteral("no chip with ROM ID %1 answers on the bus at %2: it may hold part of the change; put it "
                           "back and run the same command again to finish (`kv5510-prog search` lists the chips)")
                .arg(RomIdText(m_chip, RomIdLayout::Digits), at),
            true};
}

// answer keeps only the last attempt's result: two wrong CRC-8 answers and then no chip report the
// chip as absent. The image is touched only on a match.
Failure ChipOperations::readPage(int page, ChipImage* image) {
    PageBuffer buffer{};
    BlockAnswer answer = BlockAnswer::NoChip;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        answer = ReadPageBlock(m_comm, m_chip, page * PageSize, buffer);
        if (answer == BlockAnswer::Matched) {
            std::copy(buffer.begin(), buffer.end(), image->data.begin() + std::ptrdiff_t(page) * PageSize);
            return Failure::none();
        }
    }
    if (answer == BlockAnswer::NoChip)
        return noAnswer();
    return {ExitBusError,
            QStringLiteral("page %1 (data 0x%2) of %3 could not be read: its CRC-8 was wrong %4 times; check "
                           "the connection and try again")
                .arg(page)
                .arg(Hex2(page * PageSize), chipName())
                .arg(Attempts)};
}

// Reads under watched; write and programStatusByte call readStatusBytes directly, so their own
// adapter-lost messages apply instead.
Failure ChipOperations::readStatus(StatusBytes* status) {
    return watched([&] { return readStatusBytes(status); }, readLost());
}

Failure ChipOperations::readStatusBytes(StatusBytes* status) {
    BlockAnswer answer = BlockAnswer::NoChip;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        // Read into a fresh buffer each attempt so a failed read leaves *status as it was.
        StatusBytes read{};
        answer = ReadStatusBlock(m_comm, m_chip, read);
        if (answer == BlockAnswer::Matched) {
            *status = read;
            return Failure::none();
        }
    }
    if (answer == BlockAnswer::NoChip)
        return noAnswer();
    return {ExitBusError,
            QStringLiteral("the status bytes of %1 could not be read: their CRC-8 was wrong %2 times; check the "
                           "connection and try again")
                .arg(chipName())
                .arg(Attempts)};
}

Failure ChipOperations::read(ChipImage* image, const Progress& progress) {
    return watched([&] { return readAll(image, progress); }, readLost());
}

// Progress runs over PageCount pages plus one status step. *image is replaced only when everything
// was read, so a failure leaves it untouched.
Failure ChipOperations::readAll(ChipImage* image, const Progress& progress) {
    ChipImage read;
    read.romId = RomIdText(m_chip, RomIdLayout::Digits);
    for (int page = 0; page < PageCount; ++page) {
        if (Failure failure = readPage(page, &read))
            return failure;
        if (progress)
            progress(page + 1, PageCount + 1);
    }
    StatusBytes status{};
    if (Failure failure = readStatusBytes(&status))
        return failure;
    read.status = status;
    if (progress)
        progress(PageCount + 1, PageCount + 1);
    *image = read;
    return Failure::none();
}

Failure ChipOperations::writeGroup(int address, const ChipImage& chipNow, const ChipImage& image) {
    // A byte the image does not hold goes out as FF, which programs nothing: the chip sends back
    // what it held.
    GroupBytes bytes{};
    GroupBytes expected{};
    for (int i = 0; i < GroupSize; ++i) {
        const bool held = image.holdsData(address + i);
        bytes[i] = held ? image.data[address + i] : 0xFF;
        // A byte sent as FF must come back as the chip's current byte, so chipNow supplies the
        // expected value there.
        expected[i] = held ? image.data[address + i] : chipNow.data[address + i];
    }
    BlockAnswer answer = BlockAnswer::NoChip;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        const GroupBlockResult result = ProgramGroupBlock(m_comm, m_chip, address, bytes);
        answer = result.answer;
        if (answer != BlockAnswer::Matched)
            continue; // no pulse was given: nothing was programmed, so trying again is safe
        // The first byte that differs is named.
        const auto [back, wanted] = std::mismatch(result.readBack.begin(), result.readBack.end(), expected.begin());
        if (back == result.readBack.end())
            return Failure::none();
        // A read-back that differs ends the attempts at once; only a wrong CRC-8 answer is tried
        // again.
        return {ExitNotTaken,
                QStringLiteral("programming did not take at data 0x%1 of %2: it reads back %3 where %4 was programmed. "
                               "The chip may be write-protected there or spoiled; read it to see what it holds")
                    .arg(Hex2(address + int(back - result.readBack.begin())), chipName(), Hex2(*back), Hex2(*wanted))};
    }
    if (answer == BlockAnswer::NoChip)
        return noAnswerWhileProgramming(noAnswer(), QStringLiteral("data 0x") + Hex2(address));
    return {ExitBusError,
            QStringLiteral("the group at data 0x%1 of %2 was not programmed: the chip's CRC-8 answer was wrong %3 "
                           "times (no pulse given); check the connection and run the same write again")
                .arg(Hex2(address), chipName())
                .arg(Attempts)};
}

Failure ChipOperations::programStatus(int address, std::uint8_t value) {
    return watched([&] { return programStatusByte(address, value); },
                   AdapterStopped(QStringLiteral("status address ") + Hex2(address)));
}

Failure ChipOperations::programStatusByte(int address, std::uint8_t value) {
    const QString at = QStringLiteral("status 0x") + Hex2(address);
    BlockAnswer answer = BlockAnswer::NoChip;
    // The loop ends at the first matched answer, so a status byte is programmed at most once.
    for (int attempt = 1; attempt <= Attempts && answer != BlockAnswer::Matched; ++attempt)
        answer = ProgramStatusBlock(m_comm, m_chip, address, value);
    if (answer == BlockAnswer::NoChip)
        return noAnswerWhileProgramming(noAnswer(), at);
    if (answer != BlockAnswer::Matched)
        return {ExitBusError,
                QStringLiteral("status 0x%1 of %2 was not programmed: the chip's CRC-8 answer was wrong %3 times "
                               "(no pulse given); check the connection and try again")
                    .arg(Hex2(address), chipName())
                    .arg(Attempts)};
    // The block answer does not show the stored value, so the status bytes are read again and
    // compared.
    StatusBytes status{};
    if (Failure failure = readStatusBytes(&status))
        return noAnswerWhileProgramming(failure, at);
    if (status[address] != value)
        return {ExitNotTaken, QStringLiteral("programming did not take at status 0x%1 of %2: it reads %3 where %4 was "
                                             "programmed")
                                  .arg(Hex2(address), chipName(), Hex2(status[address]), Hex2(value))};
    return Failure::none();
}

Failure ChipOperations::write(const ChipImage& chipNow, const ChipImage& image, const Progress& progress) {
    std::vector<int> groups;
    // Only where a byte the image holds differs: the chip keeps every other byte as it is.
    for (int address = 0; address < MemorySize; address += GroupSize)
        for (int a = address; a < address + GroupSize; ++a)
            if (image.holdsData(a) && image.data[a] != chipNow.data[a]) {
                groups.push_back(address);
                break;
            }
    // Redirection bytes before the write protection, which could otherwise lock out a page above.
    std::vector<int> statusBytes;
    // Status bytes are compared only when both images carry them.
    if (image.status && chipNow.status) {
        for (int address = 1; address < ProgrammableStatusBytes; ++address)
            if (image.holdsStatus(address) && (*image.status)[address] != (*chipNow.status)[address])
                statusBytes.push_back(address);
        if (image.holdsStatus(0) && (*image.status)[0] != (*chipNow.status)[0])
            statusBytes.push_back(0);
    }
    // One extra step for the final read-back: 3 groups and 1 status byte give total 5. Messages
    // count 4 programming steps, and progress reaches 5 of 5 only after the read-back.
    const int total = int(groups.size() + statusBytes.size()) + 1;
    int done = 0;
    const auto stopped = [&] {
        return Failure{ExitNotTaken,
                       QStringLiteral("interrupted after %1 of %2 programming steps: %3 holds part of the "
                                      "image; `kv5510-prog verify` shows what, and the same write finishes it")
                           .arg(done)
                           .arg(total - 1)
                           .arg(chipName()),
                       true};
    };
    const auto lostAt = [&](const QString& at) { return AdapterStopped(at, done, total - 1); };
    for (int address : groups) {
        // Checked before each step only, so a step in progress always runs to its end.
        if (StopRequest)
            return stopped();
        // lostAt runs before the step, so the message records done as it stood when this group
        // started.
        if (Failure failure = watched([&] { return writeGroup(address, chipNow, image); },
                                      lostAt(QStringLiteral("address ") + Hex2(address))))
            return failure;
        ++done;
        if (progress)
            progress(done, total);
    }
    for (int address : statusBytes) {
        if (StopRequest)
            return stopped();
        if (Failure failure = watched([&] { return programStatusByte(address, (*image.status)[address]); },
                                      lostAt(QStringLiteral("status address ") + Hex2(address))))
            return failure;
        ++done;
        if (progress)
            progress(done, total);
    }

    ChipImage after;
    const QString readBack = QStringLiteral("the read-back after programming");
    // Every step was programmed and read back as it went; only the whole chip is unverified.
    const Failure unverified{
        ExitNoChip,
        QStringLiteral("the adapter stopped answering during the read-back after programming: all %1 programming "
                       "step(s) were programmed and read back, but %2 was not verified as a whole; run the same "
                       "command again to verify it")
            .arg(total - 1)
            .arg(chipName()),
        true};
    // The read-back gets no progress callback, so the bar stays at total - 1 until it completes. A
    // missing chip here is renamed to the read-back.
    if (Failure failure = watched([&] { return noAnswerWhileProgramming(readAll(&after, {}), readBack); }, unverified))
        return failure;
    if (progress)
        progress(total, total);
    // Each step was already checked; this also catches bytes that differ after later steps.
    const auto left = Differences(after, image);
    if (!left.empty())
        return {ExitNotTaken,
                QStringLiteral("the image is not on %1 after programming: %2 reads %3 where the image has %4 "
                               "(%5 byte(s) differ)")
                    .arg(chipName(), AddressText(left.front()), Hex2(left.front().chip), Hex2(left.front().image))
                    .arg(left.size())};
    return Failure::none();
}

// Byte 0 is the family, bytes 1 to 6 take the serial lowest byte first (serial 0x0102 gives 02
// then 01, then zeros), and byte 7 is the CRC over them.
RomId IdRomImage(const IdRomRequest& request) {
    RomId image{};
    image[0] = request.family;
    for (int k = 1; k <= 6; ++k)
        image[k] = static_cast<std::uint8_t>(request.serial >> (8 * (k - 1)));
    image[7] = IdRomCrc(image);
    return image;
}

// Two refusals come before any programming: an ID ROM that is not blank, then a PROFILE byte that
// reads as inhibited.
Failure CheckIdRomBlank(Communication& comm, const RomId& found) {
    if (!IsBlankRomId(found))
        return {ExitDiffers,
                QStringLiteral("the chip's ID ROM is already programmed (ROM ID %1): an ID ROM is programmed once; "
                               "put a blank chip in the socket")
                    .arg(RomIdText(found, RomIdLayout::Digits))};
    comm.ReadProfile();
    if (comm.ProfileResult == InhibitedProfile)
        return {ExitDiffers,
                QStringLiteral("the chip's ID ROM writes are inhibited (its PROFILE byte reads 55): it cannot take "
                               "a ROM ID; put another chip in the socket")};
    return Failure::none();
}

// Bus reset, Read ROM command, then the eight ROM ID bytes as the chip sends them.
RomId ReadRomId(Communication& comm) {
    comm.BusReset();
    comm.BusWriteByte(ReadRom);
    RomId id{};
    comm.BusReadBytes(id);
    return id;
}

namespace {

Failure programIdRom(Communication& comm, const IdRomRequest& request) {
    const RomId image = IdRomImage(request);
    IdRomProgrammer programmer(comm, ProgramPageVariant);
    // A wrong CRC-8 answer comes before the byte's pulse: the bytes before it are programmed and
    // take the same values again harmlessly, so the whole write may start over.
    IdRomProgrammer::Result result = IdRomProgrammer::Result::CrcError;
    for (int attempt = 1; attempt <= Attempts && result == IdRomProgrammer::Result::CrcError; ++attempt) {
        // Each attempt sends the write command again before the image.
        programmer.SendWriteCommand();
        result = programmer.ProgramImage(image);
    }
    switch (result) {
    case IdRomProgrammer::Result::Programmed:
        break;
    case IdRomProgrammer::Result::CrcError:
        return {ExitBusError,
                QStringLiteral("ID ROM %1 was not programmed: the chip's CRC-8 answer was wrong %2 times; "
                               "check the connection. The chip may hold part of the ROM ID now: read it "
                               "before using it")
                    .arg(RomIdText(image, RomIdLayout::Digits))
                    .arg(Attempts)};
    case IdRomProgrammer::Result::ProgramError:
        return {ExitNotTaken,
                QStringLiteral("ID ROM %1 did not take: a byte read back differently after its pulse; the chip "
                               "is spoiled")
                    .arg(RomIdText(image, RomIdLayout::Digits))};
    }
    // Status 0x07 is programmed after the ROM ID and must read back as 00.
    if (!programmer.ProgramStatusByte())
        return {ExitBusError,
                QStringLiteral("status 0x07 of chip %1 was not programmed: the chip's CRC-8 answer was wrong; "
                               "check the connection")
                    .arg(RomIdText(image, RomIdLayout::Digits))};
    if (!programmer.StatusByteCleared())
        return {ExitNotTaken, QStringLiteral("status 0x07 of chip %1 did not read 00 after programming")
                                  .arg(RomIdText(image, RomIdLayout::Digits))};

    // Read ROM must now give the ROM ID programmed.
    const RomId readBack = ReadRomId(comm);
    if (readBack != image)
        return {ExitNotTaken,
                QStringLiteral("the chip answers Read ROM with %1, not the ROM ID %2 programmed")
                    .arg(RomIdText(readBack, RomIdLayout::Digits), RomIdText(image, RomIdLayout::Digits))};

    // The first inhibit pair must make PROFILE read 55 before the second pair is written; if it
    // does not, the second is never sent.
    if (request.inhibit) {
        programmer.InhibitWrite(FirstInhibitPair, false);
        if (!programmer.ProfileInhibited())
            return {ExitNotTaken,
                    QStringLiteral("chip %1 has its ROM ID, but the inhibit did not take: its PROFILE byte does "
                                   "not read 55")
                        .arg(RomIdText(image, RomIdLayout::Digits))};
        programmer.InhibitWrite(SecondInhibitPair, true);
    }
    return Failure::none();
}

} // namespace

// Works like watched, but the counter is passed in because no ChipOperations exists yet for a
// blank chip.
Failure ProgramIdRom(Communication& comm, const IdRomRequest& request, const AdapterLosses& losses) {
    const int before = losses ? losses() : 0;
    Failure failure = programIdRom(comm, request);
    if (failure && losses && losses() != before)
        // Running id again would not finish it: the ID ROM is no longer blank, the number is spent.
        return {ExitNoChip,
                QStringLiteral("the adapter stopped answering while ID ROM %1 was programmed; the chip may hold "
                               "part of it: read its ROM ID (`kv5510-prog search`) before using it")
                    .arg(RomIdText(IdRomImage(request), RomIdLayout::Digits)),
                true};
    return failure;
}

} // namespace kv::cli
