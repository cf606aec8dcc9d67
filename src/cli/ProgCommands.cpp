/*
 * Runs each kv5510-prog command as a member of Programmer: it reads the options in m_o and returns
 * an exit code. Helpers pass a Failure (exit code and message) back up, and fail prints its
 * message and turns it into the command's result. openChip checks the arguments first, then opens
 * a fresh ChipSession, selects the chip and builds m_chip, in that order. The session's bus step
 * recorder feeds the --verbose printout and the --trace file, which endRun writes after the
 * command has returned.
 */
#include "ProgCommands.h"

#include "AdapterSetup.h"
#include "BusWaveform.h"
#include "DurableFile.h"
#include "HexText.h"
#include "SettingsFile.h"

#include "ProgValues.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace kv::cli {

namespace {

// The whole of standard input, as ReadChipImageFile reads a file: no more than the limit.
std::optional<QByteArray> ReadStandardInput(ImageFileError* error) {
    // Reads 64 KiB at a time until read returns 0. A call interrupted by a signal is retried, and
    // any other error ends the read with errno's text.
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error->message = QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return std::nullopt;
        }
        if (n == 0)
            return bytes;
        bytes.append(buffer, n);
        // The limit is checked after each append. Input is refused as soon as the total passes
        // ChipImageFileLimit, so no more than one buffer beyond the limit is ever held.
        if (bytes.size() > ChipImageFileLimit) {
            error->message = QStringLiteral("cannot be read: it is larger than %1 bytes").arg(ChipImageFileLimit);
            return std::nullopt;
        }
    }
}

} // namespace

// Prints the message, then returns the code, so a command can end with `return fail(...)`.
int Programmer::fail(const Failure& failure) {
    out.error(failure.message);
    return failure.code;
}

// failure is written only when the text does not parse, so callers must test the optional before
// reading failure.
std::optional<AdapterChoice> Programmer::adapterChoice(Failure* failure) {
    auto choice = ParseAdapterChoice(TextArgument(m_o.adapter));
    if (!choice)
        *failure = {ExitUsage,
                    QStringLiteral("--adapter %1: give auto, sim or serial:PORT").arg(TextArgument(m_o.adapter))};
    return choice;
}

// --format, when given, wins over the file name. output changes only how the name is shown in the
// message.
std::optional<ImageFormat> Programmer::imageFormat(const std::string& file, bool output, Failure* failure) {
    if (!m_o.format.empty()) {
        const auto format = ImageFormatFromName(TextArgument(m_o.format));
        if (!format)
            *failure = {ExitUsage,
                        QStringLiteral("--format %1: give epr, bin, hex or json").arg(TextArgument(m_o.format))};
        return format;
    }
    // The name's own text: its suffix tells the format even when the rest is not UTF-8.
    const auto format = file == StandardStream ? std::nullopt : ImageFormatFromPath(FileNameText(file));
    if (!format)
        *failure = {ExitUsage, QStringLiteral("%1: the format cannot be told from the name; give --format epr, bin, "
                                              "hex or json")
                                   .arg(FileNameText(file, output))};
    return format;
}

// image and sha256 are written only on success; pass nullptr for sha256 when no digest is wanted.
Failure Programmer::loadImage(ChipImage* image, QByteArray* sha256) {
    Failure failure;
    const auto format = imageFormat(m_o.file, false, &failure);
    if (!format)
        return failure;
    // One read: the digest in the log is of the very bytes that were programmed.
    const QString name = FileNameText(m_o.file);
    ImageFileError error;
    const std::optional<QByteArray> bytes =
        m_o.file == StandardStream ? ReadStandardInput(&error) : ReadChipImageFile(FileArgument(m_o.file), &error);
    // Decoding runs only when the bytes were read. error is filled by whichever step failed.
    const std::optional<ChipImage> read = bytes ? DecodeChipImage(*bytes, *format, name, &error) : std::nullopt;
    if (!read) {
        error.file = name; // not the path it was reached by
        // A name the format does not define is a usage error: the file asks for more than any
        // command can do with it, and nothing is opened.
        return {error.unknownName ? ExitUsage : ExitFileError, error.text()};
    }
    *image = *read;
    if (sha256)
        *sha256 = QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex();
    return Failure::none();
}

