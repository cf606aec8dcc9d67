#pragma once

namespace kv::cli {

// kv5510-prog: parses the command line, runs the command and gives the exit code (ExitCodes.h).
// Results go to standard output, messages and the progress bar to standard error.
int RunProgrammer(int argc, char** argv);

} // namespace kv::cli
