#include "ChipImage.h"

#include "DurableFile.h"
#include "EpromDataFile.h"
#include "HexText.h"
#include "ProfileDocument.h"
#include "SettingsFile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

constexpr int DataSize = protocol::MemorySize;
constexpr int StatusSize = protocol::StatusSize;
constexpr int ImageSize = DataSize + StatusSize; // the .bin and .hex address map

const QString DeviceSection = QStringLiteral("Device");
const QString DeviceName = QStringLiteral("DK5510");
const QString StatusSection = QStringLiteral("Status Data");
const QString JsonDevice = QStringLiteral("kv5510");

QString dataSection() {
    return EpromDataFile::Epr().section;
}

// Carries a fault out of a decoder: fail() fills the caller's error (when it gave one).
struct Failure {
    const QString& file;
    ImageFileError* error;

    std::optional<ChipImage> operator()(int line, const QString& message) const {
        if (error)
            *error = ImageFileError{file, line, message};
        return std::nullopt;
    }
};

QString hex4(int value) {
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString hexByte(int value) {
    return QStringLiteral("0x") + Hex2(value);
}

// ---- Reading a file, limited in size --------------------------------------------------------

// ---- epr --------------------------------------------------------------------------------------

// Why a file over ChipImageFileLimit is not read.
QString TooLarge() {
    return QStringLiteral("it is larger than %1 MiB").arg(ChipImageFileLimit >> 20);
}

bool sameName(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

void setEprValues(ProfileDocument& doc, const ChipImage& image) {
    doc.setValue(DeviceSection, QStringLiteral("Name"), DeviceName);
    for (int a = 0; a < DataSize; ++a)
        doc.setValue(dataSection(), EpromDataFile::Key(a), Hex2(image.data[a]));
    if (image.status)
        for (int i = 0; i < StatusSize; ++i)
            doc.setValue(StatusSection, EpromDataFile::Key(i), Hex2((*image.status)[i]));
}

// Reads count keys 0.. of a section as the DATA page's open reads them (at most 60 characters,
// cut at ";", trimmed); each must hold a hexadecimal byte, as the page's write demands.
bool readEprSection(const ProfileDocument& doc, const QString& section, int count, std::uint8_t* out,
                    const Failure& fail) {
    // Every key must be an address of the chip: a byte beyond it would be silently left out.
    for (const QString& key : doc.keys(section)) {
        bool ok = false;
        const uint address = key.toUInt(&ok, 16);
        if (!ok || address >= uint(count) || key.size() > 2) {
            const int line = doc.keyLine(section, key);
            fail(line, ok ? QStringLiteral("key %1 of section [%2] is beyond the chip's %3 addresses (0 to %4)")
                                .arg(key, section)
                                .arg(count)
                                .arg(EpromDataFile::Key(count - 1))
                          : QStringLiteral("key \"%1\" of section [%2] is not an address").arg(key, section));
            return false;
        }
    }
    for (int a = 0; a < count; ++a) {
        const QString key = EpromDataFile::Key(a);
        if (!doc.value(section, key)) {
            fail(0, QStringLiteral("key %1 is missing from section [%2]").arg(key, section));
            return false;
        }
        const QString value = IniValue(doc, section, key);
        const int byte = ValidateHexByte(value);
        if (byte == InvalidHexByte) {
            const int line = doc.keyLine(section, key);
            fail(line, value.isEmpty() ? QStringLiteral("key %1 of section [%2] has no value").arg(key, section)
                                       : QStringLiteral("key %1 of section [%2] holds \"%3\", not a hexadecimal byte")
                                             .arg(key, section, value));
            return false;
        }
        out[a] = static_cast<std::uint8_t>(byte);
    }
    return true;
}

std::optional<ChipImage> decodeEpr(const QByteArray& bytes, const Failure& fail) {
    const ProfileDocument doc = ProfileDocument::fromBytes(bytes);
    if (!doc.hasSection(dataSection()))
        return fail(0, QStringLiteral("there is no section [%1]").arg(dataSection()));
    ChipImage image;
    if (!readEprSection(doc, dataSection(), DataSize, image.data.data(), fail))
        return std::nullopt;
    if (doc.hasSection(StatusSection)) {
        StatusBytes status{};
        if (!readEprSection(doc, StatusSection, StatusSize, status.data(), fail))
            return std::nullopt;
        image.status = status;
    }
    return image;
}

QByteArray encodeEpr(const ChipImage& image) {
    ProfileDocument doc;
    setEprValues(doc, image);
    return doc.toText().toUtf8();
}

// ---- bin --------------------------------------------------------------------------------------

std::optional<ChipImage> decodeBin(const QByteArray& bytes, const Failure& fail) {
    const auto size = bytes.size();
    if (size > ImageSize)
        return fail(0, QStringLiteral("it holds %1 bytes, larger than the chip's %2 data bytes (%3 with status bytes)")
                           .arg(size)
                           .arg(DataSize)
                           .arg(ImageSize));
    if (size != DataSize && size != ImageSize)
        return fail(0, QStringLiteral("it holds %1 bytes; an image holds the chip's %2 data bytes (%3 with status "
                                      "bytes)")
                           .arg(size)
                           .arg(DataSize)
                           .arg(ImageSize));
    ChipImage image;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()), DataSize, image.data.begin());
    if (size == ImageSize) {
        StatusBytes status{};
        std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + DataSize, StatusSize, status.begin());
        image.status = status;
    }
    return image;
}

