// The command line of kv5510-prog: its options, commands and help texts (CLI11), and what a
// command line that cannot be parsed gives.
#include "ProgCommandLine.h"

#include "ExitCodes.h"
#include "ProductionResult.h"
#include "ProgCommands.h"
#include "ProgOptions.h"
#include "Version.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

namespace kv::cli {

namespace {

const char ExitCodeText[] = R"(Exit codes:
  0  done
  1  verify, blank or check found a difference; a command refused on a conflict
  2  usage error (nothing was sent to a chip)
  3  no adapter, or no chip (or not the chip named) on the bus, or the adapter stopped
     answering part way (the chip is partly programmed: run the same command again)
  4  bus error: a CRC-8 answer or a presence pulse was wrong, again after retries
  5  programming did not take: the chip answered and reads back something else
  6  file error: an image, an output file or the production log)";

const char FormatText[] = R"(Image formats (--format, else from the file name): epr (the window's EPROM data file,
.epr), bin (128 data bytes, then the 8 status bytes when present), hex (Intel HEX: data at
0x00-0x7F, status bytes at 0x80-0x87), json. An image that names a section or key its format
does not define (a misspelt "Status") is refused with exit 2, never programmed as if it said less.
ROM IDs are written as `search` prints them: 16 hex digits, CRC byte first, family code last.)";

// The text with the password of any "scheme://user:password@" in it blanked out.
QString WithoutPasswords(QString text) {
    static const QRegularExpression password(QStringLiteral("(\\w[\\w+.-]*://[^\\s:/@]*):[^\\s@]*@"));
    return text.replace(password, QStringLiteral("\\1:***@"));
}

// The rates the serial adapter takes.
const char BaudRates[] = "9600, 19200, 57600 or 115200";

// --baud's value as a rate the serial adapter takes; anything else (a word, nothing at all) is a
// usage error that names the rates.
int BaudRate(const std::string& text) {
    bool number = false;
    const int rate = QString::fromStdString(text).toInt(&number);
    if (!number || (rate != 9600 && rate != 19200 && rate != 57600 && rate != 115200))
        throw CLI::ValidationError(QStringLiteral("--baud \"%1\": the serial adapter takes %2 baud")
                                       .arg(QString::fromLocal8Bit(text), QLatin1String(BaudRates))
                                       .toStdString());
    return rate;
}

// "programmed, unchanged, ... or allocated", for the help of --result.
std::string ResultChoices() {
    QStringList words = ProductionResultWords();
    const QString last = words.takeLast();
    return (words.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last).toStdString();
}

// The global options, by what a command does with them.
enum GlobalOption : unsigned {
    Adapter = 1u << 0,
    Device = 1u << 1,
    Format = 1u << 2,
    Json = 1u << 3,
    Yes = 1u << 4,
    Quiet = 1u << 5,
    Db = 1u << 6,
    Station = 1u << 7,
    Bench = 1u << 8,
    Trace = 1u << 9,
    Verbose = 1u << 10,
    Every = (1u << 11) - 1,
    // A command on the bus; on one chip; one that programs and is logged.
    OnTheBus = Adapter | Json | Quiet | Bench | Trace | Verbose,
    OnAChip = OnTheBus | Device,
    Logged = OnAChip | Yes | Db | Station,
};

