/*
 * Renders each command's result either as text lines through ProgOutput::result or, when m_json is
 * set, as one compact JSON document per call through resultBytes. The anonymous helpers build the
 * production log's JSON objects and its tab-separated text lines. Control characters are escaped
 * so that one record stays on one line, and long fields are cut for a terminal. dump writes text
 * whatever m_json says.
 */
#include "ProgResults.h"

#include "ChipSession.h"
#include "HexText.h"
#include "ProgValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv::cli {

namespace {

// Compact JSON plus one newline, so each result is exactly one line a script can read line by
// line.
QByteArray JsonLine(const QJsonDocument& document) {
    return document.toJson(QJsonDocument::Compact) + '\n';
}

// The keys match the text columns of RecordColumns; state is derived from the result word rather
// than stored.
QJsonObject RecordJson(const ProductionRecord& r) {
    QJsonObject o{{QStringLiteral("time"), r.time.toUTC().toString(Qt::ISODate)},
                  {QStringLiteral("station"), r.station},
                  {QStringLiteral("adapter"), r.adapter},
                  {QStringLiteral("rom_id"), r.romId},
                  {QStringLiteral("command"), r.command},
                  {QStringLiteral("image_sha256"), r.imageSha256},
                  {QStringLiteral("image"), r.imageName},
                  {QStringLiteral("result"), r.result},
                  {QStringLiteral("state"), ProductionRecordState(r.result)},
                  {QStringLiteral("reason"), r.reason}};
    // A serial is present only when set. It is written as a JSON number, which a double holds
    // exactly up to 2^53 and so covers every 48-bit serial. It is also written as padded hex text.
    if (r.serial) {
        o.insert(QStringLiteral("serial"), double(*r.serial));
        o.insert(QStringLiteral("serial_hex"), SerialHex(*r.serial));
    }
    // A negative family means none is known, and the key is then left out.
    if (r.family >= 0)
        o.insert(QStringLiteral("family"), Hex2(r.family));
    return o;
}

// The text columns, named as the JSON keys. One record is one line whatever its text holds. The
// image's name came later than the rest: it is last, where it moves no column a script reads.
const QStringList RecordColumns = {QStringLiteral("time"),         QStringLiteral("station"), QStringLiteral("command"),
                                   QStringLiteral("rom_id"),       QStringLiteral("serial"),  QStringLiteral("result"),
                                   QStringLiteral("state"),        QStringLiteral("family"),  QStringLiteral("adapter"),
                                   QStringLiteral("image_sha256"), QStringLiteral("reason"),  QStringLiteral("image")};

// How much of the SHA-256 and of the reason a line for a terminal shows.
constexpr qsizetype ShortSha256 = 12;
// The cut length includes the closing "…", so a cut reason shows 39 characters of text and then
// "…".
constexpr qsizetype ShortReason = 40;

// A character as it is shown in a column: a backslash and every control character escaped (\\,
// \t, \n, \r, \xNN). A log shared by stations may hold any text.
QString Escaped(QChar c) {
    // The backslash itself is escaped, so a literal backslash followed by n in the text shows as
    // "\\n" and never looks like an escaped line break.
    if (c == QLatin1Char('\\'))
        return QStringLiteral("\\\\");
    if (c == QLatin1Char('\t'))
        return QStringLiteral("\\t");
    if (c == QLatin1Char('\n'))
        return QStringLiteral("\\n");
    if (c == QLatin1Char('\r'))
        return QStringLiteral("\\r");
    // Other control characters and the two Unicode separators become \x and at least two hex
    // digits: U+0007 shows as "\x07", U+2028 as "\x2028".
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
        return QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    // Any other character is returned as a one-character string.
    return c;
}

// A field as one tab-free, line-free column, "-" for nothing; cut to width characters as shown,
// its end then "…" (an escape or a character of two halves is never split).
QString Field(const QString& text, qsizetype width = -1) {
    // An empty field shows "-", so no column of a line is ever blank.
    if (text.isEmpty())
        return QStringLiteral("-");
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high and low surrogate are copied together as one piece; a lone surrogate goes through
        // Escaped alone.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const QString piece = pair ? text.mid(i, 2) : Escaped(text[i]);
        // rest counts the characters of text after this piece; a piece that ends the text needs no
        // room for "…".
        const qsizetype rest = text.size() - i - (pair ? 2 : 1);
        // A piece is taken only if it, plus one place for "…" when more follows, fits width. With
        // width 40, a 40-character text fits whole. A 41-character text keeps 39 characters and
        // adds "…", 40 in all. A width of -1 never cuts.
        if (width >= 0 && out.size() + piece.size() + (rest > 0 ? 1 : 0) > width) {
            out += QStringLiteral("…");
            return out;
        }
        out += piece;
        // Skips the low surrogate already copied with its pair.
        i += pair ? 1 : 0;
    }
    return out;
}

