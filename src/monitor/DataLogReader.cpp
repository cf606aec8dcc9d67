/*
 * Reads a data log back into samples, checking the layout DataLog writes: a header block with the
 * title, start date, ROM ID, blank lines and column titles, then tab-separated sample lines.
 * readFile loads the bytes up to a size limit and hands them to read. read resets the reader,
 * checks the header, which fixes which registers are logged and how many fields each line holds,
 * then parses every following line. readSample is also called on its own for lines of a log being
 * followed. A line that does not parse is counted as skipped rather than failing the read.
 */
#include "DataLogReader.h"

#include "DurableFile.h"

#include <limits>

namespace kv {

namespace {

// Strips one LF and then one CR, so CR LF, a bare LF and a bare trailing CR all go.
QByteArray withoutLineEnd(QByteArray line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The index follows RegisterName's order. Any index above 6 is written to TEMP by the default
// case.
bool setRegister(MonitorRegisters& r, int index, qint64 value) {
    // MODE/WOE and CLR are 16-bit fields; the counters and TEMP 32-bit.
    const bool narrow = index == 5 || index == 6;
    const qint64 low = narrow ? std::numeric_limits<qint16>::min() : std::numeric_limits<qint32>::min();
    const qint64 high = narrow ? std::numeric_limits<qint16>::max() : std::numeric_limits<qint32>::max();
    // Out-of-range values reject the sample instead of wrapping. For example, 40000 is refused for
    // CLR.
    if (value < low || value > high)
        return false;
    switch (index) {
    case 0:
        r.DCR = static_cast<qint32>(value);
        break;
    case 1:
        r.CCR = static_cast<qint32>(value);
        break;
    case 2:
        r.SCR = static_cast<qint32>(value);
        break;
    case 3:
        r.DTC = static_cast<qint32>(value);
        break;
    case 4:
        r.CTC = static_cast<qint32>(value);
        break;
    case 5:
        r.ModeWoe = static_cast<qint16>(value);
        break;
    case 6:
        r.CLR = static_cast<qint16>(value);
        break;
    default:
        r.TEMP = static_cast<qint32>(value);
        break;
    }
    return true;
}

// A padded number field: digits with an optional minus sign, then the padding.
bool number(const QByteArray& field, qint64* value) {
    // trimmed removes the padding. A leading plus is refused even though toLongLong would accept
    // it, and toLongLong itself rejects text such as "12a".
    const QByteArray digits = field.trimmed();
    if (digits.isEmpty() || digits.front() == '+')
        return false;
    bool ok = false;
    *value = digits.toLongLong(&ok, 10);
    return ok;
}

bool isTitle(const QByteArray& line) {
    // Latin-1 matches the single-byte code page the log is written in.
    const QString title = QString::fromLatin1(line);
    return title.startsWith(DataLog::ProductName() + QStringLiteral(" Version: ")) &&
           title.endsWith(QLatin1Char('\t') + DataLog::LogTitle());
}

const QString NotALog =
    QStringLiteral("It is not a data log of this program: its first line is not a data log's title.");
const QString HeaderCut = QStringLiteral("The file ends inside its header block.");

} // namespace

bool DataLogReader::readFile(const QString& path, QString* error) {
    QByteArray bytes;
    QString reason;
    // For Missing and Unreadable, the reason ReadFileLimited gave is passed on as it is.
    switch (ReadFileLimited(path, MaxFileBytes, &bytes, &reason)) {
    case LimitedRead::Read:
        return read(bytes, error);
    case LimitedRead::TooLarge:
        // Integer division gives the limit in whole MiB.
        reason = QStringLiteral("The file is larger than %1 MiB, more than a data log holds.")
                     .arg(MaxFileBytes / (qint64{1024} * 1024));
        break;
    case LimitedRead::Missing:
    case LimitedRead::Unreadable:
        break;
    }
    if (error)
        *error = reason;
    return false;
}

// The reader is reset first, so nothing from an earlier file survives into this one.
bool DataLogReader::read(const QByteArray& bytes, QString* error) {
    *this = DataLogReader();
    // "a\r\nb\r\n" splits into "a\r", "b\r" and an empty piece, which is the one removed below.
    QList<QByteArray> lines = bytes.split('\n');
    // The piece after the last line feed: empty for a whole file, else a line cut short.
    const bool cutShort = !lines.back().isEmpty();
    lines.removeLast();
    // A readable title on the first line means a log cut inside its header; anything else is
    // treated as not a log.
    if (lines.size() < HeaderLines) {
        if (error)
            *error = !lines.isEmpty() && isTitle(withoutLineEnd(lines[0])) ? HeaderCut : NotALog;
        return false;
    }
    for (QByteArray& line : lines)
        line = withoutLineEnd(line);
    if (!readHeader(lines.mid(0, HeaderLines), error))
        return false;
    // A bad sample line does not fail the read; readSample counts it.
    for (qsizetype i = HeaderLines; i < lines.size(); ++i)
        readSample(lines[i]);
    // A partial last line, for example one cut by a kill, is not parsed but counts as one skipped
    // line.
    if (cutShort)
        ++m_skipped;
    return true;
}

bool DataLogReader::readHeader(const QList<QByteArray>& lines, QString* error) {
    auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (lines.size() != HeaderLines)
        return refuse(HeaderCut);
    if (!isTitle(lines[0]))
        return refuse(NotALog);
    const QString romLine = QString::fromLatin1(lines[2]);
    // The fourth and sixth header lines must be empty.
    if (!romLine.startsWith(QStringLiteral("ROM ID: ")) || !lines[3].isEmpty() || !lines[5].isEmpty())
        return refuse(QStringLiteral("Its header block is not a data log's."));

    const QList<QByteArray> titles = lines[4].split('\t');
    // The fixed columns, then each register's title followed by a tab: the last field is empty.
    if (titles.size() < 4 || titles[0].trimmed() != "Sample" || titles[1].trimmed() != "Stamp" ||
        titles[2].trimmed() != "Elapsed(s)" || !titles.back().isEmpty())
        return refuse(QStringLiteral("Its column titles are not a data log's."));
    std::array<bool, DataLog::RegisterChoices> logged{};
    // next only moves forward, so titles that are repeated or out of order fail. After the
    // register at index 2 matches, next is 3, so a later title for the register at index 1
    // searches to the end and is refused.
    int next = 0; // the registers come in their fixed order, each once
    for (qsizetype i = 3; i + 1 < titles.size(); ++i) {
        const QString name = QString::fromLatin1(titles[i].trimmed());
        while (next < DataLog::RegisterChoices && DataLog::RegisterName(next) != name)
            ++next;
        if (next == DataLog::RegisterChoices)
            return refuse(QStringLiteral("The column title \"%1\" is not a register of the log.").arg(name));
        logged[next++] = true;
    }
    m_logged = logged;
    // Titles Sample, Stamp, Elapsed(s), CCR, TEMP and a trailing empty field make 6 fields, so
    // there are 2 register columns.
    m_columns = static_cast<int>(titles.size() - 4);
    m_started = QString::fromLatin1(lines[1]).trimmed();
    // mid(8) skips the "ROM ID: " prefix checked above.
    m_romId = romLine.mid(8).trimmed();
    return true;
}

bool DataLogReader::readSample(QByteArray line) {
    line = withoutLineEnd(line);
    const QList<QByteArray> fields = line.split('\t');
    // With no register the line ends in the tab after the elapsed seconds.
    const qsizetype expected = 3 + (m_columns == 0 ? 1 : m_columns);
    DataLogSample sample;
    qint64 value = 0;
    bool ok = fields.size() == expected && (m_columns != 0 || fields.back().isEmpty());
    // Sample numbers must lie between 0 and the largest qint32.
    ok = ok && number(fields[0], &value) && value >= 0 && value <= std::numeric_limits<qint32>::max();
    // Assigned even when a check failed; such a sample is dropped below.
    sample.number = static_cast<qint32>(value);
    ok = ok && number(fields[2], &sample.elapsedSeconds);
    int column = 3;
    // column moves in step with the logged flags, which follow the header's column order.
    for (int r = 0; ok && r < DataLog::RegisterChoices; ++r)
        if (m_logged[r])
            ok = number(fields[column++], &value) && setRegister(sample.registers, r, value);
    if (!ok) {
        ++m_skipped;
        return false;
    }
    // The time of day is kept as text and is not parsed.
    sample.timeOfDay = QString::fromLatin1(fields[1]).trimmed();
    m_samples.append(sample);
    return true;
}

} // namespace kv
