/*
 * Checks the chip-image files: ImageFormat is picked by name or file suffix, EncodeChipImage and
 * WriteChipImage turn a ChipImage into .epr, .bin, Intel HEX or JSON bytes, and DecodeChipImage
 * and ReadChipImage turn bytes or a file back into one. Bad input is refused through
 * ImageFileError, whose text gives the file name, the line where one is known, and the reason. The
 * helpers build the inputs: sampleImage gives a full image, eprWith gives an .epr with one key
 * changed or dropped, and jsonWith and jsonData wrap a chosen data array in a JSON object. Round
 * trips compare the decoded image with the one written, and the error tables compare the exact
 * error text.
 */
#include "ChipImage.h"
#include "EpromDataFile.h"
#include "HexText.h"
#include "TempConfig.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Every value from 0x00 to 0xFF turns up, 0x00 and 0xFF included.
ChipImage sampleImage(bool withStatus) {
    // Each data byte is a * 2 + (a & 1) cut to a byte, so a = 1 gives 3, a = 2 gives 4 and a = 127
    // gives 255 until the next line puts 0x00 at 0x7F.
    ChipImage image;
    for (int a = 0; a < protocol::MemorySize; ++a)
        image.data[a] = static_cast<std::uint8_t>(a * 2 + (a & 1));
    image.data[0x7F] = 0x00;
    // When asked for, the status bytes mix 0x00 and 0xFF with other values, so both ends of the
    // byte range reach the status encoding too.
    if (withStatus)
        image.status = StatusBytes{0xF5, 0x00, 0xFF, 0x01, 0xFE, 0xFF, 0x3C, 0x80};
    return image;
}

// Turns a QString into std::string so gtest can print it in failure messages and compare it with
// the expected C strings.
std::string str(const QString& s) {
    return s.toStdString();
}

// An .epr in the page's layout with every data value "00": key K sits on line 5 + K. The key at
// `address` gets `value`, or is left out when value is empty.
QByteArray eprWith(int address, std::optional<QString> value, const QByteArray& tail = {}) {
    QByteArray out = "[Device]\nName=DK5510\n\n[EPROM Data]\n";
    for (int a = 0; a < protocol::MemorySize; ++a) {
        // The chosen key's value goes in as raw text, so a value such as "; blank" gives a key
        // whose only content is a comment.
        if (a != address)
            out += EpromDataFile::Key(a).toLatin1() + "=00\n";
        else if (value)
            out += EpromDataFile::Key(a).toLatin1() + "=" + value->toUtf8() + "\n";
    }
    return out + tail;
}

// A JSON image with the given text in place of the data array.
QByteArray jsonWith(const QByteArray& data, const QByteArray& more = {}) {
    // The text in more goes straight after the data array inside the object, so it must begin with
    // a comma to add keys.
    return "{\"device\": \"kv5510\", \"data\": " + data + more + "}";
}

// Builds an array of count values, all 0 except the last, which is the raw text in last.
// jsonData(3) is "[0, 0, 0]", jsonData(128, "256") puts 256 at index 127, and count 0 gives "[]".
QByteArray jsonData(int count, const QByteArray& last = "0") {
    QByteArray out = "[";
    for (int i = 0; i + 1 < count; ++i)
        out += "0, ";
    return out + (count ? last : QByteArray()) + "]";
}

} // namespace

// Format names match in any letter case, and "ihx" is not a name even though it is a HEX suffix.
// Paths use only the suffix of the file name, so a dot in a folder name counts for nothing.
TEST(ChipImage, FormatsByNameAndSuffix) {
    EXPECT_EQ(ImageFormatFromName(QStringLiteral("EPR")), ImageFormat::Epr);
    EXPECT_EQ(ImageFormatFromName(QStringLiteral("Json")), ImageFormat::Json);
    EXPECT_EQ(ImageFormatFromName(QStringLiteral("ihx")), std::nullopt);
    EXPECT_EQ(ImageFormatFromName(QString()), std::nullopt);
    EXPECT_EQ(ImageFormatFromPath(QStringLiteral("/a.b/chip.BIN")), ImageFormat::Bin);
    EXPECT_EQ(ImageFormatFromPath(QStringLiteral("chip.ihx")), ImageFormat::Hex);
    EXPECT_EQ(ImageFormatFromPath(QStringLiteral("chip.hex")), ImageFormat::Hex);
    EXPECT_EQ(ImageFormatFromPath(QStringLiteral("chip.epr")), ImageFormat::Epr);
    EXPECT_EQ(ImageFormatFromPath(QStringLiteral("/a.json/chip")), std::nullopt);
    EXPECT_EQ(ImageFormatFromPath(QStringLiteral("chip.txt")), std::nullopt);
    // Each format's own name must read back as that format.
    for (ImageFormat f : {ImageFormat::Epr, ImageFormat::Bin, ImageFormat::Hex, ImageFormat::Json})
        EXPECT_EQ(ImageFormatFromName(ImageFormatName(f)), f);
}