// Checks --station, --adapter and FILE in that order, and reports the first one holding a control
// character.
Failure Programmer::loggedTextFailure() const {
    struct Field {
        const char* name;
        QString text;
    };
    const Field fields[] = {{"--station", TextArgument(m_o.station)},
                            {"--adapter", TextArgument(m_o.adapter)},
                            {"FILE", FileNameText(m_o.file)}};
    for (const Field& field : fields)
        if (const auto control = ControlCharacter(field.text))
            return {ExitUsage, QStringLiteral("%1 holds a control character (%2): what goes into the production log "
                                              "is one line of plain text; nothing was programmed")
                                   .arg(QLatin1String(field.name), *control)};
    return Failure::none();
}

// Every check that needs no bus comes before the session is opened: text for the log (skipped for
// reads), the adapter choice, --device and the production log. A usage error therefore leaves
// m_session empty and the bus untouched.
Failure Programmer::openChip(Access access) {
    if (access != Access::Read)
        if (Failure refused = loggedTextFailure())
            return refused;
    Failure failure;
    const auto choice = adapterChoice(&failure);
    if (!choice)
        return failure;
    std::optional<RomId> wanted;
    if (!m_o.device.empty()) {
        QString error;
        wanted = ParseRomId(TextArgument(m_o.device), &error);
        if (!wanted)
            return {ExitUsage, QStringLiteral("--device: %1").arg(error)};
    }
    // m_log is set only for Access::Program; read-only commands never open the production log.
    if (access == Access::Program && !(m_log = OpenProductionLog(m_o, &failure)))
        return failure;
    openSession();
    if (Failure opened = m_session->open(*choice))
        return opened;
    // selectChip fills m_romId with the chip it addressed, which every later message and record
    // names.
    if (Failure selected =
            m_session->selectChip(wanted, &m_romId, access == Access::Read ? ChipUse::Read : ChipUse::Program))
        return selected;
    // The loss count is read from the session each time the callback is called, so it reflects
    // losses up to that moment.
    m_chip = std::make_unique<ChipOperations>(m_session->comm(), m_romId,
                                              [session = m_session.get()] { return session->adapterLosses(); });
    return Failure::none();
}

// The progress line is finished whether or not the read failed, so an error message starts on a
// fresh line.
Failure Programmer::readChip(ChipImage* image, const QString& what) {
    Failure failure = m_chip->read(image, bar(what));
    out.finishProgress();
    return failure;
}

Failure Programmer::imageAndChip(ChipImage* image, ChipImage* chip, const QString& what) {
    if (Failure loaded = loadImage(image, nullptr))
        return loaded;
    if (Failure opened = openChip(Access::Read))
        return opened;
    return readChip(chip, what);
}

// Without --bench, the window's default bench file is used; --baud is passed on as parsed (or its
// default).
std::unique_ptr<ChipSession> Programmer::newSession() const {
    return std::make_unique<ChipSession>(SettingsFileName,
                                         m_o.bench.empty() ? DefaultBenchPath() : FileArgument(m_o.bench), m_o.baud);
}

// A new session has a new step recorder that counts from zero, so the count of printed steps
// starts again.
void Programmer::openSession() {
    m_session = newSession();
    m_printedSteps = 0;
    if (m_o.verbose)
        m_session->steps().setStepListener([this](const BusStep& step) {
            // A sequence notes what an answer meant once its whole block is in, before the next
            // reset: the steps before a reset are printed then, with their meanings.
            if (step.kind == BusStep::Kind::Reset)
                printStepsBefore(m_session->steps().total() - 1);
        });
}

