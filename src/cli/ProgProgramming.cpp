// The commands that program a chip: each asks first (unless --yes), lets a signal stop it only
// between steps, and leaves a record in the production log however it ends: a started record
// before the first pulse, completed at the end, so even a kill leaves one.
#include "ProgCommands.h"

#include "HexText.h"
#include "InterruptGuard.h"
#include "ProgValues.h"

namespace kv::cli {

namespace {

// Every refusal and dry-run result ends with this text; dryRunRefused looks for it so it is not
// added twice.
const QString NothingProgrammed = QStringLiteral("nothing was programmed");

// "page 2", "pages 0 and 1", "pages 0, 1 and 3": the pages of a status byte 00 mask.
QString PagesText(std::uint8_t mask) {
    QStringList pages;
    // Bit n of the mask stands for page n: mask 0x0B gives the list 0, 1, 3, and the last is then
    // split off to make "pages 0, 1 and 3".
    for (int page = 0; page < protocol::PageCount; ++page)
        if (mask & (1u << page))
            pages << QString::number(page);
    if (pages.size() == 1)
        return QStringLiteral("page ") + pages.front();
    const QString last = pages.takeLast();
    return QStringLiteral("pages %1 and %2").arg(pages.join(QStringLiteral(", ")), last);
}

// The image's name as the log keeps it: the file's name as given, without its folder; nothing
// for standard input.
QString ImageName(const std::string& file) {
    // Standard input has no file name to keep.
    if (file == StandardStream)
        return {};
    // Only '/' counts as a separator: "imgs/a.hex" becomes "a.hex".
    const std::size_t slash = file.rfind('/');
    return FileNameText(slash == std::string::npos ? file : file.substr(slash + 1));
}

// takeSerial and peekSerial both use this refusal, so a real run and a dry run word it alike,
// naming the log command that shows the existing entry.
Failure SerialTaken(std::uint64_t serial, std::uint8_t family) {
    return {ExitDiffers, QStringLiteral("serial number %1 of family %2 is already in the production log "
                                        "(`kv5510-prog log --serial %3`): give another number or use "
                                        "--next; nothing was programmed")
                             .arg(SerialText(serial), Hex2(family))
                             .arg(serial)};
}

} // namespace

// The session's adapter notice is how the simulated bench reports a change it did not take; any
// notice becomes ExitFileError.
Failure Programmer::adapterFailure() {
    if (m_session && !m_session->adapterNotice().isEmpty())
        return {ExitFileError, m_session->adapterNotice()};
    return Failure::none();
}

// The record is completed and written before anything is reported, so the log holds the outcome
// even if printing fails. A Failure is true when it holds a failure. The adapter notice is asked
// for only when programming succeeded, and the record gets whichever of the two failed. A log
// write that fails is printed after a programming failure, but decides the exit code only when
// everything else succeeded.
int Programmer::finish(const Failure& outcome, const PendingRecord& pending, const QString& done) {
    out.finishProgress();
    const Failure saved = outcome ? Failure::none() : adapterFailure();
    const ProductionRecord record = CompleteRecord(pending, outcome ? outcome : saved, StationName(m_o),
                                                   m_session ? m_session->adapterDescription() : QString(), m_romId);
    const Failure logged = FinishRecord(*m_log, pending, record);
    if (outcome) {
        out.error(outcome.message);
        if (logged)
            out.error(logged.message);
        return outcome.code;
    }
    if (saved) {
        out.error(saved.message);
        return saved.code;
    }
    if (logged)
        return fail(logged);
    // Only a full success prints the completed record with the done text.
    print().programmed(record, done);
    return ExitDone;
}

int Programmer::unread(const Failure& failure, const PendingRecord& pending) {
    // A chip that is not there was never touched: no record, as when a search finds none.
    return failure.chipAbsent ? fail(failure) : finish(failure, pending, {});
}

// Runs after the confirmation and inside the InterruptGuard, just before the first pulse; it needs
// the production log that openChip opens for Access::Program.
Failure Programmer::startRecord(PendingRecord& pending) {
    return StartRecord(*m_log, pending, StationName(m_o), m_session->adapterDescription(), m_romId);
}

int Programmer::dryRunDone(const QString& would) {
    print().dryRun(m_romId, QStringLiteral("dry run: %1; %2").arg(would, NothingProgrammed));
    return ExitDone;
}

// The refusal keeps its exit code; its message gets the "dry run: " prefix and gains "; nothing
// was programmed" only when it does not already end with it.
int Programmer::dryRunRefused(const Failure& refusal) {
    Failure said = refusal;
    said.message = QStringLiteral("dry run: ") + refusal.message;
    if (!said.message.endsWith(NothingProgrammed))
        said.message += QStringLiteral("; ") + NothingProgrammed;
    return fail(said);
}

// Nothing to program needs no question, and --yes skips it; otherwise ProgOutput answers yes by
// itself when standard input is not a terminal.
bool Programmer::confirmProgramming(int bytes) {
    if (m_o.yes || bytes == 0)
        return true;
    return out.confirm(bytes);
}

// The image is loaded and the chip opened before any record exists, so a file or usage error
// leaves no log entry. The chip is then read to compare against the image. A conflict refuses with
// a record, zero changed bytes records Unchanged with no pulse, and only then is the person asked
// and the chip programmed.
int Programmer::write() {
    ChipImage image;
    QByteArray sha256;
    if (const Failure loaded = loadImage(&image, &sha256))
        return fail(loaded);
    if (const Failure opened = openChip(programming()))
        return fail(opened);
    PendingRecord entry(QStringLiteral("write"));
    entry.record.imageSha256 = QString::fromLatin1(sha256);
    entry.record.imageName = ImageName(m_o.file);
    ChipImage chip;
    if (const Failure readFailure = readChip(&chip, QStringLiteral("reading")))
        return m_o.dryRun ? fail(readFailure) : unread(readFailure, entry);
    const auto conflicts = Conflicts(chip, image);
    // Any conflict refuses the whole write with ExitDiffers; the differences are printed first and
    // the message names their count and the first one.
    if (!conflicts.empty()) {
        print().differences(m_romId, conflicts, true);
        const Failure refused{ExitDiffers, QStringLiteral("%1 cannot be programmed over chip %2: %3 conflict(s), the "
                                                          "first at %4 (%5); nothing was programmed")
                                               .arg(FileNameText(m_o.file), RomIdText(m_romId, RomIdLayout::Digits))
                                               .arg(conflicts.size())
                                               .arg(AddressText(conflicts.front()), conflicts.front().reason)};
        return m_o.dryRun ? dryRunRefused(refused) : finish(refused, entry, {});
    }
    // The count of bytes that differ also sizes the confirmation question.
    const int changed = ChangedBytes(chip, image);
    if (m_o.dryRun)
        return dryRunDone(changed == 0 ? QStringLiteral("write would change nothing: chip %1 already holds %2")
                                             .arg(RomIdText(m_romId, RomIdLayout::Digits), FileNameText(m_o.file))
                                       : QStringLiteral("write would program %1 byte(s) of %2 into chip %3")
                                             .arg(changed)
                                             .arg(FileNameText(m_o.file), RomIdText(m_romId, RomIdLayout::Digits)));
    if (changed == 0) {
        entry.result = ProductionResult::Unchanged;
        return finish(Failure::none(), entry,
                      QStringLiteral("chip %1 already holds %2")
                          .arg(RomIdText(m_romId, RomIdLayout::Digits), FileNameText(m_o.file)));
    }
    // Declining exits with ExitUsage before any record is started, so a no leaves nothing in the
    // log.
    if (!confirmProgramming(changed))
        return fail({ExitUsage, NothingProgrammed});
    // The guard lasts until the function returns, so a signal cannot fall between starting the
    // record, programming and completing it.
    const InterruptGuard guard;
    if (const Failure unrecorded = startRecord(entry))
        return fail(unrecorded);
    // Programming is given the chip's present contents as well as the image, with its progress bar
    // labelled "programming".
    const Failure written = m_chip->write(chip, image, bar(QStringLiteral("programming")));
    return finish(written, entry,
                  QStringLiteral("chip %1: %2 byte(s) programmed and verified")
                      .arg(RomIdText(m_romId, RomIdLayout::Digits))
                      .arg(changed));
}

int Programmer::protect() {
    std::uint8_t mask = 0;
    // Each page sets its bit: pages 0 and 2 give mask 0x05; a page outside 0 to PageCount - 1 is a
    // usage error before the chip is opened.
    for (int page : m_o.pages) {
        if (page < 0 || page >= protocol::PageCount)
            return fail({ExitUsage, QStringLiteral("page %1: pages are 0 to 3").arg(page)});
        mask |= std::uint8_t(1u << page);
    }
    if (const Failure opened = openChip(programming()))
        return fail(opened);
    PendingRecord entry(QStringLiteral("protect"));
    StatusBytes status{};
    if (const Failure readFailure = m_chip->readStatus(&status))
        return m_o.dryRun ? fail(readFailure) : unread(readFailure, entry);
    // Protecting clears the pages' bits in status byte 00: status 0xFF with mask 0x05 becomes
    // 0xFA; bits already 0 leave the value equal to the status, and nothing is programmed.
    const std::uint8_t value = status[0] & ~mask;
    const QString chip = RomIdText(m_romId, RomIdLayout::Digits);
    const QString pages = PagesText(mask);
    // mask & (mask - 1) is nonzero only when more than one bit is set, so several pages take "are"
    // and one takes "is".
    const QString are = (mask & (mask - 1)) ? QStringLiteral("are") : QStringLiteral("is");
    if (m_o.dryRun)
        return dryRunDone(value == status[0]
                              ? QStringLiteral("chip %1: %2 %3 already write-protected (status 00 = %4)")
                                    .arg(chip, pages, are, Hex2(value))
                              : QStringLiteral("chip %1: %2 would be write-protected (status 00 %3 -> %4)")
                                    .arg(chip, pages, Hex2(status[0]), Hex2(value)));
    // The reason is set before the unchanged case, so an Unchanged record also shows the status
    // byte.
    entry.record.reason = QStringLiteral("status 0x00 %1 -> %2").arg(Hex2(status[0]), Hex2(value));
    if (value == status[0]) {
        entry.result = ProductionResult::Unchanged;
        return finish(Failure::none(), entry,
                      QStringLiteral("chip %1: %2 %3 already write-protected (status 00 = %4)")
                          .arg(chip, pages, are, Hex2(value)));
    }
    if (!confirmProgramming(1))
        return fail({ExitUsage, NothingProgrammed});
    const InterruptGuard guard;
    if (const Failure unrecorded = startRecord(entry))
        return fail(unrecorded);
    return finish(
        m_chip->programStatus(0, value), entry,
        QStringLiteral("chip %1: %2 write-protected, verified (status 00 = %3)").arg(chip, pages, Hex2(value)));
}

int Programmer::redirect() {
    if (m_o.page < 0 || m_o.page >= protocol::PageCount)
        return fail({ExitUsage, QStringLiteral("page %1: pages are 0 to 3").arg(m_o.page)});
    const auto value = ParseByte(QString::fromStdString(m_o.redirectTo));
    if (!value)
        return fail({ExitUsage, QStringLiteral("\"%1\" is not a byte: give the redirection byte as two hex digits")
                                    .arg(QString::fromStdString(m_o.redirectTo))});
    if (const Failure opened = openChip(programming()))
        return fail(opened);
    PendingRecord entry(QStringLiteral("redirect"));
    // Page n's redirection byte is status byte 1 + n: page 2 uses status 0x03.
    const int address = 1 + m_o.page;
    StatusBytes status{};
    if (const Failure readFailure = m_chip->readStatus(&status))
        return m_o.dryRun ? fail(readFailure) : unread(readFailure, entry);
    // Checked before the bit test below, so a byte that already holds the value is never refused.
    if (m_o.dryRun && status[address] == *value)
        return dryRunDone(QStringLiteral("chip %1: status 0x%2 already holds %3")
                              .arg(RomIdText(m_romId, RomIdLayout::Digits), Hex2(address), Hex2(*value)));
    if (status[address] == *value) {
        entry.result = ProductionResult::Unchanged;
        return finish(Failure::none(), entry,
                      QStringLiteral("chip %1: status 0x%2 already holds %3")
                          .arg(RomIdText(m_romId, RomIdLayout::Digits), Hex2(address), Hex2(*value)));
    }
    // Programming can only take bits from 1 to 0: status 0xF0 asked for 0x0F raises 0x0F and is
    // refused; asked for 0x30 it raises nothing and goes on.
    if (const std::uint8_t raise = *value & ~status[address]) {
        const Failure refused{ExitDiffers,
                              QStringLiteral("status 0x%1 of chip %2 holds %3: programming %4 would take bits %5 from "
                                             "0 to 1; nothing was programmed")
                                  .arg(Hex2(address), RomIdText(m_romId, RomIdLayout::Digits), Hex2(status[address]),
                                       Hex2(*value), Hex2(raise))};
        return m_o.dryRun ? dryRunRefused(refused) : finish(refused, entry, {});
    }
    if (m_o.dryRun)
        return dryRunDone(
            QStringLiteral("chip %1: status 0x%2 would go from %3 to %4")
                .arg(RomIdText(m_romId, RomIdLayout::Digits), Hex2(address), Hex2(status[address]), Hex2(*value)));
    if (!confirmProgramming(1))
        return fail({ExitUsage, NothingProgrammed});
    entry.record.reason =
        QStringLiteral("status 0x%1 %2 -> %3").arg(Hex2(address), Hex2(status[address]), Hex2(*value));
    const InterruptGuard guard;
    if (const Failure unrecorded = startRecord(entry))
        return fail(unrecorded);
    return finish(m_chip->programStatus(address, *value), entry,
                  QStringLiteral("chip %1: status 0x%2 is %3, verified")
                      .arg(RomIdText(m_romId, RomIdLayout::Digits), Hex2(address), Hex2(*value)));
}

Failure Programmer::idOptions(std::uint8_t* family, std::optional<std::uint64_t>* serial) {
    // The checks run in this order: the family byte, then the serial's form, then exactly one of
    // --serial and --next, then no --device.
    const auto familyByte = ParseByte(QString::fromStdString(m_o.family));
    if (!familyByte)
        return {ExitUsage, QStringLiteral("--family \"%1\": a family code is one byte, two hex digits")
                               .arg(QString::fromStdString(m_o.family))};
    *family = *familyByte;
    // The assignment inside the condition stores the parsed serial; one that does not parse leaves
    // it empty and is a usage error.
    if (!m_o.serial.empty() && !(*serial = ParseSerial(QString::fromStdString(m_o.serial))))
        return {ExitUsage, QStringLiteral("--serial \"%1\": a serial number is 0 to 281474976710655 (48 bits), decimal "
                                          "or 0x hex")
                               .arg(QString::fromStdString(m_o.serial))};
    // has_value equal to --next means both or neither were given.
    if (serial->has_value() == m_o.next)
        return {ExitUsage, QStringLiteral("give either --serial N or --next")};
    if (!m_o.device.empty())
        return {ExitUsage, QStringLiteral("id programs the one chip on the bus (Write ID ROM reaches every chip): take "
                                          "--device away and leave one chip on the bus")};
    return Failure::none();
}

Failure Programmer::takeSerial(std::uint8_t family, std::optional<std::uint64_t>* serial) {
    QString error;
    const QString adapter = m_session->adapterDescription();
    // With --next the log allocates the family's next number itself, recording the station and
    // adapter with it.
    if (m_o.next) {
        const auto allocated = m_log->allocateSerial(family, StationName(m_o), adapter, &error);
        if (!allocated)
            return {ExitFileError,
                    QStringLiteral("no serial number could be allocated: %1; nothing was programmed").arg(error)};
        *serial = std::uint64_t(*allocated);
        return Failure::none();
    }
    bool taken = false;
    // A failed reservation is split by taken: a number already in the log is ExitDiffers, which id
    // records; any other failure is ExitFileError, which id does not.
    if (m_log->reserveSerial(family, qint64(**serial), StationName(m_o), adapter, &taken, &error))
        return Failure::none();
    if (!taken)
        return {ExitFileError, QStringLiteral("serial number %1 could not be taken: %2; nothing was programmed")
                                   .arg(SerialText(**serial), error)};
    return SerialTaken(**serial, family);
}

Failure Programmer::peekSerial(std::uint8_t family, std::optional<std::uint64_t>* serial) {
    QString error;
    bool taken = false;
    // wanted is empty with --next, so the log proposes the number it would hand out now; with
    // --serial it checks that number.
    const std::optional<qint64> wanted = *serial ? std::optional<qint64>(qint64(**serial)) : std::nullopt;
    const auto free = m_log->peekSerial(family, wanted, &taken, &error);
    if (taken)
        return SerialTaken(**serial, family);
    // An empty answer with the number not taken means the log could not be read.
    if (!free)
        return {ExitFileError, QStringLiteral("the production log cannot be read: %1").arg(error)};
    *serial = std::uint64_t(*free);
    return Failure::none();
}

// The options are checked before the chip is opened. The dry run opens the log itself, only to
// read it, since openChip leaves it closed for DryRun. The real run checks that the ID ROM is
// blank, asks about RomIdSize bytes, and then takes the serial number. That happens before the
// record is started, so a number is spent even when programming later fails.
int Programmer::id() {
    std::uint8_t family = 0;
    std::optional<std::uint64_t> serial;
    if (const Failure usage = idOptions(&family, &serial))
        return fail(usage);
    if (const Failure opened = openChip(programming()))
        return fail(opened);

    PendingRecord entry(QStringLiteral("id"));
    entry.record.family = family;
    if (m_o.dryRun) {
        // The log is read for the number, never written.
        Failure failure;
        // Opening the log here also gives the dry run the same log errors a real run would meet.
        if (!(m_log = OpenProductionLog(m_o, &failure)))
            return fail(failure);
        if (const Failure blankFailure = CheckIdRomBlank(m_session->comm(), m_romId))
            return dryRunRefused(blankFailure);
        if (const Failure notFree = peekSerial(family, &serial))
            return notFree.code == ExitDiffers ? dryRunRefused(notFree) : fail(notFree);
        return dryRunDone(QStringLiteral("chip %1 would become chip %2: family %3, serial %4%5%6")
                              .arg(RomIdText(m_romId, RomIdLayout::Digits),
                                   RomIdText(IdRomImage({family, *serial, m_o.inhibit}), RomIdLayout::Digits),
                                   Hex2(family), SerialText(*serial),
                                   m_o.next ? QStringLiteral(", the family's next number now") : QString(),
                                   m_o.inhibit ? QStringLiteral(", ID ROM writes inhibited") : QString()));
    }
    // A chip whose ID ROM is not blank is refused with a record, before the question.
    if (const Failure blankFailure = CheckIdRomBlank(m_session->comm(), m_romId))
        return finish(blankFailure, entry, {});
    if (!confirmProgramming(protocol::RomIdSize))
        return fail({ExitUsage, NothingProgrammed});
    // The number is the log's before anything is programmed: a failure from here on spoils it.
    if (const Failure notTaken = takeSerial(family, &serial))
        return notTaken.code == ExitDiffers ? finish(notTaken, entry, {}) : fail(notTaken);
    entry.record.serial = qint64(*serial);
    const IdRomRequest request{family, *serial, m_o.inhibit};
    const RomId image = IdRomImage(request);
    const InterruptGuard guard;
    if (const Failure unrecorded = startRecord(entry))
        return fail(unrecorded);
    // The lambda reads the session's adapter losses each time programming calls it.
    const Failure programmed = ProgramIdRom(m_session->comm(), request, [this] { return m_session->adapterLosses(); });
    // An interrupted run keeps the record's first ROM ID and result; only the meant ID goes into
    // the reason.
    if (programmed.interrupted) {
        // What the chip holds is unknown: it names the chip as it was found.
        entry.record.reason = QStringLiteral("ROM ID meant: %1").arg(RomIdText(image, RomIdLayout::Digits));
    } else if (programmed) {
        // The record names the chip by what it answers now, which may be part of the new ROM ID.
        entry.result = ProductionResult::Spoiled;
        entry.record.romId = RomIdText(ReadRomId(m_session->comm()), RomIdLayout::Digits);
        entry.record.reason = QStringLiteral("ROM ID meant: %1").arg(RomIdText(image, RomIdLayout::Digits));
    } else {
        entry.record.romId = RomIdText(image, RomIdLayout::Digits);
        // m_romId becomes the new ID, so finish names the chip by it in the completed record.
        m_romId = image;
    }
    // finish gets the programming outcome itself, so a failed or interrupted id still completes
    // its record.
    return finish(programmed, entry,
                  QStringLiteral("chip %1: family %2, serial %3%4, verified")
                      .arg(RomIdText(image, RomIdLayout::Digits), Hex2(family), SerialText(*serial),
                           m_o.inhibit ? QStringLiteral(", ID ROM writes inhibited") : QString()));
}

} // namespace kv::cli
