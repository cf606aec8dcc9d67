#include "EpromDataFile.h"

#include "ProfileDocument.h"
#include "SettingsFile.h"

#include <QFileInfo>

namespace kv {

const EpromDataFile::Format& EpromDataFile::Epr() {
    static const Format f{QStringLiteral("EPROM Data"), true, QStringLiteral("Data Files (*.epr);;All Files (*.*)"),
                          QStringLiteral("epr")};
    return f;
}

const EpromDataFile::Format& EpromDataFile::Text() {
    static const Format f{QStringLiteral("Eprom Data"), false, QStringLiteral("Data Files (*.txt);;All Files (*.*)"),
                          QStringLiteral("txt")};
    return f;
}

QString EpromDataFile::Key(int address) {
    return QString::number(address, 16).toUpper();
}

bool EpromDataFile::Read(const QString& path, const Format& format, int lastAddress, QStringList* values,
                         QString* error) {
    ProfileDocument doc;
    ProfileDocument::LoadError why = ProfileDocument::LoadError::None;
    if (!doc.load(path, ProfileDocument::DefaultSizeLimit, &why)) {
        *error = ProfileDocument::loadErrorText(path, why);
        return false;
    }
    values->clear();
    for (int a = 0; a <= lastAddress; ++a)
        *values << IniValue(doc, format.section, Key(a));
    return true;
}

bool EpromDataFile::Write(const QString& path, const Format& format, const QStringList& cells, bool fourPageMemory,
                          QString* error) {
    ProfileDocument doc;
    if (!doc.load(path)) {
        *error =
            QStringLiteral("The file %1 cannot be read, so it is not overwritten.").arg(QFileInfo(path).fileName());
        return false;
    }
    doc.setValue(QStringLiteral("Device"), QStringLiteral("Name"), QStringLiteral("DK5510"));
    for (int a = 0; a < Addresses; ++a) {
        const bool outside = format.followsMemorySize && !fourPageMemory && a >= HalfMemory;
        doc.setValue(format.section, Key(a), outside ? QStringLiteral("FF") : cells.value(a));
    }
    QString reason;
    if (!doc.save(path, &reason)) {
        *error = QStringLiteral("The file %1 cannot be written: %2.").arg(QFileInfo(path).fileName(), reason);
        return false;
    }
    return true;
}

} // namespace kv