// The fields follow the order of RecordColumns; when not wide, only the SHA-256 and the reason are
// shortened.
QString RecordLine(const ProductionRecord& r, bool wide) {
    const QString sha = wide ? r.imageSha256 : r.imageSha256.left(ShortSha256);
    const QStringList fields{Field(r.time.toUTC().toString(Qt::ISODate)),
                             Field(r.station),
                             Field(r.command),
                             Field(r.romId),
                             Field(r.serial ? SerialText(*r.serial) : QString()),
                             Field(r.result),
                             Field(ProductionRecordState(r.result)),
                             Field(r.family >= 0 ? Hex2(r.family) : QString()),
                             Field(r.adapter),
                             Field(sha),
                             Field(r.reason, wide ? -1 : ShortReason),
                             Field(r.imageName)};
    // Every tab inside a field was escaped by Field, so splitting a line on tabs always gives the
    // twelve columns of the header.
    return fields.join(QLatin1Char('\t'));
}

} // namespace

// The first entry is the chosen one: "* " in text, "chosen": true in JSON. No entries print
// nothing as text and "[]" as JSON.
void ResultPrinter::adapters(const std::vector<AdapterEntry>& entries) {
    QJsonArray array;
    bool first = true;
    for (const auto& entry : entries) {
        const QString kind =
            entry.kind == AdapterKind::Simulated ? QStringLiteral("simulated") : QStringLiteral("hardware");
        if (m_json)
            array.append(QJsonObject{{QStringLiteral("name"), entry.name},
                                     {QStringLiteral("kind"), kind},
                                     {QStringLiteral("chosen"), first}});
        else
            m_out.result((first ? QStringLiteral("* ") : QStringLiteral("  ")) + entry.name);
        first = false;
    }
    if (m_json)
        m_out.resultBytes(JsonLine(QJsonDocument(array)));
}

// crc_ok compares the CRC-8 of the first seven ROM ID bytes with the eighth; family is byte 0.
void ResultPrinter::chips(const std::vector<RomId>& found) {
    QJsonArray array;
    for (const RomId& id : found) {
        if (m_json)
            array.append(QJsonObject{{QStringLiteral("rom_id"), RomIdText(id, RomIdLayout::Digits)},
                                     {QStringLiteral("family"), Hex2(id[0])},
                                     {QStringLiteral("crc_ok"), Crc8(std::span(id.data(), 7)) == id[7]}});
        else
            m_out.result(RomIdText(id, RomIdLayout::Digits));
    }
    if (m_json)
        m_out.resultBytes(JsonLine(QJsonDocument(array)));
}

