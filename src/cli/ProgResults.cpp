#include "ProgResults.h"

#include "ChipSession.h"
#include "HexText.h"
#include "ProgValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv::cli {

namespace {

QByteArray JsonLine(const QJsonDocument& document) {
    return document.toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject RecordJson(const ProductionRecord& r) {
    QJsonObject o{{QStringLiteral("time"), r.time.toUTC().toString(Qt::ISODate)},
                  {QStringLiteral("station"), r.station},
                  {QStringLiteral("adapter"), r.adapter},
                  {QStringLiteral("rom_id"), r.romId},
                  {QStringLiteral("command"), r.command},
                  {QStringLiteral("image_sha256"), r.imageSha256},
                  {QStringLiteral("result"), r.result},
                  {QStringLiteral("state"), ProductionRecordState(r.result)},
                  {QStringLiteral("reason"), r.reason}};
    if (r.serial) {
        o.insert(QStringLiteral("serial"), double(*r.serial));
        o.insert(QStringLiteral("serial_hex"), SerialHex(*r.serial));
    }
    if (r.family >= 0)
        o.insert(QStringLiteral("family"), Hex2(r.family));
    return o;
}

// The text columns, named as the JSON keys. One record is one line whatever its text holds.
const QStringList RecordColumns = {QStringLiteral("time"),         QStringLiteral("station"), QStringLiteral("command"),
                                   QStringLiteral("rom_id"),       QStringLiteral("serial"),  QStringLiteral("result"),
                                   QStringLiteral("state"),        QStringLiteral("family"),  QStringLiteral("adapter"),
                                   QStringLiteral("image_sha256"), QStringLiteral("reason")};

// A field as one tab-free, line-free column: a backslash and every control character escaped
// (\\, \t, \n, \r, \xNN), "-" for nothing. A log shared by stations may hold any text.
QString Field(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("-");
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString RecordLine(const ProductionRecord& r) {
    const QStringList fields{r.time.toUTC().toString(Qt::ISODate),
                             r.station,
                             r.command,
                             r.romId,
                             r.serial ? SerialText(*r.serial) : QString(),
                             r.result,
                             ProductionRecordState(r.result),
                             r.family >= 0 ? Hex2(r.family) : QString(),
                             r.adapter,
                             r.imageSha256,
                             r.reason};
    QStringList columns;
    for (const QString& field : fields)
        columns << Field(field);
    return columns.join(QLatin1Char('\t'));
}

} // namespace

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

void ResultPrinter::dump(const ChipImage& image) {
    QString text = QStringLiteral("chip %1\n    ").arg(image.romId);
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

void ResultPrinter::records(const std::vector<ProductionRecord>& records) {
    if (!m_json)
        m_out.result(RecordColumns.join(QLatin1Char('\t')));
    QJsonArray array;
    for (const auto& r : records) {
        if (m_json)
            array.append(RecordJson(r));
        else
            m_out.result(RecordLine(r));
    }
    if (m_json)
        m_out.resultBytes(JsonLine(QJsonDocument(array)));
}

} // namespace kv::cli
