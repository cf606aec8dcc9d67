#pragma once

#include <QString>

namespace kv::cli {

// The programmer's exit codes: a script tells every outcome apart by them alone.
enum ExitCode : int {
    ExitDone = 0,
    ExitDiffers = 1,   // verify, blank or check found a difference; a command refused on a conflict
    ExitUsage = 2,     // the command line is wrong: nothing was sent to a chip
    ExitNoChip = 3,    // no adapter, no chip (or not the one asked for) on the bus, or the adapter stopped
                       // answering: programming may have stopped part way, and the same command finishes it
    ExitBusError = 4,  // a CRC-8 answer or a presence pulse was wrong, again after the retries
    ExitNotTaken = 5,  // programming did not take: the chip answered and reads back something else
    ExitFileError = 6, // an image file, an output file or the production log failed
};

// How an operation ended when it did not end well: its exit code and the message for the user,
// which names the address, the chip and what to do.
struct Failure {
    int code = ExitDone;
    QString message;
    // Programming stopped part way (the adapter stopped answering, a signal) rather than failed:
    // the chip may hold part of the change and the same command finishes it.
    bool interrupted = false;
    // The chip asked for did not answer before anything was programmed: like a search that finds
    // none, it reached no chip, and the production log keeps no record of it.
    bool chipAbsent = false;

    static Failure none() { return {}; }
    explicit operator bool() const { return code != ExitDone; }
};

} // namespace kv::cli
