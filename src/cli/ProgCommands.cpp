#include "ProgCommands.h"

#include "ChipImage.h"
#include "ChipOperations.h"
#include "ChipSession.h"
#include "ExitCodes.h"
#include "HexText.h"
#include "ProductionLog.h"
#include "ProgOutput.h"
#include "SettingsFile.h"
#include "Version.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimeZone>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <optional>

namespace kv::cli {

namespace {

constexpr std::uint64_t LastSerial = 0xFFFFFFFFFFFFull; // 48 bits

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

const char ExitCodeText[] = R"(Exit codes:
  0  done
  1  verify, blank or check found a difference; a command refused on a conflict
  2  usage error (nothing was sent to a chip)
  3  no adapter, or no chip (or not the chip named) on the bus
  4  bus error: a CRC-8 answer or a presence pulse was wrong, again after retries
  5  programming did not take: the chip reads back something else
  6  file error: an image, an output file or the production log)";

const char FormatText[] = R"(Image formats (--format, else from the file name): epr (the window's EPROM data file,
.epr), bin (128 data bytes, then the 8 status bytes when present), hex (Intel HEX: data at
0x00-0x7F, status bytes at 0x80-0x87), json.
ROM IDs are written as `search` prints them: 16 hex digits, CRC byte first, family code last.)";

// What the command line said.
struct Options {
    std::string adapter = "auto";
    std::string device;
    std::string format;
    std::string db;
    std::string station;
    std::string bench;
    bool json = false;
    bool yes = false;
    bool quiet = false;

    std::string output;             // read -o
    std::string file;               // verify, check, write
    std::vector<int> pages;         // protect
    int page = -1;                  // redirect
    std::string redirectTo;         // redirect
    std::string family;             // id
    std::string serial;             // id --serial
    bool next = false;              // id --next
    bool inhibit = false;           // id --inhibit
    std::string since, rom, result; // log filters
    std::string logSerial;          // log --serial
};

QString Word(ProductionResult result) {
    return ProductionResultWord(result);
}

// "programmed, unchanged, ... or allocated", for the help of --result.
std::string ResultChoices() {
    QStringList words = ProductionResultWords();
    const QString last = words.takeLast();
    return (words.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last).toStdString();
}

// The text with the password of any "scheme://user:password@" in it blanked out.
QString WithoutPasswords(QString text) {
    static const QRegularExpression password(QStringLiteral("(\\w[\\w+.-]*://[^\\s:/@]*):[^\\s@]*@"));
    return text.replace(password, QStringLiteral("\\1:***@"));
}

// While programming, SIGINT, SIGTERM and SIGHUP ask the operation to stop at the next step
// boundary (never inside a pulse or a group); a second one ends the program at once.
class InterruptGuard {
public:
    InterruptGuard() {
        StopRequest = 0;
        struct sigaction action {};
        action.sa_handler = [](int) { StopRequest = 1; };
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 3; ++i)
            ::sigaction(Signals[i], &action, &m_old[i]);
    }
    ~InterruptGuard() {
        for (int i = 0; i < 3; ++i)
            ::sigaction(Signals[i], &m_old[i], nullptr);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    static constexpr int Signals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_old[3]{};
};

// A value the command line gave that could not be used.
struct UsageError {
    QString message;
};

