/*
 * Reads the program's arguments in two steps. ReadCommandLine looks at each argument after the
 * program name for help, version and platform options. CheckRemainingArguments refuses the first
 * argument after the program name in the list it is given, whatever that argument is.
 */
#include "CommandLine.h"

#include "Version.h"

namespace kv {

namespace {

const char HelpText[] =
    "Usage: kv5510 [OPTION]\n"
    "The kv5510 Evaluation Software: finds the kv5510 chips on a single-wire bus and reads their ROM\n"
    "IDs, reads their data and status memory with CRC-8 checks, programs data bytes, protection and\n"
    "redirection bytes and ID ROMs, and keeps memory images in files. It opens the first serial bus\n"
    "adapter named in its settings that answers, else a simulated bench of chips, and names the one\n"
    "in use in its status bar.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and end\n"
    "  -v, --version  print the version and end\n"
    "\n"
    "The toolkit's own options, such as -platform NAME or -style NAME, are taken as Qt documents\n"
    "them. The program takes no other argument.\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when start-up failed, 2 for a command line it does\n"
    "not take or no display to open the window on.\n";

QString tryHelp(const QString& what) {
    return QStringLiteral("kv5510: %1\nTry 'kv5510 --help' for more information.\n").arg(what);
}

} // namespace

CommandLineAction ReadCommandLine(const QStringList& arguments) {
    CommandLineAction action;
    // Index 0 is the program's name and is skipped.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return {CommandLineAction::Kind::PrintHelp, QString::fromLatin1(HelpText)};
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            action.kind = CommandLineAction::Kind::PrintVersion;
            action.text = QStringLiteral("kv5510 %1\n").arg(QLatin1String(VersionText));
        }
        // Qt takes -platform NAME and --platform NAME.
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform"))
            action.platformNamed = true;
    }
    return action;
}

CommandLineAction CheckRemainingArguments(const QStringList& arguments) {
    if (arguments.size() <= 1)
        return {};
    const QString& first = arguments[1];
    // For example, "-x" gives "unknown option '-x'" and "foo" gives "unexpected argument 'foo'";
    // only the first extra argument is named.
    const QString what = first.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option '%1'").arg(first)
                                                            : QStringLiteral("unexpected argument '%1'").arg(first);
    return {CommandLineAction::Kind::Refuse, tryHelp(what)};
}

} // namespace kv
