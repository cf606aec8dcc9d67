#include "EpromDataFile.h"

#include "ProfileDocument.h"
#include "SettingsFile.h"

#include <QFileInfo>
#include <QHash>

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

namespace {

// The first address key the data section(s) give twice, in any letter case: the open would take
// one value and silently drop the other. "The file NAME gives address 1A twice, ...", or empty.
QString RepeatedAddress(const ProfileDocument& doc, const QString& section, const QString& path) {
    QHash<QString, int> firstLine; // folded key -> line
    for (int a = 0; a < EpromDataFile::Addresses; ++a)
        firstLine.insert(EpromDataFile::Key(a).toCaseFolded(), 0);
    for (const ProfileDocument::KeyAt& at : doc.keyLines(section)) {
        const auto known = firstLine.find(at.key.toCaseFolded());
        if (known == firstLine.end())
            continue;
        if (*known)
            return QStringLiteral("The file %1 gives address %2 twice, on lines %3 and %4.")
                .arg(QFileInfo(path).fileName(), at.key.toUpper())
                .arg(*known)
                .arg(at.line);
        *known = at.line;
    }
    return QString();
}

// What the open passes over: sections other than [Device] and the data section, and keys of the
// data section that name no address ("section [Status Date]", "key \"8O\" in section [EPROM Data]").
QStringList UnusedParts(const ProfileDocument& doc, const QString& section) {
    const auto same = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    QStringList unused;
    for (const ProfileDocument::KeyAt& at : doc.sectionLines())
        if (!same(at.key, QStringLiteral("Device")) && !same(at.key, section))
            unused << QStringLiteral("section [%1]").arg(at.key);
    for (const ProfileDocument::KeyAt& at : doc.keyLines(section)) {
        bool ok = false;
        const int address = at.key.toInt(&ok, 16);
        if (!ok || address < 0 || address >= EpromDataFile::Addresses || !same(at.key, EpromDataFile::Key(address)))
            unused << QStringLiteral("key \"%1\" in section [%2]").arg(at.key, section);
    }
    unused.removeDuplicates();
    return unused;
}

} // namespace

bool EpromDataFile::Read(const QString& path, const Format& format, int lastAddress, QStringList* values,
                         QString* error, QStringList* unused) {
    ProfileDocument doc;
    ProfileDocument::LoadError why = ProfileDocument::LoadError::None;
    if (!doc.load(path, ProfileDocument::DefaultSizeLimit, &why)) {
        *error = ProfileDocument::loadErrorText(path, why);
        return false;
    }
    if (const QString repeated = RepeatedAddress(doc, format.section, path); !repeated.isEmpty()) {
        *error = repeated;
        return false;
    }
    values->clear();
    for (int a = 0; a <= lastAddress; ++a)
        *values << IniValue(doc, format.section, Key(a));
    if (unused)
        *unused = UnusedParts(doc, format.section);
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
    // A later section of the same name that gave an address too would make the file one that
    // names the address twice, which no open takes.
    doc.removeShadowedKeys(format.section, [](const QString& key) {
        bool ok = false;
        const int address = key.trimmed().toInt(&ok, 16);
        return ok && address >= 0 && address < Addresses &&
               Key(address).compare(key.trimmed(), Qt::CaseInsensitive) == 0;
    });
    QString reason;
    if (!doc.save(path, &reason)) {
        *error = QStringLiteral("The file %1 cannot be written: %2.").arg(QFileInfo(path).fileName(), reason);
        return false;
    }
    return true;
}

} // namespace kv