QByteArray encodeBin(const ChipImage& image) {
    QByteArray out(reinterpret_cast<const char*>(image.data.data()), DataSize);
    if (image.status)
        out.append(reinterpret_cast<const char*>(image.status->data()), StatusSize);
    return out;
}

// ---- hex --------------------------------------------------------------------------------------

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<ChipImage> decodeHex(const QByteArray& bytes, const Failure& fail) {
    std::array<std::uint8_t, ImageSize> values{};
    std::array<int, ImageSize> givenOn{}; // the line that gave each address, 0 when none did
    int eofLine = 0;
    int lineCount = 0;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const QByteArray line = bytes.mid(start, end - start).trimmed();
        start = end + 1;
        const int number = ++lineCount;
        if (line.isEmpty())
            continue;
        if (eofLine)
            return fail(number, QStringLiteral("a record follows the end-of-file record of line %1").arg(eofLine));
        if (!line.startsWith(':'))
            return fail(number, QStringLiteral("the line is not an Intel HEX record (it does not start with \":\")"));
        const qsizetype digits = line.size() - 1;
        for (qsizetype i = 1; i < line.size(); ++i)
            if (hexDigit(line[i]) < 0)
                return fail(number, QStringLiteral("the record holds a character that is not a hex digit"));
        if (digits % 2 != 0)
            return fail(number, QStringLiteral("the record has an odd number of hex digits"));
        QByteArray record;
        for (qsizetype i = 1; i < line.size(); i += 2)
            record += char(hexDigit(line[i]) * 16 + hexDigit(line[i + 1]));
        const auto byte = [&](qsizetype i) { return int(std::uint8_t(record[i])); };
        if (record.size() < 5)
            return fail(number, QStringLiteral("the record is too short"));
        const int length = byte(0);
        if (record.size() != length + 5)
            return fail(number, QStringLiteral("the record's length byte says %1 data bytes, but it holds %2")
                                    .arg(length)
                                    .arg(record.size() - 5));
        int sum = 0;
        for (qsizetype i = 0; i + 1 < record.size(); ++i)
            sum += byte(i);
        const int expected = (0x100 - (sum & 0xFF)) & 0xFF;
        if (byte(record.size() - 1) != expected)
            return fail(number, QStringLiteral("bad checksum %1, should be %2")
                                    .arg(hexByte(byte(record.size() - 1)), hexByte(expected)));
        const int address = byte(1) * 256 + byte(2);
        const int type = byte(3);
        switch (type) {
        case 0x00:
            for (int i = 0; i < length; ++i) {
                const int at = address + i;
                if (at >= ImageSize)
                    return fail(number, QStringLiteral("address %1 is beyond the chip image (0x0000 to %2)")
                                            .arg(hex4(at), hex4(ImageSize - 1)));
                const auto value = std::uint8_t(byte(4 + i));
                if (givenOn[at] && values[at] != value)
                    return fail(number, QStringLiteral("address %1 is given %2 here but %3 on line %4")
                                            .arg(hex4(at), hexByte(value), hexByte(values[at]))
                                            .arg(givenOn[at]));
                values[at] = value;
                givenOn[at] = number;
            }
            break;
        case 0x01:
            if (length != 0)
                return fail(number, QStringLiteral("the end-of-file record carries data"));
            eofLine = number;
            break;
        case 0x02:
        case 0x04:
            if (length != 2)
                return fail(number, QStringLiteral("the extended address record must hold 2 bytes"));
            if (byte(4) != 0 || byte(5) != 0)
                return fail(number,
                            QStringLiteral("a nonzero %1 address is not supported: the chip image lies at 0x0000 to %2")
                                .arg(type == 0x02 ? QStringLiteral("segment") : QStringLiteral("linear base"),
                                     hex4(ImageSize - 1)));
            break;
        default:
            return fail(number, QStringLiteral("record type %1 is not supported").arg(Hex2(type)));
        }
    }
    if (!eofLine)
        return fail(lineCount, QStringLiteral("the file ends without an end-of-file record"));

    ChipImage image;
    for (int a = 0; a < DataSize; ++a)
        if (givenOn[a])
            image.data[a] = values[a];
    for (int i = 0; i < StatusSize; ++i) {
        if (!givenOn[DataSize + i])
            continue;
        if (!image.status)
            image.status.emplace().fill(0xFF);
        (*image.status)[i] = values[DataSize + i];
    }
    return image;
}

