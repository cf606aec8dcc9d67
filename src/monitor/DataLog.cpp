/*
 * Builds and writes a tab-separated data log. HeaderText makes the title, date, ROM ID and
 * column-heading block. SampleLine makes one row of padded register values. start replaces the
 * file with the header, and append adds each line after it. A register's column appears when
 * loggedRegisters contains its name. Lines end in CR LF and are encoded as Latin-1.
 */
#include "DataLog.h"

#include "DurableFile.h"
#include "Version.h"

#include <QLocale>
#include <QRegularExpression>

#include <array>

namespace kv {

namespace {

const std::array<QString, DataLog::RegisterChoices> Names = {
    QStringLiteral("DCR"), QStringLiteral("CCR"),      QStringLiteral("SCR"), QStringLiteral("DTC"),
    QStringLiteral("CTC"), QStringLiteral("MODE/WOE"), QStringLiteral("CLR"), QStringLiteral("TEMP"),
};

const QString Product = QStringLiteral("kv5510");
const QString Title = QStringLiteral("Corvane kv5520 Battery Monitor");
const QByteArray Eol = QByteArrayLiteral("\r\n");

// Indexes follow the order of Names; any index from 7 up falls through to TEMP.
qint64 registerValue(const MonitorRegisters& r, int index) {
    switch (index) {
    case 0:
        return r.DCR;
    case 1:
        return r.CCR;
    case 2:
        return r.SCR;
    case 3:
        return r.DTC;
    case 4:
        return r.CTC;
    case 5:
        return r.ModeWoe;
    case 6:
        return r.CLR;
    default:
        return r.TEMP;
    }
}

} // namespace

const QString& DataLog::RegisterName(int index) {
    return Names.at(index);
}

const QString& DataLog::ProductName() {
    return Product;
}

const QString& DataLog::LogTitle() {
    return Title;
}

QString DataLog::Pad(const QString& text, int n) {
    // With truncation on, the text is cut or padded to exactly n characters: "42" becomes "42"
    // plus six blanks at n = 8, and "123456789" becomes "12345678".
    return text.leftJustified(n, QLatin1Char(' '), true);
}

QString DataLog::TimeOfDay(const QTime& time) {
    // The long format carries the seconds; a time zone has no place in a time of day.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Every 't' is dropped, and trimming removes a blank that would otherwise be left at either
    // end.
    format.remove(QLatin1Char('t'));
    return QLocale().toString(time, format.trimmed()).trimmed();
}

QString DataLog::GeneralDate(const QDateTime& moment) {
    return QLocale().toString(moment.date(), QLocale::ShortFormat) + QLatin1Char(' ') + TimeOfDay(moment.time());
}

QByteArray DataLog::HeaderText(const QDateTime& now, const QString& romIdText, const QString& loggedRegisters) {
    QString text = Product + QStringLiteral(" Version: ") + QLatin1StringView(VersionText) + QLatin1Char('\t') + Title +
                   QStringLiteral("\r\n");
    text += GeneralDate(now) + QStringLiteral("\t\r\n");
    text += QStringLiteral("ROM ID: ") + romIdText + QStringLiteral("\r\n");
    text += QStringLiteral("\r\n");
    text += Pad(QStringLiteral("Sample"), 8) + QLatin1Char('\t') + Pad(QStringLiteral("Stamp"), 11) +
            QLatin1Char('\t') + Pad(QStringLiteral("Elapsed(s)"), 11) + QLatin1Char('\t') + loggedRegisters +
            QStringLiteral("\r\n");
    text += QStringLiteral("\r\n");
    return text.toLatin1();
}

QByteArray DataLog::SampleLine(qint32 sampleNumber, const QString& timeOfDay, qint64 elapsedSeconds,
                               const MonitorRegisters& registers, const QString& loggedRegisters) {
    QString line = Pad(QString::number(sampleNumber), 8) + QLatin1Char('\t') + Pad(timeOfDay, 11) + QLatin1Char('\t') +
                   Pad(QString::number(elapsedSeconds), 11) + QLatin1Char('\t');
    QString values;
    // Columns always follow the order of Names, whatever order loggedRegisters lists them in; each
    // value is padded to 8 and followed by a tab.
    for (int i = 0; i < RegisterChoices; ++i)
        if (loggedRegisters.contains(Names[i]))
            values += Pad(QString::number(registerValue(registers, i)), 8) + QLatin1Char('\t');
    // The tab after the last value is dropped; when no register is logged there is nothing to
    // drop.
    values.chop(values.isEmpty() ? 0 : 1);
    return (line + values).toLatin1() + Eol;
}

bool DataLog::start(const QString& path, const QByteArray& header, QString* error) {
    // The path is cleared first, so after a failed start, append has no file path.
    m_path.clear();
    // The header replaces any earlier file whole: a program killed now leaves the old file or
    // the new header, never an emptied or half-written one.
    if (!WriteFileDurably(path, header, error))
        return false;
    m_path = path;
    return true;
}

bool DataLog::append(const QByteArray& line, QString* error) {
    // Lines go to the path set by the last successful start.
    return AppendRecord(m_path, line, error);
}

} // namespace kv
