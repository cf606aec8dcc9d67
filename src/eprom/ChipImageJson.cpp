// The JSON image file: {"device": "kv5510", "rom_id": ..., "data": [...128], "status": [...8]}.
#include "ChipImageFormats.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

namespace kv::chipimage {

namespace {

const QString JsonDevice = QStringLiteral("kv5510");

// Reads key, an array of exactly count integers 0..255, into out.
bool readJsonBytes(const QJsonObject& object, const QString& key, int count, std::uint8_t* out, const Failure& fail) {
    const QJsonValue value = object.value(key);
    if (!value.isArray()) {
        fail(0, QStringLiteral("\"%1\" is not an array").arg(key));
        return false;
    }
    const QJsonArray array = value.toArray();
    if (array.size() != count) {
        fail(0, QStringLiteral("\"%1\" holds %2 values, not %3").arg(key).arg(array.size()).arg(count));
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const QJsonValue item = array.at(i);
        const double d = item.toDouble(-1);
        if (!item.isDouble() || !(d >= 0 && d <= 255) || d != std::floor(d)) {
            fail(0, QStringLiteral("\"%1\"[%2] is not an integer from 0 to 255").arg(key).arg(i));
            return false;
        }
        out[i] = static_cast<std::uint8_t>(d);
    }
    return true;
}

// The optional "device" and "rom_id" keys: the device must be ours, the ROM ID empty or whole.
bool readJsonHeader(const QJsonObject& object, ChipImage& image, const Failure& fail) {
    if (object.contains(QLatin1String("device"))) {
        const QJsonValue device = object.value(QLatin1String("device"));
        if (!device.isString() || !sameName(device.toString(), JsonDevice)) {
            fail(0, QStringLiteral("\"device\" is not \"%1\"").arg(JsonDevice));
            return false;
        }
    }
    if (object.contains(QLatin1String("rom_id"))) {
        const QJsonValue romId = object.value(QLatin1String("rom_id"));
        const QString text = romId.toString();
        const bool hex = std::all_of(text.begin(), text.end(),
                                     [](QChar c) { return c.unicode() < 0x80 && hexDigit(char(c.unicode())) >= 0; });
        if (!romId.isString() || (!text.isEmpty() && (text.size() != 2 * qsizetype(protocol::RomIdSize) || !hex))) {
            fail(0, QStringLiteral("\"rom_id\" is not %1 hex digits").arg(2 * protocol::RomIdSize));
            return false;
        }
        image.romId = text.toUpper();
    }
    return true;
}

QByteArray jsonString(const QString& text) {
    // The array form escapes the text as JSON does; the brackets are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// A reader over a text Qt has already taken as JSON, for what Qt does not tell: where each key
// of the top-level object is. Anything it does not expect ends the walk without an answer.
class JsonKeyWalk {
public:
    explicit JsonKeyWalk(const QByteArray& bytes) : m_text(bytes) {}

    struct Key {
        QString name;
        qsizetype offset = 0;
    };

    // The top-level object's keys in file order, or nothing.
    std::optional<std::vector<Key>> keys() {
        if (m_text.startsWith("\xEF\xBB\xBF"))
            m_at = 3;
        skipBlanks();
        if (!take('{'))
            return std::nullopt;
        std::vector<Key> out;
        skipBlanks();
        if (take('}'))
            return out;
        for (;;) {
            skipBlanks();
            const qsizetype start = m_at;
            if (!skipString())
                return std::nullopt;
            // The key decoded as Qt decodes it, escapes and all.
            const QByteArray token = "[" + m_text.mid(start, m_at - start) + "]";
            const QJsonDocument one = QJsonDocument::fromJson(token);
            if (!one.isArray() || !one.array().at(0).isString())
                return std::nullopt;
            out.push_back({one.array().at(0).toString(), start});
            skipBlanks();
            if (!take(':') || !skipValue())
                return std::nullopt;
            skipBlanks();
            if (take('}'))
                return out;
            if (!take(','))
                return std::nullopt;
        }
    }

private:
    bool take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    void skipBlanks() {
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }
    bool skipString() {
        if (!take('"'))
            return false;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '\\')
                ++m_at;
            else if (c == '"')
                return true;
        }
        return false;
    }
    // A whole value; objects and arrays by their brackets, the strings inside skipped whole.
    bool skipValue() {
        skipBlanks();
        if (m_at >= m_text.size())
            return false;
        if (m_text[m_at] == '"')
            return skipString();
        if (m_text[m_at] != '{' && m_text[m_at] != '[') {
            const qsizetype start = m_at;
            while (m_at < m_text.size() && !std::strchr(",}] \t\n\r", m_text[m_at]))
                ++m_at;
            return m_at > start;
        }
        int depth = 0;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                if (!skipString())
                    return false;
                continue;
            }
            ++m_at;
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return true;
        }
        return false;
    }

    const QByteArray& m_text;
    qsizetype m_at = 0;
};