QByteArray hexRecord(int address, int type, const std::uint8_t* bytes, int length) {
    QByteArray out = ":";
    int sum = 0;
    const auto put = [&](int value) {
        out += Hex2(value).toLatin1();
        sum += value;
    };
    put(length);
    put(address >> 8);
    put(address & 0xFF);
    put(type);
    for (int i = 0; i < length; ++i)
        put(bytes[i]);
    put((0x100 - (sum & 0xFF)) & 0xFF);
    return out + '\n';
}

QByteArray encodeHex(const ChipImage& image) {
    QByteArray out;
    for (int a = 0; a < DataSize; a += 16)
        out += hexRecord(a, 0x00, image.data.data() + a, 16);
    if (image.status)
        out += hexRecord(DataSize, 0x00, image.status->data(), StatusSize);
    return out + hexRecord(0, 0x01, nullptr, 0);
}

// ---- json -------------------------------------------------------------------------------------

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
    const QJsonObject object = doc.object();

    ChipImage image;
    if (object.contains(QLatin1String("device"))) {
        const QJsonValue device = object.value(QLatin1String("device"));
        if (!device.isString() || !sameName(device.toString(), JsonDevice))
            return fail(0, QStringLiteral("\"device\" is not \"%1\"").arg(JsonDevice));
    }
    if (object.contains(QLatin1String("rom_id"))) {
        const QJsonValue romId = object.value(QLatin1String("rom_id"));
        const QString text = romId.toString();
        const bool hex = std::all_of(text.begin(), text.end(),
                                     [](QChar c) { return c.unicode() < 0x80 && hexDigit(char(c.unicode())) >= 0; });
        if (!romId.isString() || (!text.isEmpty() && (text.size() != 2 * protocol::RomIdSize || !hex)))
            return fail(0, QStringLiteral("\"rom_id\" is not %1 hex digits").arg(2 * protocol::RomIdSize));
        image.romId = text.toUpper();
    }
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

QByteArray jsonString(const QString& text) {
    // The array form escapes the text as JSON does; the brackets are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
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

} // namespace