// The global options in which, on the program or on a command (under "Global options", so that
// the command's --help shows them): either place takes them, before or after the command's name.
void AddGlobalOptions(CLI::App& app, Options& o, unsigned which) {
    const std::string group = app.get_parent() ? "Global options" : "Options";
    const auto in = [&](CLI::Option* option) { option->group(group); };
    if (which & Adapter)
        in(app.add_option("--adapter", o.adapter, "auto (the window's choice), sim, or serial:PORT")
               ->capture_default_str());
    if (which & Adapter)
        in(app.add_option_function<std::string>(
                  "--baud", [&o](const std::string& text) { o.baud = BaudRate(text); },
                  std::string("the serial adapter's rate: ") + BaudRates +
                      " (default: the settings' Serial Baud Rate, else 115200); 9600 when the line does not carry it")
               ->type_name("RATE"));
    if (which & Device)
        in(app.add_option(
            "--device", o.device,
            "the chip's ROM ID, addressed with Match ROM without a search; without it exactly one chip must "
            "be on the bus"));
    if (which & Format)
        in(app.add_option("--format", o.format,
                          "image format: epr, bin, hex or json (default: from the file name; needed with -)"));
    if (which & Json)
        in(app.add_flag("--json", o.json,
                        "machine-readable output on standard output, where an error is {\"error\": message, "
                        "\"exit_code\": code}"));
    if (which & Yes)
        in(app.add_flag("--yes", o.yes, "program without asking (a terminal user is asked first)"));
    if (which & Quiet)
        in(app.add_flag("--quiet", o.quiet, "no notes and no progress bar; errors only"));
    if (which & Db)
        in(app.add_option("--db", o.db,
                          "production log: sqlite:PATH or postgresql://user@host:port/db (default: an SQLite file in "
                          "the user's data folder)"));
    if (which & Station)
        in(app.add_option("--station", o.station,
                          "station name in the production log, without control characters (default: the host "
                          "name)"));
    if (which & Bench)
        in(app.add_option("--bench", o.bench, "the simulated bench file (default: the window's)"));
    if (which & Trace)
        in(app.add_option("--trace", o.trace,
                          "write the run's bus steps to this VCD file for a logic-analyser program (sigrok, "
                          "PulseView, GTKWave), drawn with the bus's regular-speed timing; also when the command "
                          "fails. A run of more than 100,000 steps keeps the newest"));
    if (which & Verbose)
        in(app.add_flag("--verbose", o.verbose,
                        "print each bus step on standard error as it is taken: milliseconds since the run began, "
                        "the step and what it means"));
}

// Runs a command's member of the programmer when the command line names it.
// Runs a command's member of the programmer when the command line names it; the command takes
// the global options in globals.
class CommandBinder {
public:
    CommandBinder(Programmer& programmer, Options& options, int& code)
        : m_programmer(programmer), m_options(options), m_code(code) {}

    void operator()(CLI::App* command, int (Programmer::*run)(), unsigned globals) const {
        AddGlobalOptions(*command, m_options, globals);
        command->callback([&programmer = m_programmer, &code = m_code, run] { code = (programmer.*run)(); });
    }

private:
    Programmer& m_programmer;
    Options& m_options;
    int& m_code;
};

const char ImageArgument[] = "the image file (- for standard input, with --format)";

void AddReadingCommands(CLI::App& app, Options& o, const CommandBinder& on) {
    on(app.add_subcommand("adapters", "list the adapters in the order they would be picked, the chosen one first"),
       &Programmer::adapters, OnTheBus);
    on(app.add_subcommand("search", "list the ROM IDs on the bus, one per line"), &Programmer::search, OnTheBus);
    auto* read = app.add_subcommand("read", "read the data memory and the status bytes, to standard output or a file");
    read->add_option("-o,--output", o.output,
                     "the image file to write (- for standard output, with --format); a terminal user is asked "
                     "before a file is replaced");
    on(read, &Programmer::read, OnAChip | Format | Yes);
    read->get_option("--yes")->description("replace the output file without asking (a terminal user is asked first)");
    auto* verify =
        app.add_subcommand("verify", "compare the chip with an image; exit 1 and list every differing address");
    verify->add_option("FILE", o.file, ImageArgument)->required();
    on(verify, &Programmer::verify, OnAChip | Format);
    on(app.add_subcommand("blank", "exit 0 when every data byte and status bytes 00-04 are FF"), &Programmer::blank,
       OnAChip);
    auto* check =
        app.add_subcommand("check", "whether the image can be programmed over what the chip holds; lists every "
                                    "conflict");
    check->add_option("FILE", o.file, ImageArgument)->required();
    on(check, &Programmer::check, OnAChip | Format);
}

// --dry-run on a command that programs.
void AddDryRun(CLI::App& command, Options& o) {
    command.add_flag("--dry-run", o.dryRun,
                     "check what the command would program and program nothing: no question, no production log "
                     "record; exit 0 when it could be programmed, 1 on a conflict");
}

