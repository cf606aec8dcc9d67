/*
 * Builds the file questions pages ask on top of Prompt: a save dialog that confirms before
 * replacing a file, an open dialog that insists on an existing file, and the filter rewrite used
 * for the desktop dialog. Both questions return the path untrimmed and tell a cancel (null) apart
 * from an empty name.
 */
#include "Prompt.h"

#include <QFileInfo>
#include <QStringList>

namespace kv {

QString AskSaveFileName(Prompt& prompt, const FileDialogRequest& request) {
    for (;;) {
        // Taken as given: a blank at either end is part of the name, and trimming it would reach
        // another file.
        QString path = prompt.fileName(request);
        // Only a null string counts as cancelled; an empty, non-null name is returned as it is.
        if (path.isNull())
            return QString();
        if (path.isEmpty() || !QFileInfo::exists(path))
            return path;
        const auto answer = prompt.message(QStringLiteral("File Exists, Overwrite?"), PromptIcon::Warning,
                                           PromptButtons::YesNoCancel, QStringLiteral("Overwrite File"));
        if (answer == PromptAnswer::Yes)
            return path;
        // No, and any other answer, loops back to the file dialog.
        if (answer == PromptAnswer::Cancel)
            return QString();
    }
}

QString AskOpenFileName(Prompt& prompt, const FileDialogRequest& request) {
    QString path = prompt.fileName(request); // as given, as above
    if (path.isNull())
        return QString();
    // isFile also turns away a directory.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        prompt.message(QStringLiteral("File Does Not Exist"));
        return QString();
    }
    return path;
}

// Example: "EPROM (*.epr);;All Files (*.*)" keeps its first entry and gives "All Files (*)"; an
// entry not ending in a parenthesised list is left as it is.
QString DesktopFileFilter(const QString& filter) {
    QStringList entries = filter.split(QStringLiteral(";;"));
    for (QString& entry : entries) {
        // The last '(' so a parenthesis in the label is not taken for the pattern list.
        const qsizetype open = entry.lastIndexOf(QLatin1Char('('));
        if (open < 0 || !entry.endsWith(QLatin1Char(')')))
            continue;
        QStringList patterns = entry.mid(open + 1, entry.size() - open - 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        // Patterns are joined with single spaces, so runs of blanks between them collapse.
        entry = entry.left(open + 1) + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

} // namespace kv