// m_printedSteps counts from the start of the run, while at() indexes only the steps the recorder
// still keeps. For example, with 50 steps dropped and 30 printed, printing jumps to step 50, which
// is at(0); the dropped ones are skipped.
void Programmer::printStepsBefore(std::uint64_t end) {
    const BusStepRecorder& recorder = m_session->steps();
    m_printedSteps = std::max(m_printedSteps, recorder.dropped());
    for (; m_printedSteps < end; ++m_printedSteps)
        printStep(recorder.at(m_printedSteps - recorder.dropped()));
}

void Programmer::printStep(const BusStep& step) {
    out.stepLine(QStringLiteral("%1 ms  %2").arg(step.time * 1000, 10, 'f', 3).arg(StepWithMeaning(step)));
}

// Prints whatever steps --verbose has not printed yet, then writes the trace. The trace is written
// even when the command failed. A trace that cannot be written changes the exit code only when the
// command itself succeeded.
int Programmer::endRun(int code) {
    if (m_o.verbose && m_session)
        printStepsBefore(m_session->steps().total());
    if (m_o.trace.empty())
        return code;
    std::vector<BusStep> steps;
    // When no session was opened (for example after a usage error), the trace file is written with
    // no steps.
    if (m_session) {
        const BusStepRecorder& recorder = m_session->steps();
        steps.reserve(recorder.size());
        for (std::size_t i = 0; i < recorder.size(); ++i)
            steps.push_back(recorder.at(i));
    }
    const QString path = FileArgument(m_o.trace);
    QString error;
    if (!WriteFileDurably(path, BusWaveformVcd(steps), &error)) {
        out.error(QStringLiteral("--trace %1: %2").arg(path, error));
        return code == ExitDone ? ExitFileError : code;
    }
    return code;
}

// Captures this, so the returned Progress must not outlive the Programmer.
Progress Programmer::bar(const QString& what) {
    return [this, what](int done, int total) { out.progress(what, done, total); };
}

// The session made here is not kept in m_session, so endRun neither prints nor traces its steps.
int Programmer::adapters() {
    Failure failure;
    const auto choice = adapterChoice(&failure);
    if (!choice)
        return fail(failure);
    const auto entries = newSession()->offered(*choice);
    if (entries.empty())
        return fail({ExitNoChip, QStringLiteral("no bus adapter found")});
    print().adapters(entries);
    return ExitDone;
}

int Programmer::search() {
    Failure failure;
    const auto choice = adapterChoice(&failure);
    if (!choice)
        return fail(failure);
    openSession();
    if (const Failure opened = m_session->open(*choice))
        return fail(opened);
    std::vector<RomId> found;
    if (const Failure searched = m_session->findChips(&found))
        return fail(searched);
    print().chips(found);
    out.note(QStringLiteral("%1 chip(s) on %2").arg(found.size()).arg(m_session->adapterDescription()));
    return ExitDone;
}

// The output is chosen as follows: -o or --format picks an encoded image; otherwise --json picks
// the JSON image; otherwise the chip is printed as a dump. "-o -" without --format fails in
// imageFormat, before anything is read.
int Programmer::read() {
    std::optional<ImageFormat> format;
    Failure failure;
    const bool toFile = !m_o.output.empty() && m_o.output != StandardStream;
    if (!m_o.output.empty() || !m_o.format.empty()) {
        if (!(format = imageFormat(m_o.output, true, &failure)))
            return fail(failure);
    } else if (m_o.json) {
        format = ImageFormat::Json;
    }
    // Asked before the chip is read: a no leaves the bus untouched.
    if (toFile && !m_o.yes) {
        // A directory is not asked about; WriteChipImage reports it when it fails to write there.
        const QFileInfo existing(FileArgument(m_o.output));
        if (existing.exists() && !existing.isDir() &&
            !out.ask(QStringLiteral("%1 exists; replace it? [y/N] ").arg(FileNameText(m_o.output))))
            return fail({ExitUsage, QStringLiteral("%1 was kept; nothing was written").arg(FileNameText(m_o.output))});
    }
    if (const Failure opened = openChip(Access::Read))
        return fail(opened);
    ChipImage image;
    if (const Failure readFailure = readChip(&image, QStringLiteral("reading")))
        return fail(readFailure);
    if (toFile) {
        const QString path = FileArgument(m_o.output);
        QString error;
        if (!WriteChipImage(path, image, *format, &error))
            return fail({ExitFileError, error.replace(path, FileNameText(m_o.output))});
        out.note(QStringLiteral("chip %1 written to %2")
                     .arg(RomIdText(m_romId, RomIdLayout::Digits), FileNameText(m_o.output)));
    } else if (format) {
        out.resultBytes(EncodeChipImage(image, *format));
    } else {
        print().dump(image);
    }
    return ExitDone;
}