// Runs twenty cases: five suffixes, with and without status bytes, and with and without a ROM ID.
// The written file must be exactly EncodeChipImage's bytes for that format.
TEST(ChipImage, EveryFormatRoundTripsThroughAFile) {
    TempConfig dir;
    for (const char* suffix : {"epr", "bin", "hex", "ihx", "json"}) {
        for (const bool withStatus : {false, true}) {
            for (const char* romId : {"", "2B00000012345678"}) {
                SCOPED_TRACE(std::string(suffix) + (withStatus ? " with status" : " data only") + " rom " + romId);
                ChipImage image = sampleImage(withStatus);
                image.romId = QString::fromLatin1(romId);
                const QString path = dir.file(QStringLiteral("image.") + QLatin1String(suffix));
                // The suffix of the path decides the format, so "ihx" exercises the second HEX
                // suffix through the same writer and reader.
                const auto format = ImageFormatFromPath(path);
                ASSERT_TRUE(format);
                QString writeError;
                ASSERT_TRUE(WriteChipImage(path, image, *format, &writeError)) << str(writeError);
                EXPECT_EQ(readFile(path), EncodeChipImage(image, *format));
                ImageFileError error;
                const auto back = ReadChipImage(path, *format, &error);
                ASSERT_TRUE(back) << str(error.text());
                // Only JSON stores the ROM ID, so for the other formats the expected image drops
                // it before the comparison.
                if (*format != ImageFormat::Json)
                    image.romId.clear();
                EXPECT_EQ(*back, image);
                // Removing the file means the next pass writes a new file rather than over the
                // last one.
                QFile::remove(path);
            }
        }
    }
}

