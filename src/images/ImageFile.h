#pragma once

#include <QString>
#include <QStringList>

namespace kv {

// The flash and RAM files: profile files with section "Device" (Name=kv5520) and one key per
// address, the address in upper-case hex without leading zeros, holding the text of that
// address's grid cell exactly as the cell holds it (an empty cell gives an empty value). The
// flash file's section is "Flash Data" (0 .. DF), the RAM file's "Ram Data" (E0 .. FF).
class ImageFile {
public:
    struct Format {
        QString section;
        int firstAddress = 0;
        int count = 0;
    };
    static const Format& Flash();
    static const Format& Ram();

    static QString Key(int address);

    // The values for the format's addresses in order, as read with the settings-file rules (60
    // characters, cut at ";" and trimmed; a missing key is empty). The "Device" section is not
    // looked at. False when the file cannot be read; *error says why.
    static bool Read(const QString& path, const Format& format, QStringList* values, QString* error);

    // Writes Name and the cell texts (one per address of the format, in order) into the file in
    // one piece: keys of these two sections are replaced and every other section and line of an
    // existing file stays. On failure the old file is left as it was.
    static bool Write(const QString& path, const Format& format, const QStringList& cells, QString* error);
};

} // namespace kv
