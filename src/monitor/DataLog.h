#pragma once

#include "MonitorState.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace kv {

// The data log file: a header block when the log starts, then one tab-separated line per
// sample, in the single-byte code page, lines ended by CR LF. Each sample is appended with one
// write and the file closed again at once, so a program that ends abruptly leaves everything
// logged so far; a line a kill cut is cut off by the next append (AppendRecord).
class DataLog {
public:
    // The register choices in their fixed order, as named in the options and the settings file.
    static constexpr int RegisterChoices = 8;
    static const QString& RegisterName(int index);
    // Line 1 is the product name, its version, a tab and this title.
    static const QString& ProductName();
    static const QString& LogTitle();

    // The text t followed by spaces and cut to exactly n characters.
    static QString Pad(const QString& text, int n);
    // The system's time format with seconds, without a time zone: "10:12:57 PM".
    static QString TimeOfDay(const QTime& time);
    // The system's general date: short date and the time of day.
    static QString GeneralDate(const QDateTime& moment);

    // Lines 1 to 6.
    static QByteArray HeaderText(const QDateTime& now, const QString& romIdText, const QString& loggedRegisters);
    // One sample line; loggedRegisters chooses the values, in the fixed order.
    static QByteArray SampleLine(qint32 sampleNumber, const QString& timeOfDay, qint64 elapsedSeconds,
                                 const MonitorRegisters& registers, const QString& loggedRegisters);

    bool isOpen() const { return !m_path.isEmpty(); }
    const QString& path() const { return m_path; }

    // Replaces the file with the header, whole (WriteFileDurably). On failure the log stays
    // closed, an earlier file is left as it was and *error holds the system's text.
    bool start(const QString& path, const QByteArray& header, QString* error);
    // Appends one whole line (AppendRecord); on failure the file ends with the lines before it
    // and *error holds the system's text.
    bool append(const QByteArray& line, QString* error);
    void close() { m_path.clear(); }

private:
    QString m_path;
};

} // namespace kv