std::optional<std::uint64_t> ParseSerial(const QString& text) {
    bool ok = false;
    const QString t = text.trimmed();
    const qulonglong value =
        t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16) : t.toULongLong(&ok, 10);
    if (!ok || value > LastSerial)
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> ParseByte(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool ok = false;
    const uint value = t.toUInt(&ok, 16);
    if (!ok || t.isEmpty() || t.size() > 2 || value > 0xFF)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

QString SerialText(std::uint64_t serial) {
    return QStringLiteral("%1 (0x%2)")
        .arg(serial)
        .arg(serial, 12, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QLatin1String("0X"), QLatin1String("0x"));
}

class Programmer {
public:
    explicit Programmer(Options& options) : m_o(options) {}

    ProgOutput out;

    int adapters();
    int search();
    int read();
    int verify();
    int blank();
    int check();
    int write();
    int protect();
    int redirect();
    int id();
    int log();

    int fail(const Failure& failure) {
        out.error(failure.message);
        return failure.code;
    }

private:
    // Set-up shared by the chip commands. Everything the command line can get wrong is checked
    // before the adapter is opened, so a usage or file error sends nothing to a chip.
    std::optional<AdapterChoice> adapterChoice(Failure* failure);
    std::optional<ImageFormat> imageFormat(const QString& path, Failure* failure);
    Failure loadImage(ChipImage* image, QByteArray* sha256);
    Failure openChip(bool needsLog);
    Failure readChip(ChipImage* image, const QString& what);
    // A session on the window's settings and the bench --bench names (else the window's).
    std::unique_ptr<ChipSession> newSession() const {
        return std::make_unique<ChipSession>(SettingsFileName,
                                             m_o.bench.empty() ? ProfilePath(BenchFileName) : q(m_o.bench));
    }
    QString station() const { return m_o.station.empty() ? QSysInfo::machineHostName() : q(m_o.station); }
    // The image of the file, then the chosen chip as it reads now.
    Failure imageAndChip(ChipImage* image, ChipImage* chip, const QString& what);
    std::unique_ptr<ProductionLog> openLog(Failure* failure);
    // Appends the record of a programming command; a log that cannot take it fails the command.
    Failure record(ProductionRecord record, const Failure& outcome);
    // After programming on the simulated bench: a bench file that did not take the change.
    Failure benchSaved();
    int finish(const QString& command, const Failure& outcome, ProductionRecord record, const QString& done);
    bool confirmProgramming(int bytes);
    Progress bar(const QString& what) {
        return [this, what](int done, int total) { out.progress(what, done, total); };
    }
    void printDifferences(const std::vector<ByteDifference>& list, bool conflicts);

    Options& m_o;
    std::unique_ptr<ChipSession> m_session;
    std::unique_ptr<ProductionLog> m_log;
    std::unique_ptr<ChipOperations> m_chip;
    RomId m_romId{};
};

std::optional<AdapterChoice> Programmer::adapterChoice(Failure* failure) {
    auto choice = ParseAdapterChoice(q(m_o.adapter));
    if (!choice)
        *failure = {ExitUsage, QStringLiteral("--adapter %1: give auto, sim or serial:PORT").arg(q(m_o.adapter))};
    return choice;
}

std::optional<ImageFormat> Programmer::imageFormat(const QString& path, Failure* failure) {
    if (!m_o.format.empty()) {
        const auto format = ImageFormatFromName(q(m_o.format));
        if (!format)
            *failure = {ExitUsage, QStringLiteral("--format %1: give epr, bin, hex or json").arg(q(m_o.format))};
        return format;
    }
    const auto format = ImageFormatFromPath(path);
    if (!format)
        *failure = {ExitUsage,
                    QStringLiteral("%1: the format cannot be told from the name; give --format epr, bin, hex or json")
                        .arg(path)};
    return format;
}

Failure Programmer::loadImage(ChipImage* image, QByteArray* sha256) {
    const QString path = q(m_o.file);
    Failure failure;
    const auto format = imageFormat(path, &failure);
    if (!format)
        return failure;
    // One read: the digest in the log is of the very bytes that were programmed.
    ImageFileError error;
    const std::optional<QByteArray> bytes = ReadChipImageFile(path, &error);
    const std::optional<ChipImage> read = bytes ? DecodeChipImage(*bytes, *format, path, &error) : std::nullopt;
    if (!read)
        return {ExitFileError, error.text()};
    *image = *read;
    if (sha256)
        *sha256 = QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex();
    return Failure::none();
}

std::unique_ptr<ProductionLog> Programmer::openLog(Failure* failure) {
    const QString where = m_o.db.empty() ? ProductionLog::defaultLocation() : q(m_o.db);
    QString error;
    auto log = ProductionLog::open(where, &error);
    if (!log)
        *failure = {ExitFileError, QStringLiteral("the production log cannot be opened: %1").arg(error)};
    return log;
}

Failure Programmer::openChip(bool needsLog) {
    Failure failure;
    const auto choice = adapterChoice(&failure);
    if (!choice)
        return failure;
    std::optional<RomId> wanted;
    if (!m_o.device.empty()) {
        QString error;
        wanted = ParseRomIdDigits(q(m_o.device), &error);
        if (!wanted)
            return {ExitUsage, QStringLiteral("--device: %1").arg(error)};
    }
    if (needsLog && !(m_log = openLog(&failure)))
        return failure;
    m_session = newSession();
    if (const Failure opened = m_session->open(*choice))
        return opened;
    if (const Failure selected = m_session->selectChip(wanted, &m_romId))
        return selected;
    m_chip = std::make_unique<ChipOperations>(m_session->comm(), m_romId);
    return Failure::none();
}

Failure Programmer::readChip(ChipImage* image, const QString& what) {
    const Failure failure = m_chip->read(image, bar(what));
    out.finishProgress();
    return failure;
}

Failure Programmer::benchSaved() {
    if (m_session && !m_session->benchSaveFailure().isEmpty())
        return {ExitFileError, m_session->benchSaveFailure()};
    return Failure::none();
}

Failure Programmer::record(ProductionRecord record, const Failure& outcome) {
    record.time = QDateTime::currentDateTimeUtc();
    record.station = station();
    record.adapter = m_session ? m_session->adapterDescription() : QString();
    if (record.romId.isEmpty())
        record.romId = RomIdDigits(m_romId);
    if (record.result.isEmpty())
        record.result =
            Word(outcome ? (outcome.code == ExitDiffers ? ProductionResult::Refused : ProductionResult::Failed)
                         : ProductionResult::Programmed);
    // A failure's message first, then what the command noted.
    if (outcome)
        record.reason =
            record.reason.isEmpty() ? outcome.message : outcome.message + QStringLiteral("; ") + record.reason;
    QString error;
    if (!m_log->append(record, &error))
        return {ExitFileError, QStringLiteral("the production log did not take the record of this %1 (%2): %3")
                                   .arg(record.command, record.result, error)};
    return Failure::none();
}

int Programmer::finish(const QString& command, const Failure& outcome, ProductionRecord entry, const QString& done) {
    out.finishProgress();
    Failure saved = outcome ? Failure::none() : benchSaved();
    entry.command = command;
    const Failure logged = record(entry, outcome ? outcome : saved);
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
    if (m_o.json) {
        QJsonObject o{
            {QStringLiteral("command"), command},
            {QStringLiteral("rom_id"), entry.romId.isEmpty() ? RomIdDigits(m_romId) : entry.romId},
            {QStringLiteral("result"), entry.result.isEmpty() ? Word(ProductionResult::Programmed) : entry.result}};
        if (entry.serial)
            o.insert(QStringLiteral("serial"), double(*entry.serial));
        out.resultBytes(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    } else {
        out.result(done);
    }
    return ExitDone;
}

bool Programmer::confirmProgramming(int bytes) {
    if (m_o.yes || bytes == 0)
        return true;
    return out.confirm(bytes);
}

void Programmer::printDifferences(const std::vector<ByteDifference>& list, bool conflicts) {
    if (m_o.json) {
        QJsonArray array;
        for (const auto& d : list) {
            QJsonObject o{{QStringLiteral("area"),
                           d.area == ByteDifference::Area::Data ? QStringLiteral("data") : QStringLiteral("status")},
                          {QStringLiteral("address"), d.address},
                          {QStringLiteral("chip"), Hex2(d.chip)},
                          {QStringLiteral("image"), Hex2(d.image)}};
            if (conflicts)
                o.insert(QStringLiteral("reason"), d.reason);
            array.append(o);
        }
        out.resultBytes(
            QJsonDocument(QJsonObject{{QStringLiteral("rom_id"), RomIdDigits(m_romId)},
                                      {conflicts ? QStringLiteral("conflicts") : QStringLiteral("differences"), array}})
                .toJson(QJsonDocument::Compact) +
            '\n');
        return;
    }
    for (const auto& d : list) {
        QString line = QStringLiteral("%1: chip %2, image %3").arg(AddressText(d), Hex2(d.chip), Hex2(d.image));
        if (conflicts)
            line += QStringLiteral(": ") + d.reason;
        out.result(line);
    }
}

int Programmer::adapters() {
    Failure failure;
    const auto choice = adapterChoice(&failure);
    if (!choice)
        return fail(failure);
    const auto entries = newSession()->offered(*choice);
    if (entries.empty())
        return fail({ExitNoChip, QStringLiteral("no bus adapter found")});
    QJsonArray array;
    bool first = true;
    for (const auto& entry : entries) {
        const QString kind =
            entry.kind == AdapterKind::Simulated ? QStringLiteral("simulated") : QStringLiteral("hardware");
        if (m_o.json)
            array.append(QJsonObject{{QStringLiteral("name"), entry.name},
                                     {QStringLiteral("kind"), kind},
                                     {QStringLiteral("chosen"), first}});
        else
            out.result((first ? QStringLiteral("* ") : QStringLiteral("  ")) + entry.name);
        first = false;
    }
    if (m_o.json)
        out.resultBytes(QJsonDocument(array).toJson(QJsonDocument::Compact) + '\n');
    return ExitDone;
}

int Programmer::search() {
    Failure failure;
    const auto choice = adapterChoice(&failure);
    if (!choice)
        return fail(failure);
    m_session = newSession();
    if (const Failure opened = m_session->open(*choice))
        return fail(opened);
    std::vector<RomId> found;
    if (const Failure searched = m_session->findChips(&found))
        return fail(searched);
    QJsonArray array;
    for (const RomId& id : found) {
        if (m_o.json)
            array.append(QJsonObject{{QStringLiteral("rom_id"), RomIdDigits(id)},
                                     {QStringLiteral("family"), Hex2(id[0])},
                                     {QStringLiteral("crc_ok"), Crc8(std::span(id.data(), 7)) == id[7]}});
        else
            out.result(RomIdDigits(id));
    }
    if (m_o.json)
        out.resultBytes(QJsonDocument(array).toJson(QJsonDocument::Compact) + '\n');
    out.note(QStringLiteral("%1 chip(s) on %2").arg(found.size()).arg(m_session->adapterDescription()));
    return ExitDone;
}

QString Dump(const ChipImage& image) {
    QString text = QStringLiteral("chip %1\n    ").arg(image.romId);
    for (int c = 0; c < 16; ++c)
        text += QStringLiteral("  %1").arg(c, 0, 16).toUpper();
    text += QLatin1Char('\n');
    for (int row = 0; row < protocol::MemorySize / 16; ++row) {
        text += Hex2(row * 16) + QLatin1String(": ");
        for (int c = 0; c < 16; ++c)
            text += QLatin1Char(' ') + Hex2(image.data[row * 16 + c]);
        text += QLatin1Char('\n');
    }
    if (image.status) {
        text += QLatin1String("status 00-07:");
        for (std::uint8_t b : *image.status)
            text += QLatin1Char(' ') + Hex2(b);
        text += QLatin1Char('\n');
    }
    return text;
}

int Programmer::read() {
    std::optional<ImageFormat> format;
    Failure failure;
    if (!m_o.output.empty() || !m_o.format.empty()) {
        if (!(format = imageFormat(q(m_o.output), &failure)))
            return fail(failure);
    } else if (m_o.json) {
        format = ImageFormat::Json;
    }
    if (const Failure opened = openChip(false))
        return fail(opened);
    ChipImage image;
    if (const Failure readFailure = readChip(&image, QStringLiteral("reading")))
        return fail(readFailure);
    if (!m_o.output.empty()) {
        QString error;
        if (!WriteChipImage(q(m_o.output), image, *format, &error))
            return fail({ExitFileError, error});
        out.note(QStringLiteral("chip %1 written to %2").arg(RomIdDigits(m_romId), q(m_o.output)));
    } else if (format) {
        out.resultBytes(EncodeChipImage(image, *format));
    } else {
        out.resultBytes(Dump(image).toUtf8());
    }
    return ExitDone;
}

Failure Programmer::imageAndChip(ChipImage* image, ChipImage* chip, const QString& what) {
    if (const Failure loaded = loadImage(image, nullptr))
        return loaded;
    if (const Failure opened = openChip(false))
        return opened;
    return readChip(chip, what);
}

int Programmer::verify() {
    ChipImage image;
    ChipImage chip;
    if (const Failure failure = imageAndChip(&image, &chip, QStringLiteral("verifying")))
        return fail(failure);
    const auto differences = Differences(chip, image);
    printDifferences(differences, false);
    if (!differences.empty()) {
        out.error(QStringLiteral("chip %1 differs from %2 at %3 address(es)")
                      .arg(RomIdDigits(m_romId), q(m_o.file))
                      .arg(differences.size()));
        return ExitDiffers;
    }
    out.note(QStringLiteral("chip %1 matches %2").arg(RomIdDigits(m_romId), q(m_o.file)));
    return ExitDone;
}

int Programmer::blank() {
    if (const Failure opened = openChip(false))
        return fail(opened);
    ChipImage chip;
    if (const Failure readFailure = readChip(&chip, QStringLiteral("reading")))
        return fail(readFailure);
    ChipImage blankImage;
    blankImage.status = StatusBytes{};
    blankImage.status->fill(0xFF);
    const auto programmed = Differences(chip, blankImage);
    if (m_o.json)
        printDifferences(programmed, false);
    if (!programmed.empty()) {
        out.error(QStringLiteral("chip %1 is not blank: %2 address(es) programmed, the first %3 (%4)")
                      .arg(RomIdDigits(m_romId))
                      .arg(programmed.size())
                      .arg(AddressText(programmed.front()), Hex2(programmed.front().chip)));
        return ExitDiffers;
    }
    out.note(QStringLiteral("chip %1 is blank").arg(RomIdDigits(m_romId)));
    return ExitDone;
}

int Programmer::check() {
    ChipImage image;
    ChipImage chip;
    if (const Failure failure = imageAndChip(&image, &chip, QStringLiteral("reading")))
        return fail(failure);
    const auto conflicts = Conflicts(chip, image);
    printDifferences(conflicts, true);
    if (!conflicts.empty()) {
        out.error(QStringLiteral("%1 cannot be programmed over chip %2: %3 conflict(s)")
                      .arg(q(m_o.file), RomIdDigits(m_romId))
                      .arg(conflicts.size()));
        return ExitDiffers;
    }
    out.note(QStringLiteral("%1 can be programmed over chip %2: %3 byte(s) would change")
                 .arg(q(m_o.file), RomIdDigits(m_romId))
                 .arg(ChangedBytes(chip, image)));
    return ExitDone;
}

int Programmer::write() {
    ChipImage image;
    QByteArray sha256;
    if (const Failure loaded = loadImage(&image, &sha256))
        return fail(loaded);
    if (const Failure opened = openChip(true))
        return fail(opened);
    ProductionRecord entry;
    entry.imageSha256 = QString::fromLatin1(sha256);
    ChipImage chip;
    if (const Failure readFailure = readChip(&chip, QStringLiteral("reading")))
        return finish(QStringLiteral("write"), readFailure, entry, {});
    const auto conflicts = Conflicts(chip, image);
    if (!conflicts.empty()) {
        printDifferences(conflicts, true);
        return finish(
            QStringLiteral("write"),
            {ExitDiffers, QStringLiteral("%1 cannot be programmed over chip %2: %3 conflict(s), the first at %4 "
                                         "(%5); nothing was programmed")
                              .arg(q(m_o.file), RomIdDigits(m_romId))
                              .arg(conflicts.size())
                              .arg(AddressText(conflicts.front()), conflicts.front().reason)},
            entry, {});
    }
    const int changed = ChangedBytes(chip, image);
    if (changed == 0) {
        entry.result = Word(ProductionResult::Unchanged);
        return finish(QStringLiteral("write"), Failure::none(), entry,
                      QStringLiteral("chip %1 already holds %2").arg(RomIdDigits(m_romId), q(m_o.file)));
    }
    if (!confirmProgramming(changed))
        return fail({ExitUsage, QStringLiteral("nothing was programmed")});
    const InterruptGuard guard;
    const Failure written = m_chip->write(chip, image, bar(QStringLiteral("programming")));
    return finish(QStringLiteral("write"), written, entry,
                  QStringLiteral("chip %1: %2 byte(s) programmed and verified").arg(RomIdDigits(m_romId)).arg(changed));
}

int Programmer::protect() {
    std::uint8_t mask = 0;
    for (int page : m_o.pages) {
        if (page < 0 || page >= protocol::PageCount)
            return fail({ExitUsage, QStringLiteral("page %1: pages are 0 to 3").arg(page)});
        mask |= std::uint8_t(1u << page);
    }
    if (const Failure opened = openChip(true))
        return fail(opened);
    ProductionRecord entry;
    StatusBytes status{};
    if (const Failure readFailure = m_chip->readStatus(&status))
        return finish(QStringLiteral("protect"), readFailure, entry, {});
    const std::uint8_t value = status[0] & ~mask;
    entry.reason = QStringLiteral("status 0x00 %1 -> %2").arg(Hex2(status[0]), Hex2(value));
    if (value == status[0]) {
        entry.result = Word(ProductionResult::Unchanged);
        return finish(QStringLiteral("protect"), Failure::none(), entry,
                      QStringLiteral("chip %1: the page(s) are already write-protected").arg(RomIdDigits(m_romId)));
    }
    if (!confirmProgramming(1))
        return fail({ExitUsage, QStringLiteral("nothing was programmed")});
    const InterruptGuard guard;
    return finish(QStringLiteral("protect"), m_chip->programStatus(0, value), entry,
                  QStringLiteral("chip %1: status 0x00 is %2, verified").arg(RomIdDigits(m_romId), Hex2(value)));
}

int Programmer::redirect() {
    if (m_o.page < 0 || m_o.page >= protocol::PageCount)
        return fail({ExitUsage, QStringLiteral("page %1: pages are 0 to 3").arg(m_o.page)});
    const auto value = ParseByte(q(m_o.redirectTo));
    if (!value)
        return fail({ExitUsage, QStringLiteral("\"%1\" is not a byte: give the redirection byte as two hex digits")
                                    .arg(q(m_o.redirectTo))});
    if (const Failure opened = openChip(true))
        return fail(opened);
    ProductionRecord entry;
    const int address = 1 + m_o.page;
    StatusBytes status{};
    if (const Failure readFailure = m_chip->readStatus(&status))
        return finish(QStringLiteral("redirect"), readFailure, entry, {});
    if (status[address] == *value) {
        entry.result = Word(ProductionResult::Unchanged);
        return finish(QStringLiteral("redirect"), Failure::none(), entry,
                      QStringLiteral("chip %1: status 0x%2 already holds %3")
                          .arg(RomIdDigits(m_romId), Hex2(address), Hex2(*value)));
    }
    if (const std::uint8_t raise = *value & ~status[address])
        return finish(QStringLiteral("redirect"),
                      {ExitDiffers,
                       QStringLiteral("status 0x%1 of chip %2 holds %3: programming %4 would take bits %5 from "
                                      "0 to 1; nothing was programmed")
                           .arg(Hex2(address), RomIdDigits(m_romId), Hex2(status[address]), Hex2(*value), Hex2(raise))},
                      entry, {});
    if (!confirmProgramming(1))
        return fail({ExitUsage, QStringLiteral("nothing was programmed")});
    entry.reason = QStringLiteral("status 0x%1 %2 -> %3").arg(Hex2(address), Hex2(status[address]), Hex2(*value));
    const InterruptGuard guard;
    return finish(
        QStringLiteral("redirect"), m_chip->programStatus(address, *value), entry,
        QStringLiteral("chip %1: status 0x%2 is %3, verified").arg(RomIdDigits(m_romId), Hex2(address), Hex2(*value)));
}

int Programmer::id() {
    const auto family = ParseByte(q(m_o.family));
    if (!family)
        return fail({ExitUsage,
                     QStringLiteral("--family \"%1\": a family code is one byte, two hex digits").arg(q(m_o.family))});
    std::optional<std::uint64_t> serial;
    if (!m_o.serial.empty() && !(serial = ParseSerial(q(m_o.serial))))
        return fail(
            {ExitUsage, QStringLiteral("--serial \"%1\": a serial number is 0 to 281474976710655 (48 bits), decimal "
                                       "or 0x hex")
                            .arg(q(m_o.serial))});
    if (serial.has_value() == m_o.next)
        return fail({ExitUsage, QStringLiteral("give either --serial N or --next")});
    if (!m_o.device.empty())
        return fail(
            {ExitUsage, QStringLiteral("id programs the one chip on the bus (Write ID ROM reaches every chip): take "
                                       "--device away and leave one chip on the bus")});
    if (const Failure opened = openChip(true))
        return fail(opened);

    ProductionRecord entry;
    entry.family = *family;
    if (const Failure blankFailure = CheckIdRomBlank(m_session->comm(), m_romId))
        return finish(QStringLiteral("id"), blankFailure, entry, {});
    if (!confirmProgramming(protocol::RomIdSize))
        return fail({ExitUsage, QStringLiteral("nothing was programmed")});
    // The number is the log's before anything is programmed: a failure from here on spoils it.
    QString error;
    if (m_o.next) {
        const auto allocated = m_log->allocateSerial(*family, station(), m_session->adapterDescription(), &error);
        if (!allocated)
            return fail({ExitFileError,
                         QStringLiteral("no serial number could be allocated: %1; nothing was programmed").arg(error)});
        serial = std::uint64_t(*allocated);
    } else {
        bool taken = false;
        if (!m_log->reserveSerial(*family, qint64(*serial), station(), m_session->adapterDescription(), &taken,
                                  &error)) {
            if (!taken)
                return fail(
                    {ExitFileError, QStringLiteral("serial number %1 could not be taken: %2; nothing was programmed")
                                        .arg(*serial)
                                        .arg(error)});
            return finish(QStringLiteral("id"),
                          {ExitDiffers, QStringLiteral("serial number %1 of family %2 is already in the production log "
                                                       "(`kv5510-prog log --serial %1`): give another number or use "
                                                       "--next; nothing was programmed")
                                            .arg(*serial)
                                            .arg(Hex2(*family))},
                          entry, {});
        }
    }
    entry.serial = qint64(*serial);
    IdRomRequest request{*family, *serial, m_o.inhibit};
    const RomId image = IdRomImage(request);
    const InterruptGuard guard;
    const Failure programmed = ProgramIdRom(m_session->comm(), request);
    if (programmed) {
        // The record names the chip by what it answers now, which may be part of the new ROM ID.
        entry.result = Word(ProductionResult::Spoiled);
        entry.romId = RomIdDigits(ReadRomId(m_session->comm()));
        entry.reason = QStringLiteral("ROM ID meant: %1").arg(RomIdDigits(image));
    } else {
        entry.romId = RomIdDigits(image);
        m_romId = image;
    }
    return finish(QStringLiteral("id"), programmed, entry,
                  QStringLiteral("chip %1: family %2, serial %3%4, verified")
                      .arg(RomIdDigits(image), Hex2(*family), SerialText(*serial),
                           m_o.inhibit ? QStringLiteral(", ID ROM writes inhibited") : QString()));
}

int Programmer::log() {
    ProductionLogFilter filter;
    if (!m_o.since.empty()) {
        QDateTime since = QDateTime::fromString(q(m_o.since), Qt::ISODate);
        if (!since.isValid()) {
            const QDate day = QDate::fromString(q(m_o.since), Qt::ISODate);
            if (day.isValid())
                since = QDateTime(day, QTime(0, 0), Qt::UTC);
        }
        if (!since.isValid())
            return fail({ExitUsage, QStringLiteral("--since \"%1\": give a date (2026-12-13) or a UTC time "
                                                   "(2026-12-13T08:00:00Z)")
                                        .arg(q(m_o.since))});
        if (since.timeSpec() == Qt::LocalTime && !q(m_o.since).contains(QLatin1Char('+')))
            since.setTimeSpec(Qt::UTC);
        filter.since = since.toUTC();
    }
    if (!m_o.rom.empty()) {
        QString error;
        const auto rom = ParseRomIdDigits(q(m_o.rom), &error, RomIdCheck::DigitsOnly);
        if (!rom)
            return fail({ExitUsage, QStringLiteral("--rom: %1").arg(error)});
        filter.romId = RomIdDigits(*rom);
    }
    if (!m_o.logSerial.empty()) {
        const auto serial = ParseSerial(q(m_o.logSerial));
        if (!serial)
            return fail({ExitUsage, QStringLiteral("--serial \"%1\" is not a serial number").arg(q(m_o.logSerial))});
        filter.serial = qint64(*serial);
    }
    filter.result = q(m_o.result);
    if (!filter.result.isEmpty() && !ProductionResultFromWord(filter.result))
        return fail({ExitUsage, QStringLiteral("--result \"%1\": give one of %2")
                                    .arg(filter.result, ProductionResultWords().join(QStringLiteral(", ")))});
    Failure failure;
    const auto log = openLog(&failure);
    if (!log)
        return fail(failure);
    QString error;
    const auto records = log->records(filter, &error);
    if (!records)
        return fail({ExitFileError, QStringLiteral("the production log cannot be read: %1").arg(error)});
    QJsonArray array;
    for (const auto& r : *records) {
        const QString time = r.time.toUTC().toString(Qt::ISODate);
        if (m_o.json) {
            QJsonObject o{{QStringLiteral("time"), time},         {QStringLiteral("station"), r.station},
                          {QStringLiteral("adapter"), r.adapter}, {QStringLiteral("rom_id"), r.romId},
                          {QStringLiteral("command"), r.command}, {QStringLiteral("image_sha256"), r.imageSha256},
                          {QStringLiteral("result"), r.result},   {QStringLiteral("reason"), r.reason}};
            if (r.serial)
                o.insert(QStringLiteral("serial"), double(*r.serial));
            if (r.family >= 0)
                o.insert(QStringLiteral("family"), Hex2(r.family));
            array.append(o);
        } else {
            QStringList fields{time,
                               r.station,
                               r.command,
                               r.romId.isEmpty() ? QStringLiteral("-") : r.romId,
                               r.serial ? QString::number(*r.serial) : QStringLiteral("-"),
                               r.result,
                               r.adapter};
            if (!r.imageSha256.isEmpty())
                fields << QStringLiteral("sha256:") + r.imageSha256.left(16);
            if (!r.reason.isEmpty())
                fields << r.reason;
            out.result(fields.join(QLatin1Char('\t')));
        }
    }
    if (m_o.json)
        out.resultBytes(QJsonDocument(array).toJson(QJsonDocument::Compact) + '\n');
    return ExitDone;
}

} // namespace

int RunProgrammer(int argc, char** argv) {
    Options o;
    CLI::App app{"kv5510-prog: reads, verifies and programs kv5510 chips on a single-wire bus, and keeps a production "
                 "log.",
                 "kv5510-prog"};
    app.set_version_flag("--version", std::string("kv5510-prog ") + kv::VersionText);
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");
    app.require_subcommand(1);
    app.fallthrough();
    app.footer(std::string(FormatText) + "\n\n" + ExitCodeText);
    app.add_option("--adapter", o.adapter, "auto (the window's choice), sim, or serial:PORT")->capture_default_str();
    app.add_option("--device", o.device,
                   "the chip's ROM ID (Match ROM); without it exactly one chip must be on the bus");
    app.add_option("--format", o.format, "image format: epr, bin, hex or json (default: from the file name)");
    app.add_flag("--json", o.json, "machine-readable output on standard output");
    app.add_flag("--yes", o.yes, "program without asking (a terminal user is asked first)");
    app.add_flag("--quiet", o.quiet, "no notes and no progress bar; errors only");
    app.add_option("--db", o.db,
                   "production log: sqlite:PATH or postgresql://user@host:port/db (default: an SQLite file "
                   "in the user's data folder)");
    app.add_option("--station", o.station, "station name in the production log (default: the host name)");
    app.add_option("--bench", o.bench, "the simulated bench file (default: the window's)");

    Programmer p(o);
    int code = ExitDone;
    const auto on = [&](CLI::App* command, int (Programmer::*run)()) {
        command->callback([&p, &code, run] { code = (p.*run)(); });
    };

    on(app.add_subcommand("adapters", "list the adapters in the order they would be picked, the chosen one first"),
       &Programmer::adapters);
    on(app.add_subcommand("search", "list the ROM IDs on the bus, one per line"), &Programmer::search);
    auto* read = app.add_subcommand("read", "read the data memory and the status bytes, to standard output or a file");
    read->add_option("-o,--output", o.output, "the image file to write");
    on(read, &Programmer::read);
    auto* verify =
        app.add_subcommand("verify", "compare the chip with an image; exit 1 and list every differing address");
    verify->add_option("FILE", o.file, "the image")->required();
    on(verify, &Programmer::verify);
    on(app.add_subcommand("blank", "exit 0 when every data byte and status bytes 00-04 are FF"), &Programmer::blank);
    auto* check =
        app.add_subcommand("check", "whether the image can be programmed over what the chip holds; lists every "
                                    "conflict");
    check->add_option("FILE", o.file, "the image")->required();
    on(check, &Programmer::check);
    auto* write =
        app.add_subcommand("write", "program the groups that change, verify each, then verify the whole image");
    write->add_option("FILE", o.file, "the image")->required();
    on(write, &Programmer::write);
    auto* protect = app.add_subcommand("protect", "write-protect pages (status byte 00), verified");
    protect->add_option("PAGE", o.pages, "pages 0 to 3")->required();
    on(protect, &Programmer::protect);
    auto* redirect = app.add_subcommand("redirect", "program the redirection byte of a page (status 01-04), verified");
    redirect->add_option("PAGE", o.page, "page 0 to 3")->required();
    redirect->add_option("TO", o.redirectTo, "the redirection byte, two hex digits")->required();
    on(redirect, &Programmer::redirect);
    auto* id =
        app.add_subcommand("id", "program the ID ROM of the one chip on the bus: family code, serial number, CRC, "
                                 "verified");
    id->add_option("--family", o.family, "family code, two hex digits")->required();
    auto* serialOption = id->add_option("--serial", o.serial, "serial number, decimal or 0x hex (48 bits)");
    auto* nextOption = id->add_flag("--next", o.next, "the next serial number of the family from the production log");
    serialOption->excludes(nextOption);
    id->add_flag("--inhibit", o.inhibit, "then inhibit further ID ROM writes");
    on(id, &Programmer::id);
    auto* log = app.add_subcommand("log", "show the production log, oldest first");
    log->add_option("--since", o.since, "from this date or UTC time on");
    log->add_option("--rom", o.rom, "one chip's ROM ID");
    log->add_option("--serial", o.logSerial, "one serial number");
    log->add_option("--result", o.result, ResultChoices());
    on(log, &Programmer::log);

    // The global options are read before any command runs.
    app.parse_complete_callback([&] { p.out.setQuiet(o.quiet); });
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return ExitDone;
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        p.out.error(QStringLiteral("%1 (kv5510-prog --help shows the commands and options)")
                        .arg(WithoutPasswords(q(e.what()))));
        return ExitUsage;
    }
    if (!p.out.resultFailure().isEmpty()) {
        p.out.error(QStringLiteral("standard output: %1: the result did not all arrive").arg(p.out.resultFailure()));
        if (code == ExitDone)
            return ExitFileError;
    }
    return code;
}

} // namespace kv::cli