TEST(ChipImage, HexAndJsonAreWrittenInTheirUsualLayout) {
    // The data bytes this image leaves unset come out as 0xFF, as the second record shows.
    ChipImage image;
    for (int a = 0; a < 16; ++a)
        image.data[a] = static_cast<std::uint8_t>(a);
    image.status = StatusBytes{0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const QList<QByteArray> hex = EncodeChipImage(image, ImageFormat::Hex).split('\n');
    ASSERT_EQ(hex.size(), 11); // 8 data records, the status record, EOF, and the final newline
    EXPECT_EQ(hex[0], ":10000000000102030405060708090A0B0C0D0E0F78");
    EXPECT_EQ(hex[1], ":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0");
    EXPECT_EQ(hex[8], ":080080000FFFFFFFFFFFFFFF70");
    EXPECT_EQ(hex[9], ":00000001FF");
    EXPECT_EQ(hex[10], "");

    image.romId = QStringLiteral("2B00000012345678");
    const QByteArray json = EncodeChipImage(image, ImageFormat::Json);
    EXPECT_TRUE(json.endsWith("}\n"));
    // JSON data is written sixteen values to a line, each line indented by eight spaces.
    EXPECT_TRUE(json.contains("\n        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,\n"));
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(object.value(QLatin1String("device")).toString(), QStringLiteral("kv5510"));
    EXPECT_EQ(object.value(QLatin1String("rom_id")).toString(), image.romId);
    EXPECT_EQ(object.value(QLatin1String("status")).toArray().size(), 8);

    // Unknown ROM ID and no status bytes: neither key is written.
    const QJsonObject bare = QJsonDocument::fromJson(EncodeChipImage(ChipImage(), ImageFormat::Json)).object();
    // QJsonObject lists its keys in sorted order, hence "data" before "device"; a default
    // ChipImage has neither status bytes nor a ROM ID.
    EXPECT_EQ(bare.keys(), QStringList{QStringLiteral("data")} << QStringLiteral("device"));
}

// Reads a file written by EpromDataFile::Write through ReadChipImage. Cell a holds 0xFF - a, for
// example "BF" at 0x40. With two pages, every address from 0x40 on reads back as 0xFF whatever its
// cell held.
TEST(ChipImage, ReadsWhatTheDataPageSaved) {
    TempConfig dir;
    const QString path = dir.file(QStringLiteral("page.epr"));
    QStringList cells;
    for (int a = 0; a < 128; ++a)
        cells << Hex2(0xFF - a);
    for (const bool fourPages : {true, false}) {
        SCOPED_TRACE(fourPages ? "four pages" : "two pages");
        QString writeError;
        ASSERT_TRUE(EpromDataFile::Write(path, EpromDataFile::Epr(), cells, fourPages, &writeError));
        ImageFileError error;
        const auto image = ReadChipImage(path, ImageFormat::Epr, &error);
        ASSERT_TRUE(image) << str(error.text());
        for (int a = 0; a < 128; ++a)
            EXPECT_EQ(image->data[a], (fourPages || a < 0x40) ? 0xFF - a : 0xFF) << a;
        // An .epr saved from the grid carries no status bytes and no ROM ID.
        EXPECT_FALSE(image->status);
        EXPECT_TRUE(image->romId.isEmpty());
    }
}

TEST(ChipImage, ReadsEprValuesAsTheDataPageDoes) {
    // Grid texts typed by hand (lower case, one or three digits), comments, names in other
    // letter cases, blanks and Windows line ends.
    QByteArray text = "; saved by hand\r\n[device]\r\nname = DK5510\r\n[eprom data]\r\n";
    // Keys 0 to 2 test a single digit, blanks around the value with a trailing comment, and three
    // digits with a leading zero. The other keys alternate letter case, odd ones lowered, so 0x7B
    // is written as key "7b".
    for (int a = 0; a < 128; ++a) {
        const QByteArray key = EpromDataFile::Key(a).toLatin1();
        if (a == 0)
            text += "0=a\r\n";
        else if (a == 1)
            text += "1 = 3c ; first calibration byte\r\n";
        else if (a == 2)
            text += "2=0FF\r\n";
        else
            text += (a % 2 ? key.toLower() : key) + "=" + Hex2(a).toLatin1() + "\r\n";
    }
    // Status keys and values 0 to 7 read the same in decimal and hex, so key i holds byte i.
    text += "[status data]\r\n";
    for (int i = 0; i < 8; ++i)
        text += QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
    ImageFileError error;
    // The name passed here only labels errors; nothing is read from disk.
    const auto image = DecodeChipImage(text, ImageFormat::Epr, QStringLiteral("hand.epr"), &error);
    ASSERT_TRUE(image) << str(error.text());
    EXPECT_EQ(image->data[0], 0x0A);
    EXPECT_EQ(image->data[1], 0x3C);
    EXPECT_EQ(image->data[2], 0xFF);
    EXPECT_EQ(image->data[0x7B], 0x7B);
    EXPECT_EQ(image->data[0x7F], 0x7F);
    ASSERT_TRUE(image->status);
    EXPECT_EQ(*image->status, (StatusBytes{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(ChipImage, WritingAnEprKeepsTheFileOtherLines) {
    TempConfig dir;
    const QString path = dir.file(QStringLiteral("kept.epr"));
    // The lines before [EPROM Data], including a key with a trailing comment, must come back byte
    // for byte, Windows line ends too.
    const QByteArray others = "; notes\r\n[Device]\r\nLot=17 ; from the line\r\nName=DK5510\r\n\r\n";
    writeFile(path, others + "[EPROM Data]\r\n0=12\r\n\r\n[Status Data]\r\n0=00\r\n\r\n; the end\r\n");

    const ChipImage withStatus = sampleImage(true);
    QString writeError;
    ASSERT_TRUE(WriteChipImage(path, withStatus, ImageFormat::Epr, &writeError)) << str(writeError);
    QByteArray text = readFile(path);
    // The new data keys follow the existing [EPROM Data] header, and the closing comment after the
    // blank line stays at the end of the file.
    EXPECT_TRUE(text.startsWith(others + "[EPROM Data]\r\n0=" + Hex2(withStatus.data[0]).toLatin1() + "\r\n1="));
    EXPECT_TRUE(text.contains("\r\n\r\n; the end\r\n"));
    ImageFileError error;
    EXPECT_EQ(ReadChipImage(path, ImageFormat::Epr, &error), withStatus) << str(error.text());

    // An image without status bytes takes the old ones out rather than passing them off as its own.
    const ChipImage dataOnly = sampleImage(false);
    ASSERT_TRUE(WriteChipImage(path, dataOnly, ImageFormat::Epr, &writeError)) << str(writeError);
    text = readFile(path);
    EXPECT_TRUE(text.startsWith(others + "[EPROM Data]\r\n"));
    // No "Status" is left anywhere: the [Status Data] header goes together with its keys.
    EXPECT_FALSE(text.contains("Status"));
    EXPECT_TRUE(text.endsWith("7F=00\r\n\r\n"));
    EXPECT_EQ(ReadChipImage(path, ImageFormat::Epr, &error), dataOnly) << str(error.text());

    // A section of its own that another program added stays in the file, though the programmer
    // refuses to read such a file as an image.
    writeFile(path, others + "[Batch]\r\nLot=18\r\n");
    // The file now has no [EPROM Data] at all, yet the write succeeds and keeps [Batch] with its
    // key.
    ASSERT_TRUE(WriteChipImage(path, dataOnly, ImageFormat::Epr, &writeError)) << str(writeError);
    EXPECT_TRUE(readFile(path).contains("[Batch]\r\nLot=18\r\n"));
}

TEST(ChipImage, HexTakesPartialImagesAndTheUsualVariations) {
    // Zero base records, blank lines, blanks around a record, lower case and Windows line ends.
    // The image holds the addresses given, no others (0xFF there); one status byte given brings
    // all eight, the others 0xFF.
    const QByteArray text = ":020000040000FA\r\n:020000020000FC\r\n"
                            "  :0200100012ab31  \r\n\r\n"
                            ":01001200AB42\r\n"
                            ":01008300413B\r\n"
                            ":00000001FF\r\n\r\n";
    // The records' checksums hold: :0200100012ab31 sums 0x02 + 0x10 + 0x12 + 0xAB = 0xCF, and
    // 0x100 - 0xCF = 0x31. The record at 0x83 lands on status byte 3 (0x83 - 0x80).
    ImageFileError error;
    const auto image = DecodeChipImage(text, ImageFormat::Hex, QStringLiteral("b.hex"), &error);
    ASSERT_TRUE(image) << str(error.text());
    ChipImage expected;
    expected.data[0x10] = 0x12;
    expected.data[0x11] = 0xAB;
    expected.data[0x12] = 0xAB;
    expected.status = StatusBytes{0xFF, 0xFF, 0xFF, 0x41, 0xFF, 0xFF, 0xFF, 0xFF};
    // held marks the addresses the file gave. It starts empty here, and only the four given
    // addresses are set, the status address among them.
    expected.held.reset();
    for (int a : {0x10, 0x11, 0x12, 0x83})
        expected.held.set(std::size_t(a));
    EXPECT_EQ(*image, expected);

    // The last data byte is no status byte; the file may end without a newline.
    const auto last = DecodeChipImage(":01007F000080\n:00000001FF", ImageFormat::Hex, QStringLiteral("c.hex"), &error);
    // Address 0x7F is the last data byte, so a record there sets data and leaves the status bytes
    // absent.
    ASSERT_TRUE(last) << str(error.text());
    EXPECT_EQ(last->data[0x7F], 0x00);
    EXPECT_FALSE(last->status);
}

// A 128-byte file is data alone, and a 136-byte file adds its last eight bytes as status bytes;
// other sizes are refused in the table below.
TEST(ChipImage, BinSizeDecidesTheStatusBytes) {
    ImageFileError error;
    const auto data = DecodeChipImage(QByteArray(128, '\x5A'), ImageFormat::Bin, QStringLiteral("d.bin"), &error);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data[127], 0x5A);
    EXPECT_FALSE(data->status);
    const auto full = DecodeChipImage(QByteArray(128, '\x5A') + QByteArray(8, '\x01'), ImageFormat::Bin,
                                      QStringLiteral("d.bin"), &error);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->data[127], 0x5A);
    EXPECT_EQ(full->status, (StatusBytes{1, 1, 1, 1, 1, 1, 1, 1}));
}

// Each row decodes its bytes under the name "f" and expects the exact text: "f:N:" when the error
// has a line, "f:" alone when it has none.
TEST(ChipImage, BadFilesAreRefusedWithFileLineAndReason) {
    struct Row {
        ImageFormat format;
        QByteArray bytes;
        const char* text;
    };
    // This end-of-file record is appended to rows whose fault lies earlier, so that a missing end
    // is not what they report.
    const QByteArray eof = ":00000001FF\n";
    const Row rows[] = {
        // epr
        {ImageFormat::Epr, eprWith(5, QStringLiteral("XX")),
         "f:10: key 5 of section [EPROM Data] holds \"XX\", not a hexadecimal byte"},
        {ImageFormat::Epr, eprWith(0x7F, QStringLiteral("100")),
         "f:132: key 7F of section [EPROM Data] holds \"100\", not a hexadecimal byte"},
        {ImageFormat::Epr, eprWith(0x20, QStringLiteral("; blank")),
         "f:37: key 20 of section [EPROM Data] has no value"},
        {ImageFormat::Epr, eprWith(0x1F, std::nullopt), "f: key 1F is missing from section [EPROM Data]"},
        {ImageFormat::Epr, "[Device]\nName=DK5510\n", "f: there is no section [EPROM Data]"},
        {ImageFormat::Epr, QByteArray("\xFF\xFE\x00\x01", 4), "f: there is no section [EPROM Data]"},
        {ImageFormat::Epr, eprWith(-1, {}, "[Status Data]\n0=0\n1=0\n2=0\n3=0\n4=0\n5=0\n6=0\n"),
         "f: key 7 is missing from section [Status Data]"},
        {ImageFormat::Epr, eprWith(-1, {}, "[Status Data]\n0=0\n1=0\n2=0\n3=G\n"),
         "f:137: key 3 of section [Status Data] holds \"G\", not a hexadecimal byte"},
        // bin
        {ImageFormat::Bin, QByteArray(),
         "f: it holds 0 bytes; an image holds the chip's 128 data bytes (136 with status bytes)"},
        {ImageFormat::Bin, QByteArray(127, 0),
         "f: it holds 127 bytes; an image holds the chip's 128 data bytes (136 with status bytes)"},
        {ImageFormat::Bin, QByteArray(135, 0),
         "f: it holds 135 bytes; an image holds the chip's 128 data bytes (136 with status bytes)"},
        {ImageFormat::Bin, QByteArray(137, 0),
         "f: it holds 137 bytes, larger than the chip's 128 data bytes (136 with status bytes)"},
        {ImageFormat::Bin, QByteArray(4096, 0),
         "f: it holds 4096 bytes, larger than the chip's 128 data bytes (136 with status bytes)"},
        // hex
        {ImageFormat::Hex, ":0100000000FF\nhello\n" + eof,
         "f:2: the line is not an Intel HEX record (it does not start with \":\")"},
        {ImageFormat::Hex, "\n:0100000000FE\n" + eof, "f:2: bad checksum 0xFE, should be 0xFF"},
        {ImageFormat::Hex, ":0200000000FF\n" + eof, "f:1: the record's length byte says 2 data bytes, but it holds 1"},
        {ImageFormat::Hex, ":00000001F\n", "f:1: the record has an odd number of hex digits"},
        {ImageFormat::Hex, ":0000FF\n", "f:1: the record is too short"},
        {ImageFormat::Hex, ":02008700010274\n" + eof,
         "f:1: address 0x0088 is beyond the chip image (0x0000 to 0x0087)"},
        {ImageFormat::Hex, ":01FFFF0000 01\n" + eof, "f:1: the record holds a character that is not a hex digit"},
        {ImageFormat::Hex, ":01FFFF000001\n" + eof, "f:1: address 0xFFFF is beyond the chip image (0x0000 to 0x0087)"},
        {ImageFormat::Hex, ":020000040001F9\n" + eof,
         "f:1: a nonzero linear base address is not supported: the chip image lies at 0x0000 to 0x0087"},
        {ImageFormat::Hex, ":020000021000EC\n" + eof,
         "f:1: a nonzero segment address is not supported: the chip image lies at 0x0000 to 0x0087"},
        {ImageFormat::Hex, ":0400000300000000F9\n" + eof, "f:1: record type 03 is not supported"},
        {ImageFormat::Hex, ":0100000001FE\n" + eof + ":0100000001FE\n",
         "f:3: a record follows the end-of-file record of line 2"},
        {ImageFormat::Hex, ":0100000001FE\n\n", "f:2: the file ends without an end-of-file record"},
        {ImageFormat::Hex, ":0100000001FE\n:0100000002FD\n" + eof,
         "f:2: address 0x0000 is given twice, on lines 1 and 2"},
        {ImageFormat::Hex, ":0100000001FE\n:01000001AA54\n", "f:2: the end-of-file record carries data"},
        {ImageFormat::Hex, QByteArray(), "f: the file ends without an end-of-file record"},
        // json
        {ImageFormat::Json, "{\n  \"data\": [1,\n 2,,\n 3]}", "f:3: not valid JSON: illegal value"},
        {ImageFormat::Json, "[1, 2]", "f: the file holds no JSON object"},
        {ImageFormat::Json, "{\"device\": \"kv5510\"}", "f: \"data\" is missing"},
        {ImageFormat::Json, jsonWith("{}"), "f: \"data\" is not an array"},
        {ImageFormat::Json, jsonWith(jsonData(127)), "f: \"data\" holds 127 values, not 128"},
        {ImageFormat::Json, jsonWith(jsonData(128, "256")), "f: \"data\"[127] is not an integer from 0 to 255"},
        {ImageFormat::Json, jsonWith(jsonData(128, "-1")), "f: \"data\"[127] is not an integer from 0 to 255"},
        {ImageFormat::Json, jsonWith(jsonData(128, "1.5")), "f: \"data\"[127] is not an integer from 0 to 255"},
        {ImageFormat::Json, jsonWith(jsonData(128, "\"7\"")), "f: \"data\"[127] is not an integer from 0 to 255"},
        {ImageFormat::Json, jsonWith(jsonData(128), ", \"status\": " + jsonData(9)),
         "f: \"status\" holds 9 values, not 8"},
        {ImageFormat::Json, jsonWith(jsonData(128), ", \"status\": null"), "f: \"status\" is not an array"},
        {ImageFormat::Json, "{\"device\": \"kv5520\", \"data\": " + jsonData(128) + "}",
         "f: \"device\" is not \"kv5510\""},
        {ImageFormat::Json, jsonWith(jsonData(128), ", \"rom_id\": \"2B0000001234567\""),
         "f: \"rom_id\" is not 16 hex digits"},
        {ImageFormat::Json, jsonWith(jsonData(128), ", \"rom_id\": 12"), "f: \"rom_id\" is not 16 hex digits"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ImageFileError error;
        EXPECT_FALSE(DecodeChipImage(row.bytes, row.format, QStringLiteral("f"), &error));
        EXPECT_EQ(str(error.text()), row.text);
    }
}

// A file that says more than the reader understands (a misspelt section or key) is refused as
// such, never read as if it said less; the descriptive keys of [Device] stay free.
TEST(ChipImage, NamesTheFormatDoesNotDefineAreRefusedAsUnknown) {
    struct Row {
        ImageFormat format;
        QByteArray bytes;
        const char* text; // empty: the file is taken
    };
    const Row rows[] = {
        {ImageFormat::Epr, eprWith(-1, {}, "[Status Date]\n0=00\n"),
         "f:133: unknown section [Status Date]; the sections are [Device], [EPROM Data] and [Status Data]"},
        {ImageFormat::Epr, "[EPROM Date]\n0=00\n",
         "f:1: unknown section [EPROM Date]; the sections are [Device], [EPROM Data] and [Status Data]"},
        {ImageFormat::Epr, eprWith(-1, {}, "Status=00\n"),
         "f:133: unknown key \"Status\" in section [EPROM Data]; the keys are the addresses 0 to 7F"},
        {ImageFormat::Epr, eprWith(-1, {}, "[Status Data]\n0=00\nP=00\n"),
         "f:135: unknown key \"P\" in section [Status Data]; the keys are the addresses 0 to 7"},
        {ImageFormat::Json, "{\"data\": " + jsonData(128) + ",\n \"Status\": " + jsonData(8) + "}",
         "f:2: unknown key \"Status\"; the keys are \"device\", \"rom_id\", \"data\", \"status\""},
        {ImageFormat::Json, jsonWith(jsonData(128), ", \"note\": 1, \"note\": 2"),
         "f:1: unknown key \"note\"; the keys are \"device\", \"rom_id\", \"data\", \"status\""},
        {ImageFormat::Epr, eprWith(-1, {}, "[device]\nMade by=bench 4\n"), ""},
        {ImageFormat::Epr, "; notes\n" + eprWith(-1, {}), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ImageFileError error;
        const auto image = DecodeChipImage(row.bytes, row.format, QStringLiteral("f"), &error);
        // row.text is empty exactly for the rows that must decode, so an image must exist
        // precisely when the text's first character is the terminator.
        EXPECT_EQ(image.has_value(), !*row.text) << str(error.text());
        if (*row.text) {
            EXPECT_EQ(str(error.text()), row.text);
            // unknownName tells a misspelt name apart from other faults, as the key 80 case below
            // shows.
            EXPECT_TRUE(error.unknownName);
        }
    }
    // A key beyond the chip is an image larger than the chip, not an unknown name.
    ImageFileError beyond;
    // Key 80 is address 0x80, one past the last data key, 7F.
    EXPECT_FALSE(DecodeChipImage(eprWith(-1, {}, "80=00\n"), ImageFormat::Epr, QStringLiteral("f"), &beyond));
    EXPECT_FALSE(beyond.unknownName) << str(beyond.text());
}

// Lower-case ROM ID digits are stored upper case, and the data value 255.0 is taken as the integer
// 255.
TEST(ChipImage, JsonTakesLowerCaseRomIds) {
    ImageFileError error;
    const auto image = DecodeChipImage(jsonWith(jsonData(128, "255.0"), ", \"rom_id\": \"2b00000012345678\""),
                                       ImageFormat::Json, QStringLiteral("j.json"), &error);
    ASSERT_TRUE(image) << str(error.text());
    EXPECT_EQ(image->romId, QStringLiteral("2B00000012345678"));
    EXPECT_EQ(image->data[0], 0);
    EXPECT_EQ(image->data[127], 255);
    EXPECT_FALSE(image->status);
}

TEST(ChipImage, UnreadableFilesNameTheFileAndTheReason) {
    TempConfig dir;
    ImageFileError error;
    const QString missing = dir.file(QStringLiteral("missing.bin"));
    EXPECT_FALSE(ReadChipImage(missing, ImageFormat::Bin, &error));
    EXPECT_EQ(error.text(), missing + QStringLiteral(": cannot be read: No such file or directory"));

    const QString large = dir.file(QStringLiteral("large.hex"));
    writeFile(large, QByteArray((1 << 20) + 1, '\n'));
    EXPECT_FALSE(ReadChipImage(large, ImageFormat::Hex, &error));
    EXPECT_EQ(error.text(), large + QStringLiteral(": cannot be read: it is larger than 1 MiB"));

    EXPECT_FALSE(ReadChipImage(dir.path(), ImageFormat::Json, &error));
    EXPECT_EQ(error.line, 0);
    EXPECT_TRUE(error.text().startsWith(dir.path() + QStringLiteral(": cannot be read: "))) << str(error.text());
}

// Writing any format into a folder that does not exist fails, names the path, and leaves neither
// that file nor any other entry, hidden ones included, in the test folder.
TEST(ChipImage, AFailedWriteSaysWhyAndLeavesNoFile) {
    TempConfig dir;
    for (ImageFormat format : {ImageFormat::Epr, ImageFormat::Bin, ImageFormat::Hex, ImageFormat::Json}) {
        SCOPED_TRACE(str(ImageFormatName(format)));
        const QString path = dir.file(QStringLiteral("no/such/folder/image.") + ImageFormatName(format));
        QString error;
        EXPECT_FALSE(WriteChipImage(path, sampleImage(true), format, &error));
        EXPECT_EQ(error, path + QStringLiteral(": cannot be written: No such file or directory"));
        EXPECT_FALSE(QFile::exists(path));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    // An .epr that cannot be read is not replaced by one holding only the image.
    const QString large = dir.file(QStringLiteral("large.epr"));
    // This .epr is 8 + 2^20 + 1 bytes, past the read limit. Writing an .epr keeps the file's other
    // lines, so the file must be read first; when that read fails the write stops and the file
    // stays as it was.
    const QByteArray text = "[Notes]\n" + QByteArray(1 << 20, ';') + "\n";
    writeFile(large, text);
    QString error;
    EXPECT_FALSE(WriteChipImage(large, sampleImage(false), ImageFormat::Epr, &error));
    EXPECT_EQ(error,
              large + QStringLiteral(": the file cannot be read, so it is not overwritten: it is larger than 1 MiB"));
    EXPECT_EQ(readFile(large), text);
}
