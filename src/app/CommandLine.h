// What the window program does with its command line: --help and --version print and end without
// a display; Qt's own options (-platform, -style, ...) go to the toolkit; anything else is refused.
#pragma once

#include <QString>
#include <QStringList>

namespace kv {

struct CommandLineAction {
    enum class Kind { OpenWindow, PrintHelp, PrintVersion, Refuse };
    Kind kind = Kind::OpenWindow;
    QString text;               // what to print: the help, the version, or why the line is refused
    bool platformNamed = false; // -platform NAME was given: the toolkit is told where to draw
};

// Reads the arguments before the toolkit starts (argv[0] first): --help or --version anywhere
// wins, as with most programs.
CommandLineAction ReadCommandLine(const QStringList& arguments);

// Refuses what is left once the toolkit has taken its own options out (argv[0] first).
CommandLineAction CheckRemainingArguments(const QStringList& arguments);

} // namespace kv