int Programmer::verify() {
    ChipImage image;
    ChipImage chip;
    if (const Failure failure = imageAndChip(&image, &chip, QStringLiteral("verifying")))
        return fail(failure);
    const auto differences = Differences(chip, image);
    print().differences(m_romId, differences, false);
    if (!differences.empty()) {
        out.error(QStringLiteral("chip %1 differs from %2 at %3 address(es)")
                      .arg(RomIdText(m_romId, RomIdLayout::Digits), FileNameText(m_o.file))
                      .arg(differences.size()));
        return ExitDiffers;
    }
    out.note(QStringLiteral("chip %1 matches %2").arg(RomIdText(m_romId, RomIdLayout::Digits), FileNameText(m_o.file)));
    return ExitDone;
}

int Programmer::blank() {
    if (const Failure opened = openChip(Access::Read))
        return fail(opened);
    ChipImage chip;
    if (const Failure readFailure = readChip(&chip, QStringLiteral("reading")))
        return fail(readFailure);
    ChipImage blankImage;
    // Only the status bytes are set here, to FF; the data part is the image's default.
    blankImage.status = StatusBytes{};
    blankImage.status->fill(0xFF);
    const auto programmed = Differences(chip, blankImage);
    // Without --json, only the count and the first programmed address appear, in the error
    // message.
    if (m_o.json)
        print().differences(m_romId, programmed, false);
    if (!programmed.empty()) {
        out.error(QStringLiteral("chip %1 is not blank: %2 address(es) programmed, the first %3 (%4)")
                      .arg(RomIdText(m_romId, RomIdLayout::Digits))
                      .arg(programmed.size())
                      .arg(AddressText(programmed.front()), Hex2(programmed.front().chip)));
        return ExitDiffers;
    }
    out.note(QStringLiteral("chip %1 is blank").arg(RomIdText(m_romId, RomIdLayout::Digits)));
    return ExitDone;
}

int Programmer::check() {
    ChipImage image;
    ChipImage chip;
    if (const Failure failure = imageAndChip(&image, &chip, QStringLiteral("reading")))
        return fail(failure);
    // Conflicts lists the addresses the image cannot be programmed over; ChangedBytes counts those
    // it would change.
    const auto conflicts = Conflicts(chip, image);
    print().differences(m_romId, conflicts, true);
    if (!conflicts.empty()) {
        out.error(QStringLiteral("%1 cannot be programmed over chip %2: %3 conflict(s)")
                      .arg(FileNameText(m_o.file), RomIdText(m_romId, RomIdLayout::Digits))
                      .arg(conflicts.size()));
        return ExitDiffers;
    }
    out.note(QStringLiteral("%1 can be programmed over chip %2: %3 byte(s) would change")
                 .arg(FileNameText(m_o.file), RomIdText(m_romId, RomIdLayout::Digits))
                 .arg(ChangedBytes(chip, image)));
    return ExitDone;
}

int Programmer::log() {
    Failure failure;
    // The filter is parsed before the log is opened, so a bad --since, --rom, --serial or --result
    // never reaches the database.
    const auto filter = ParseLogFilter(m_o, &failure);
    if (!filter)
        return fail(failure);
    const auto log = OpenProductionLog(m_o, &failure);
    if (!log)
        return fail(failure);
    QString error;
    const auto records = log->records(*filter, &error);
    if (!records)
        return fail({ExitFileError, QStringLiteral("the production log cannot be read: %1").arg(error)});
    print().records(*records, m_o.wide);
    return ExitDone;
}

} // namespace kv::cli
