// Where the help file is: beside the program (the build folder, and where the window has always
// looked), else in the data folder an installation puts it in, found from the program's own
// folder so that any installation prefix works.
#pragma once

#include <QString>

namespace kv {

inline const QString HelpFileName = QStringLiteral("DK5510help.txt");

// The first of those places that holds the file. When none does, the one the message should name:
// the data folder of an installation, else the place beside the program.
QString HelpFilePath(const QString& programFolder);

} // namespace kv
