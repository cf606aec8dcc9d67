/*
 * Reads and writes grid images as profile files. Flash() and Ram() give each image's section,
 * first address and address count, Key turns an address into its key name, Read gathers one value
 * per address in order, and Write loads the existing file, replaces the Name key and the image's
 * keys, and saves it.
 */
#include "ImageFile.h"

#include "ProfileDocument.h"
#include "SettingsFile.h"

#include <QFileInfo>

namespace kv {

const ImageFile::Format& ImageFile::Flash() {
    // 224 addresses, 0x00 .. 0xDF.
    static const Format f{QStringLiteral("Flash Data"), 0x00, 224};
    return f;
}

const ImageFile::Format& ImageFile::Ram() {
    // 32 addresses, 0xE0 .. 0xFF, directly after the flash range.
    static const Format f{QStringLiteral("Ram Data"), 0xE0, 32};
    return f;
}

QString ImageFile::Key(int address) {
    // Base 16 without padding: 10 gives "A", 0xE0 gives "E0".
    return QString::number(address, 16).toUpper();
}

bool ImageFile::Read(const QString& path, const Format& format, QStringList* values, QString* error) {
    ProfileDocument doc;
    ProfileDocument::LoadError why = ProfileDocument::LoadError::None;
    if (!doc.load(path, ProfileDocument::DefaultSizeLimit, &why)) {
        *error = ProfileDocument::loadErrorText(path, why);
        return false;
    }
    values->clear();
    for (int i = 0; i < format.count; ++i)
        *values << IniValue(doc, format.section, Key(format.firstAddress + i));
    return true;
}

bool ImageFile::Write(const QString& path, const Format& format, const QStringList& cells, QString* error) {
    ProfileDocument doc;
    // Write stops here when the load fails, so save is never reached and the file on disk is not
    // replaced.
    if (!doc.load(path)) {
        *error =
            QStringLiteral("The file %1 cannot be read, so it is not overwritten.").arg(QFileInfo(path).fileName());
        return false;
    }
    doc.setValue(QStringLiteral("Device"), QStringLiteral("Name"), QStringLiteral("kv5520"));
    for (int i = 0; i < format.count; ++i)
        doc.setValue(format.section, Key(format.firstAddress + i), cells.value(i));
    QString reason;
    if (!doc.save(path, &reason)) {
        *error = QStringLiteral("The file %1 cannot be written: %2.").arg(QFileInfo(path).fileName(), reason);
        return false;
    }
    return true;
}

} // namespace kv