void AddProgrammingCommands(CLI::App& app, Options& o, const CommandBinder& on) {
    auto* write =
        app.add_subcommand("write", "program the groups that change, verify each, then verify the whole image");
    write->add_option("FILE", o.file, ImageArgument)->required();
    AddDryRun(*write, o);
    on(write, &Programmer::write, Logged | Format);
    auto* protect = app.add_subcommand("protect", "write-protect pages (status byte 00), verified");
    protect->add_option("PAGE", o.pages, "pages 0 to 3")->required();
    AddDryRun(*protect, o);
    on(protect, &Programmer::protect, Logged);
    auto* redirect = app.add_subcommand("redirect", "program the redirection byte of a page (status 01-04), verified");
    redirect->add_option("PAGE", o.page, "page 0 to 3")->required();
    redirect->add_option("TO", o.redirectTo, "the redirection byte, two hex digits")->required();
    AddDryRun(*redirect, o);
    on(redirect, &Programmer::redirect, Logged);
    auto* id =
        app.add_subcommand("id", "program the ID ROM of the one chip on the bus: family code, serial number, CRC, "
                                 "verified");
    id->add_option("--family", o.family, "family code, two hex digits")->required();
    auto* serialOption = id->add_option("--serial", o.serial, "serial number, decimal or 0x hex (48 bits)");
    auto* nextOption = id->add_flag("--next", o.next, "the next serial number of the family from the production log");
    serialOption->excludes(nextOption);
    id->add_flag("--inhibit", o.inhibit, "then inhibit further ID ROM writes");
    AddDryRun(*id, o);
    // No --device: Write ID ROM reaches every chip on the bus.
    on(id, &Programmer::id, Logged & ~Device);
}

void AddLogCommand(CLI::App& app, Options& o, const CommandBinder& on) {
    auto* log = app.add_subcommand("log", "show the production log, oldest first");
    log->add_option("--since", o.since,
                    "from this local date on (today, yesterday or 2026-12-13: from its midnight here), or from this "
                    "UTC time on (2026-12-13T08:00:00Z)");
    log->add_option("--rom", o.rom, "one chip's ROM ID");
    log->add_option("--serial", o.logSerial, "one serial number, decimal or 0x hex");
    log->add_option("--result", o.result, ResultChoices());
    log->add_flag("--wide", o.wide,
                  "every column whole, as scripts read them: the whole SHA-256 and the whole reason (without it, "
                  "text fits a terminal: 12 digits of the SHA-256, the reason cut)");
    on(log, &Programmer::log, Json | Quiet | Db);
}

// The edits that turn a into b: a letter added, taken away or changed, or two neighbours swapped;
// letter case makes no difference.
int EditDistance(const QString& a, const QString& b) {
    const QString x = a.toLower();
    const QString y = b.toLower();
    const qsizetype n = x.size();
    const qsizetype m = y.size();
    std::vector<std::vector<int>> d(std::size_t(n + 1), std::vector<int>(std::size_t(m + 1)));
    for (qsizetype i = 0; i <= n; ++i)
        d[std::size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][std::size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const std::size_t u = std::size_t(i);
            const std::size_t v = std::size_t(j);
            const int changed = x[i - 1] == y[j - 1] ? 0 : 1;
            d[u][v] = std::min({d[u - 1][v] + 1, d[u][v - 1] + 1, d[u - 1][v - 1] + changed});
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                d[u][v] = std::min(d[u][v], d[u - 2][v - 2] + 1);
        }
    }
    return d[std::size_t(n)][std::size_t(m)];
}

// The name a mistyped word most likely meant: the one fewest edits away (one for a word of up to
// four letters, two for a longer one), or one the word begins; nothing when none is near.
std::optional<QString> Nearest(const QString& word, const QStringList& names) {
    const int near = word.size() <= 4 ? 1 : 2;
    std::optional<QString> nearest;
    int best = std::numeric_limits<int>::max();
    for (const QString& name : names) {
        const int edits = EditDistance(word, name);
        const bool begins = word.size() >= 2 && name.startsWith(word, Qt::CaseInsensitive);
        if ((edits <= near || begins) && edits < best) {
            best = edits;
            nearest = name;
        }
    }
    return nearest;
}

// "unknown command 'wrte'; did you mean 'write'?", when no command was named but a word was given
// in its place; with no command near it, the commands are listed.
std::optional<QString> UnknownCommand(const CLI::App& app) {
    if (!app.get_subcommands().empty())
        return std::nullopt;
    for (const std::string& word : app.remaining()) {
        if (word.empty() || word.front() == '-')
            continue;
        QStringList names;
        for (const CLI::App* command : app.get_subcommands({}))
            names << QString::fromStdString(command->get_name());
        const QString given = QString::fromLocal8Bit(word);
        if (const auto meant = Nearest(given, names))
            return QStringLiteral("unknown command '%1'; did you mean '%2'?").arg(given, *meant);
        return QStringLiteral("unknown command '%1' (the commands: %2)").arg(given, names.join(QStringLiteral(", ")));
    }
    return std::nullopt;
}

