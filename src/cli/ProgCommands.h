#pragma once

#include "ChipImage.h"
#include "ChipOperations.h"
#include "ChipSession.h"
#include "ExitCodes.h"
#include "ProductionLog.h"
#include "ProgOptions.h"
#include "ProgOutput.h"
#include "ProgRecord.h"
#include "ProgResults.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kv::cli {

// How a command uses the chip it opens: it reads it; it programs it (the text bound for the
// production log checked and the log opened first); or it is a dry run of programming (the text
// checked as for programming, no log opened).
enum class Access { Read, Program, DryRun };

// The programmer's commands, one member each, over the options the command line filled in. Each
// gives its exit code (ExitCodes.h). Everything the command line can get wrong is checked before
// the adapter is opened, so a usage or file error sends nothing to a chip.
class Programmer {
public:
    explicit Programmer(const Options& options) : m_o(options) {}

    ProgOutput out;

    // Reading (ProgCommands.cpp).
    int adapters();
    int search();
    int read();
    int verify();
    int blank();
    int check();
    int log();
    // Programming, each recorded in the production log (ProgProgramming.cpp).
    int write();
    int protect();
    int redirect();
    int id();

    // The end of the run, whatever the command's exit code: the --trace file written. A trace that
    // cannot be written turns a success into ExitFileError.
    int endRun(int code);

private:
    int fail(const Failure& failure);

    // Set-up shared by the chip commands.
    std::optional<AdapterChoice> adapterChoice(Failure* failure);
    // --format, else the format the suffix of the file name (an output's when output) tells.
    std::optional<ImageFormat> imageFormat(const std::string& file, bool output, Failure* failure);
    // The image FILE names and, when sha256 is given, the SHA-256 of the same bytes.
    Failure loadImage(ChipImage* image, QByteArray* sha256);
    // A usage error when a text that goes into the production log holds a control character.
    Failure loggedTextFailure() const;
    // The chosen chip; programming (also a dry run) refuses such texts first, and opens the
    // production log unless it is a dry run.
    Failure openChip(Access access);
    Failure readChip(ChipImage* image, const QString& what);
    // The image of the file, then the chosen chip as it reads now.
    Failure imageAndChip(ChipImage* image, ChipImage* chip, const QString& what);
    // A session on the window's settings and the bench --bench names (else the window's).
    std::unique_ptr<ChipSession> newSession() const;
    // Makes the run's session, its steps printed as they come with --verbose.
    void openSession();
    // Prints the steps not printed yet, up to (not with) the one counted end since the recorder began.
    void printStepsBefore(std::uint64_t end);
    void printStep(const BusStep& step);
    Progress bar(const QString& what);
    ResultPrinter print() { return ResultPrinter(out, m_o.json); }

    // The end of a programming command: the record appended, the outcome reported.
    int finish(const Failure& outcome, const PendingRecord& pending, const QString& done);
    // The end of a programming command whose first read of the chip failed: as finish, but with no
    // record when the chip was not there at all.
    int unread(const Failure& failure, const PendingRecord& pending);
    // The started record, before the first pulse; a failure means nothing may be programmed.
    Failure startRecord(PendingRecord& pending);
    // After programming on the simulated bench: a bench file that did not take the change.
    Failure adapterFailure();
    bool confirmProgramming(int bytes);
    // The chip or dry run access of a programming command, as --dry-run says.
    Access programming() const { return m_o.dryRun ? Access::DryRun : Access::Program; }
    // The end of a dry run that could program: "dry run: would; nothing was programmed" as its
    // result, and exit 0.
    int dryRunDone(const QString& would);
    // The end of a dry run that would be refused: the refusal, said to be a dry run's.
    int dryRunRefused(const Failure& refusal);
    // id's family and serial number options.
    Failure idOptions(std::uint8_t* family, std::optional<std::uint64_t>* serial);
    // The serial number id programs, the log's before anything is programmed: the next one
    // (--next) or the one asked for; a number already taken is refused (ExitDiffers).
    Failure takeSerial(std::uint8_t family, std::optional<std::uint64_t>* serial);
    // The same for a dry run, with nothing stored: the number the log would hand out now.
    Failure peekSerial(std::uint8_t family, std::optional<std::uint64_t>* serial);

    const Options& m_o;
    std::unique_ptr<ChipSession> m_session;
    std::uint64_t m_printedSteps = 0; // --verbose: the steps printed so far, counted as the recorder counts
    std::unique_ptr<ProductionLog> m_log;
    std::unique_ptr<ChipOperations> m_chip;
    RomId m_romId{};
};

} // namespace kv::cli
