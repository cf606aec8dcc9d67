#pragma once

#include "DataLog.h"
#include "MonitorState.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

namespace kv {

// One sample line of a data log, read back.
struct DataLogSample {
    qint32 number = 0;
    QString timeOfDay;
    qint64 elapsedSeconds = 0;
    MonitorRegisters registers; // the logged registers; the others stay 0
};

// Reads back the data logs this program writes (DataLog): the header block, whose column titles
// say which registers the lines hold, then the sample lines. A line that does not parse is
// skipped and counted, so a log damaged in one place still shows the rest; a file's last line
// without its line end was cut short by a kill or a full disk and is always skipped, since what
// is left of its last value would read as a wrong number.
class DataLogReader {
public:
    // The largest log file read; a sample line is under 100 bytes, so this is months of samples.
    static constexpr qint64 MaxFileBytes = qint64{64} * 1024 * 1024;
    static constexpr int HeaderLines = 6;

    // A whole log file's bytes. False, with the reason in *error, when the header block is not
    // one this program writes; the sample lines never make it fail.
    bool read(const QByteArray& bytes, QString* error);
    // The same from a file, with the system's reason when it cannot be read.
    bool readFile(const QString& path, QString* error);

    // The header block alone, its six lines without their line ends.
    bool readHeader(const QList<QByteArray>& lines, QString* error);
    // One whole sample line, with or without its line end. False, and counted as skipped, when it
    // does not parse: a field that is not a number, or not one value for each column title.
    bool readSample(QByteArray line);

    // The register choices (DataLog::RegisterName order) the column titles name.
    const std::array<bool, DataLog::RegisterChoices>& logged() const { return m_logged; }
    const QString& romId() const { return m_romId; }
    const QString& started() const { return m_started; }
    const QList<DataLogSample>& samples() const { return m_samples; }
    int skippedLines() const { return m_skipped; }

private:
    std::array<bool, DataLog::RegisterChoices> m_logged{};
    int m_columns = 0;
    QString m_romId;
    QString m_started;
    QList<DataLogSample> m_samples;
    int m_skipped = 0;
};

} // namespace kv
