#pragma once

#include <QString>
#include <QStringList>

namespace kv {

// The EPROM data file: a profile file with section "Device" (Name=DK5510) and one key per data
// address, the address in upper-case hex without leading zeros ("0" .. "7F"), holding the text
// of that address's grid cell. The hidden text variant names its section "Eprom Data" and keeps
// all 128 addresses whatever the memory size.
class EpromDataFile {
public:
    static constexpr int Addresses = 128;
    static constexpr int HalfMemory = 0x40; // first address outside the 512-bit part

    struct Format {
        QString section;
        bool followsMemorySize = true; // "XX" on open and "FF" on save beyond the 512-bit part
        QString dialogFilter;
        QString defaultSuffix;
    };
    static const Format& Epr();
    static const Format& Text();

    static QString Key(int address);

    // The values for addresses 0..lastAddress as read with the settings-file rules (60
    // characters, cut at ";" and trimmed; a missing key is empty). False when the file cannot be
    // read or gives an address twice (in any letter case, in any section of that name); *error
    // says why. *unused (when given) names what the file holds that the open passes over: other
    // sections, and keys of the data section that name no address.
    static bool Read(const QString& path, const Format& format, int lastAddress, QStringList* values, QString* error,
                     QStringList* unused = nullptr);

    // Writes Name and the 128 cell texts into the file in one piece: keys of these two sections
    // are replaced and every other section and line of an existing file stays. With the memory
    // size followed and a 512-bit part, addresses from 0x40 are written as "FF". On failure the
    // old file is left as it was.
    static bool Write(const QString& path, const Format& format, const QStringList& cells, bool fourPageMemory,
                      QString* error);
};

} // namespace kv
