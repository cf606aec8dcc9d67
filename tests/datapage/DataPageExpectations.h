#pragma once

// What the DATA page's tests expect: its messages, and helpers that read a bus trace or a grid.
#include "DataPageBench.h"
#include "HexText.h"

#include <QColor>
#include <QStringList>
#include <QTableWidget>

#include <vector>

namespace datapage {

inline const QString NoPresence = QStringLiteral("No presence pulse detected. Check IC.");
inline const QString WriteCommandCrc = QStringLiteral(
    "CRC mismatch of Write Memory Command, low byte and high byte address. Programming canceled, try again.");
inline const QString WriteDataCrc =
    QStringLiteral("CRC mismatch of 8 bytes of data. Programming canceled up to last successful write, try again.");
inline const QString ReadStatusCrc = QStringLiteral("Read STATUS ERROR. CRC did not match.");
inline const QString WriteStatusCrc = QStringLiteral("Write STATUS Error. CRC did not match.");
inline const QString StatusNotProgrammed = QStringLiteral("Status byte not programmed correctly.");
inline QString notProgrammedAt(int address) {
    return QStringLiteral("Data not programmed correctly at address %1. Programming canceled up to last successful "
                          "write, try again.")
        .arg(kv::Hex2(address));
}
inline const QColor Yellow(255, 255, 0);

// The reads of one page of "Read": command CRC, 32 bytes, data CRC.
inline constexpr int ReadsPerPage = 34;
// The reads of a status read: command CRC, eight bytes, data CRC.
inline constexpr int StatusReads = 10;
// The reads of "Write": one after TestOrigin's PROFILE query, the chip's four pages and status
// bytes read before the first pulse, then per group two CRC answers and the eight bytes read back.
inline constexpr int ReadsBeforeFirstGroup = 1 + 4 * ReadsPerPage + StatusReads;
constexpr int commandCrcRead(int group) {
    return ReadsBeforeFirstGroup + 10 * group;
}
constexpr int dataCrcRead(int group) {
    return ReadsBeforeFirstGroup + 1 + 10 * group;
}

// The bus steps of TestOrigin and of CommInit in single-device mode.
inline const QStringList TestOrigin =
    lines({"reset", "reset", "wait 0.07", "write CC", "wait 0.07", "write 99", "read"});
inline const QStringList CommInit = lines({"reset", "wait 0.07", "write CC", "wait 0.07"});

inline int countOf(const QStringList& list, const char* line) {
    return int(list.count(QString::fromLatin1(line)));
}

// The commands with each Search ROM pass (reset, F0 and its bits: the check that one chip
// answers before Skip ROM programs) taken out; passes counts them.
inline QStringList withoutSearchPasses(const QStringList& commands, int* passes = nullptr) {
    QStringList out;
    int found = 0;
    for (int i = 0; i < commands.size(); ++i) {
        if (commands[i] == QLatin1String("reset") && i + 1 < commands.size() &&
            commands[i + 1] == QLatin1String("write F0")) {
            ++found;
            i += 2;
            while (i < commands.size() && commands[i].contains(QLatin1String(" bit")))
                ++i;
            --i;
            continue;
        }
        out << commands[i];
    }
    if (passes)
        *passes = found;
    return out;
}

// Where a run of lines starts in the commands, from a place on; -1 when it does not.
inline qsizetype indexOfLines(const QStringList& commands, const QStringList& run, qsizetype from = 0) {
    for (qsizetype i = from; i + run.size() <= commands.size(); ++i)
        if (commands.mid(i, run.size()) == run)
            return i;
    return -1;
}

// The addresses sent after each memory command, in order: {"wait 0.07", "write C3", "write 20"}
// gives 0x20. A command follows a settle wait, which tells it from a data byte of the same value.
inline std::vector<int> addressesAfter(const QStringList& commands, const char* command) {
    std::vector<int> out;
    for (int i = 1; i + 1 < commands.size(); ++i)
        if (commands[i] == QString::fromLatin1(command) && commands[i - 1].startsWith(QStringLiteral("wait")))
            out.push_back(commands[i + 1].mid(6).toInt(nullptr, 16));
    return out;
}

inline bool isYellow(const QTableWidgetItem* item) {
    return item->background().style() != Qt::NoBrush && item->background().color() == Yellow;
}

inline int yellowCells(const QTableWidget* grid) {
    int n = 0;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            n += isYellow(grid->item(r, c));
    return n;
}
} // namespace datapage