// Text in both modes: a header of the column digits 0 to F, then MemorySize / 16 rows of 16 bytes,
// each led by its address, so the third row starts "20:". The status bytes follow only when the
// image has them.
void ResultPrinter::dump(const ChipImage& image) {
    QString text = QStringLiteral("chip %1\n    ").arg(image.romId);
    // A width of 0 adds no padding, and toUpper turns the digits a to f into A to F.
    for (int c = 0; c < 16; ++c)
        text += QStringLiteral("  %1").arg(c, 0, 16).toUpper();
    text += QLatin1Char('\n');
    for (int row = 0; row < protocol::MemorySize / 16; ++row) {
        text += Hex2(row * 16) + QLatin1String(": ");
        for (int c = 0; c < 16; ++c)
            text += QLatin1Char(' ') + Hex2(image.data[row * 16 + c]);
        text += QLatin1Char('\n');
    }
    if (image.status) {
        text += QLatin1String("status 00-07:");
        for (std::uint8_t b : *image.status)
            text += QLatin1Char(' ') + Hex2(b);
        text += QLatin1Char('\n');
    }
    m_out.resultBytes(text.toUtf8());
}

// JSON gives one object holding the ROM ID and the array under "conflicts" or "differences", with
// a reason only for conflicts. Text gives one line per difference and nothing for an empty list.
void ResultPrinter::differences(const RomId& chip, const std::vector<ByteDifference>& list, bool conflicts) {
    if (m_json) {
        QJsonArray array;
        for (const auto& d : list) {
            QJsonObject o{{QStringLiteral("area"),
                           d.area == ByteDifference::Area::Data ? QStringLiteral("data") : QStringLiteral("status")},
                          {QStringLiteral("address"), d.address},
                          {QStringLiteral("chip"), Hex2(d.chip)},
                          {QStringLiteral("image"), Hex2(d.image)}};
            if (conflicts)
                o.insert(QStringLiteral("reason"), d.reason);
            array.append(o);
        }
        m_out.resultBytes(JsonLine(QJsonDocument(
            QJsonObject{{QStringLiteral("rom_id"), RomIdText(chip, RomIdLayout::Digits)},
                        {conflicts ? QStringLiteral("conflicts") : QStringLiteral("differences"), array}})));
        return;
    }
    for (const auto& d : list) {
        QString line = QStringLiteral("%1: chip %2, image %3").arg(AddressText(d), Hex2(d.chip), Hex2(d.image));
        if (conflicts)
            line += QStringLiteral(": ") + d.reason;
        m_out.result(line);
    }
}

// Text shows only done; JSON is built from the record, with the serial only when the record has
// one.
void ResultPrinter::programmed(const ProductionRecord& record, const QString& done) {
    if (!m_json) {
        m_out.result(done);
        return;
    }
    QJsonObject o{{QStringLiteral("command"), record.command},
                  {QStringLiteral("rom_id"), record.romId},
                  {QStringLiteral("result"), record.result}};
    if (record.serial) {
        o.insert(QStringLiteral("serial"), double(*record.serial));
        o.insert(QStringLiteral("serial_hex"), SerialHex(*record.serial));
    }
    m_out.resultBytes(JsonLine(QJsonDocument(o)));
}

// Text prints the message alone; JSON marks it as a dry run and adds the chip's ROM ID.
void ResultPrinter::dryRun(const RomId& chip, const QString& message) {
    if (!m_json) {
        m_out.result(message);
        return;
    }
    m_out.resultBytes(
        JsonLine(QJsonDocument(QJsonObject{{QStringLiteral("dry_run"), true},
                                           {QStringLiteral("rom_id"), RomIdText(chip, RomIdLayout::Digits)},
                                           {QStringLiteral("message"), message}})));
}

// In text the header row is printed even when no record matched; JSON then gives "[]".
void ResultPrinter::records(const std::vector<ProductionRecord>& records, bool wide) {
    if (!m_json)
        m_out.result(RecordColumns.join(QLatin1Char('\t')));
    QJsonArray array;
    for (const auto& r : records) {
        if (m_json)
            array.append(RecordJson(r));
        else
            m_out.result(RecordLine(r, wide));
    }
    if (m_json)
        m_out.resultBytes(JsonLine(QJsonDocument(array)));
}

} // namespace kv::cli
