#include "Prompt.h"

#include <QFileInfo>

namespace kv {

QString AskSaveFileName(Prompt& prompt, const FileDialogRequest& request) {
    for (;;) {
        const QString chosen = prompt.fileName(request);
        if (chosen.isNull())
            return QString();
        const QString path = chosen.trimmed();
        if (path.isEmpty() || !QFileInfo::exists(path))
            return path;
        const auto answer = prompt.message(QStringLiteral("File Exists, Overwrite?"), PromptIcon::Warning,
                                           PromptButtons::YesNoCancel, QStringLiteral("Overwrite File"));
        if (answer == PromptAnswer::Yes)
            return path;
        if (answer == PromptAnswer::Cancel)
            return QString();
    }
}

QString AskOpenFileName(Prompt& prompt, const FileDialogRequest& request) {
    const QString chosen = prompt.fileName(request);
    if (chosen.isNull())
        return QString();
    const QString path = chosen.trimmed();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        prompt.message(QStringLiteral("File Does Not Exist"));
        return QString();
    }
    return path;
}

} // namespace kv