std::optional<ImageFormat> ImageFormatFromName(const QString& name) {
    for (ImageFormat f : {ImageFormat::Epr, ImageFormat::Bin, ImageFormat::Hex, ImageFormat::Json})
        if (sameName(name, ImageFormatName(f)))
            return f;
    return std::nullopt;
}

std::optional<ImageFormat> ImageFormatFromPath(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    if (sameName(suffix, QStringLiteral("ihx")))
        return ImageFormat::Hex;
    if (suffix.isEmpty())
        return std::nullopt;
    return ImageFormatFromName(suffix);
}

QString ImageFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::Epr:
        return QStringLiteral("epr");
    case ImageFormat::Bin:
        return QStringLiteral("bin");
    case ImageFormat::Hex:
        return QStringLiteral("hex");
    case ImageFormat::Json:
        return QStringLiteral("json");
    }
    return QString();
}

QString ImageFileError::text() const {
    if (line > 0)
        return QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(message);
    return QStringLiteral("%1: %2").arg(file, message);
}

QByteArray EncodeChipImage(const ChipImage& image, ImageFormat format) {
    switch (format) {
    case ImageFormat::Epr:
        return encodeEpr(image);
    case ImageFormat::Bin:
        return encodeBin(image);
    case ImageFormat::Hex:
        return encodeHex(image);
    case ImageFormat::Json:
        return encodeJson(image);
    }
    return QByteArray();
}

std::optional<ChipImage> DecodeChipImage(const QByteArray& bytes, ImageFormat format, const QString& fileName,
                                         ImageFileError* error) {
    const Failure fail{fileName, error};
    switch (format) {
    case ImageFormat::Epr:
        return decodeEpr(bytes, fail);
    case ImageFormat::Bin:
        return decodeBin(bytes, fail);
    case ImageFormat::Hex:
        return decodeHex(bytes, fail);
    case ImageFormat::Json:
        return decodeJson(bytes, fail);
    }
    return fail(0, QStringLiteral("unknown image format"));
}

std::optional<QByteArray> ReadChipImageFile(const QString& path, ImageFileError* error) {
    QByteArray bytes;
    QString reason;
    const LimitedRead read = ReadFileLimited(path, ChipImageFileLimit, &bytes, &reason);
    if (read == LimitedRead::Read)
        return bytes;
    Failure{path, error}(0,
                         QStringLiteral("cannot be read: %1").arg(read == LimitedRead::TooLarge ? TooLarge() : reason));
    return std::nullopt;
}

std::optional<ChipImage> ReadChipImage(const QString& path, ImageFormat format, ImageFileError* error) {
    const std::optional<QByteArray> bytes = ReadChipImageFile(path, error);
    if (!bytes)
        return std::nullopt;
    return DecodeChipImage(*bytes, format, path, error);
}

bool WriteChipImage(const QString& path, const ChipImage& image, ImageFormat format, QString* error) {
    QByteArray bytes;
    if (format == ImageFormat::Epr) {
        // Over an existing file, as the DATA page saves: only the keys of the image's sections
        // change, every other line stays, in the file's own text encoding and line ends.
        QByteArray old;
        QString reason;
        const LimitedRead read = ReadFileLimited(path, ChipImageFileLimit, &old, &reason);
        if (read == LimitedRead::Unreadable || read == LimitedRead::TooLarge) {
            if (error)
                *error = QStringLiteral("%1: the file cannot be read, so it is not overwritten: %2")
                             .arg(path, read == LimitedRead::TooLarge ? TooLarge() : reason);
            return false;
        }
        ProfileDocument doc = ProfileDocument::fromBytes(old);
        setEprValues(doc, image);
        // Status bytes left from an earlier image would be taken for this image's.
        if (!image.status)
            doc.removeSection(StatusSection);
        bytes = doc.toBytes();
    } else {
        bytes = EncodeChipImage(image, format);
    }
    QString reason;
    if (!WriteFileDurably(path, bytes, &reason)) {
        if (error)
            *error = QStringLiteral("%1: cannot be written: %2").arg(path, reason);
        return false;
    }
    return true;
}

} // namespace kv