// "unknown option --out; did you mean --output?": the first word of the command line that looks
// like an option and that no option took, with the nearest option the command takes (its own and
// the global options it takes; the program's own before any command).
std::optional<QString> UnknownOption(const CLI::App& app, int argc, char** argv) {
    const std::vector<std::string> left = app.remaining(true);
    const auto unknown = [&left](const std::string& word) {
        // "-" is a file name (the standard streams), "-5" a number.
        return word.size() > 1 && word.front() == '-' && word.find_first_not_of('-') != std::string::npos &&
               !std::isdigit(static_cast<unsigned char>(word[word.find_first_not_of('-')])) &&
               std::find(left.begin(), left.end(), word) != left.end();
    };
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--")
            return std::nullopt;
        if (!unknown(word))
            continue;
        // "--out=x.hex": the option is the part before the value.
        const QString given = QString::fromLocal8Bit(word.substr(0, word.find('=')));
        const QString message = QStringLiteral("unknown option %1").arg(given);
        if (!given.startsWith(QLatin1String("--")))
            return message; // a one-letter option is a letter away from every other
        const std::vector<CLI::App*> commands = app.get_subcommands();
        const CLI::App& command = commands.empty() ? app : *commands.front();
        QStringList names;
        for (const CLI::Option* option : command.get_options())
            for (const std::string& name : option->get_lnames())
                names << QString::fromStdString(name);
        if (const auto meant = Nearest(given.mid(2), names))
            return message + QStringLiteral("; did you mean --%1?").arg(*meant);
        return message;
    }
    return std::nullopt;
}

// Parses the command line, which runs the command; nothing when it did, else the exit code of
// the help, the version or a command line that could not be parsed.
std::optional<int> Parse(CLI::App& app, int argc, char** argv, ProgOutput& out) {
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
        // A mistyped word is the cause of whatever else went wrong (a value missing, a word left
        // over): it is named first.
        std::optional<QString> why = UnknownCommand(app);
        if (!why)
            why = UnknownOption(app, argc, argv);
        out.error(QStringLiteral("%1 (kv5510-prog --help shows the commands and options)")
                      .arg(WithoutPasswords(why.value_or(QString::fromLocal8Bit(e.what())))));
        return ExitUsage;
    }
    return std::nullopt;
}

// Whether --json is on the command line, read before the parse: a command line that cannot be
// parsed still gets its error as JSON.
bool AsksForJson(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--json") == 0)
            return true;
    }
    return false;
}

// With --json, a run that failed and gave no result gives one JSON object on standard output:
// the message (every error, in order) and the exit code.
void PrintJsonError(ProgOutput& out, int code) {
    const QJsonObject error{{QStringLiteral("error"), out.errors().join(QStringLiteral("; "))},
                            {QStringLiteral("exit_code"), code}};
    out.resultBytes(QJsonDocument(error).toJson(QJsonDocument::Compact) + '\n');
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
    AddGlobalOptions(app, o, Every);
    app.get_option("--yes")->description(
        "answer yes without asking (a terminal user is asked before a chip is programmed and before read replaces a "
        "file)");

    Programmer p(o);
    int code = ExitDone;
    const CommandBinder on(p, o, code);
    AddReadingCommands(app, o, on);
    AddProgrammingCommands(app, o, on);
    AddLogCommand(app, o, on);

    // The global options are read before any command runs.
    app.parse_complete_callback([&] { p.out.setQuiet(o.quiet); });
    const bool json = AsksForJson(argc, argv);
    if (const std::optional<int> ended = Parse(app, argc, argv, p.out)) {
        if (json && *ended != ExitDone)
            PrintJsonError(p.out, *ended);
        return *ended;
    }
    code = p.endRun(code);
    if (json && code != ExitDone && !p.out.resultWritten())
        PrintJsonError(p.out, code);
    if (!p.out.resultFailure().isEmpty()) {
        p.out.error(QStringLiteral("standard output: %1: the result did not all arrive").arg(p.out.resultFailure()));
        if (code == ExitDone)
            return ExitFileError;
    }
    return code;
}

} // namespace kv::cli
