#include "HelpFile.h"

#include <QDir>
#include <QFileInfo>

namespace kv {

QString HelpFilePath(const QString& programFolder) {
    const QDir folder(programFolder);
    const QString beside = folder.filePath(HelpFileName);
    // KV_DATA_FROM_BINDIR: the installed data folder relative to the installed program's folder
    // ("../share/kv5510"), set by the build from the install layout.
    const QString installed = QDir::cleanPath(folder.filePath(QStringLiteral(KV_DATA_FROM_BINDIR "/") + HelpFileName));
    for (const QString& path : {beside, installed})
        if (QFileInfo(path).isFile())
            return path;
    // Neither: name the place this copy of the program was installed to look in, if it is one.
    return QFileInfo(installed).dir().exists() ? installed : beside;
}

} // namespace kv