int lineAt(const QByteArray& bytes, qsizetype offset) {
    return int(bytes.left(offset).count('\n')) + 1;
}

// The top-level keys an image may have: a key the reader does not know (a misspelt "Status", say)
// would be passed over and the chip programmed without what it holds.
const char* const JsonKeys[] = {"device", "rom_id", "data", "status"};

QString jsonKeyList() {
    QStringList names;
    for (const char* key : JsonKeys)
        names << QStringLiteral("\"%1\"").arg(QLatin1String(key));
    return names.join(QStringLiteral(", "));
}

// Qt keeps one of two equal keys without a word; a file naming "data" (or anything) twice is
// refused here with both lines, and so is a key the format does not define.
bool checkKeys(const QByteArray& bytes, const Failure& fail) {
    const std::optional<std::vector<JsonKeyWalk::Key>> keys = JsonKeyWalk(bytes).keys();
    if (!keys) {
        fail(0, QStringLiteral("the keys of the JSON object cannot be told apart"));
        return false;
    }
    QHash<QString, qsizetype> seen;
    for (const JsonKeyWalk::Key& key : *keys) {
        if (std::none_of(std::begin(JsonKeys), std::end(JsonKeys),
                         [&](const char* known) { return key.name == QLatin1String(known); })) {
            fail.unknown(lineAt(bytes, key.offset), QStringLiteral("unknown key %1; the keys are %2")
                                                        .arg(QString::fromUtf8(jsonString(key.name)), jsonKeyList()));
            return false;
        }
        const auto first = seen.constFind(key.name);
        if (first != seen.constEnd()) {
            fail(lineAt(bytes, key.offset), QStringLiteral("key %1 is given twice, on lines %2 and %3")
                                                .arg(QString::fromUtf8(jsonString(key.name)))
                                                .arg(lineAt(bytes, *first))
                                                .arg(lineAt(bytes, key.offset)));
            return false;
        }
        seen.insert(key.name, key.offset);
    }
    return true;
}

QByteArray jsonNumbers(const std::uint8_t* bytes, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ", ";
        out += QByteArray::number(bytes[i]);
    }
    return out;
}

} // namespace

std::optional<ChipImage> decodeJson(const QByteArray& bytes, const Failure& fail) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        const qsizetype offset = std::clamp<qsizetype>(parseError.offset, 0, bytes.size());
        return fail(int(bytes.left(offset).count('\n')) + 1,
                    QStringLiteral("not valid JSON: %1").arg(parseError.errorString()));
    }
    if (!doc.isObject())
        return fail(0, QStringLiteral("the file holds no JSON object"));
    if (!checkKeys(bytes, fail))
        return std::nullopt;
    const QJsonObject object = doc.object();

    ChipImage image;
    if (!readJsonHeader(object, image, fail))
        return std::nullopt;
    if (!object.contains(QLatin1String("data")))
        return fail(0, QStringLiteral("\"data\" is missing"));
    if (!readJsonBytes(object, QStringLiteral("data"), DataSize, image.data.data(), fail))
        return std::nullopt;
    if (object.contains(QLatin1String("status"))) {
        StatusBytes status{};
        if (!readJsonBytes(object, QStringLiteral("status"), StatusSize, status.data(), fail))
            return std::nullopt;
        image.status = status;
    }
    return image;
}

QByteArray encodeJson(const ChipImage& image) {
    QByteArray out = "{\n    \"device\": " + jsonString(JsonDevice) + ",\n";
    if (!image.romId.isEmpty())
        out += "    \"rom_id\": " + jsonString(image.romId) + ",\n";
    out += "    \"data\": [\n";
    for (int a = 0; a < DataSize; a += 16)
        out += "        " + jsonNumbers(image.data.data() + a, 16) + (a + 16 < DataSize ? ",\n" : "\n");
    out += "    ]";
    if (image.status)
        out += ",\n    \"status\": [" + jsonNumbers(image.status->data(), StatusSize) + "]";
    return out + "\n}\n";
}

} // namespace kv::chipimage
