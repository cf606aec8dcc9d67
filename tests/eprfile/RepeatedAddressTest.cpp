// A file that gives one address twice is refused, naming both lines: whichever value a reader
// took, the other would be silently dropped.
#include "ChipImage.h"
#include "DataPage.h"
#include "EpromDataFile.h"
#include "Harness.h"
#include "TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// An .epr with every data key "00" (key K on line 4 + K), then extra lines.
QByteArray eprWithAll(const QByteArray& tail) {
    QByteArray out = "[Device]\nName=DK5510\n[EPROM Data]\n";
    for (int a = 0; a < protocol::MemorySize; ++a)
        out += EpromDataFile::Key(a).toLatin1() + "=00\n";
    return out + tail;
}

QByteArray jsonData() {
    QByteArray out = "[0";
    for (int i = 1; i < protocol::MemorySize; ++i)
        out += ",0";
    return out + "]";
}

} // namespace

TEST(RepeatedAddress, ImageFilesNamingAByteTwiceAreRefusedWithBothLines) {
    struct Row {
        ImageFormat format;
        QByteArray bytes;
        const char* text;
    };
    const QByteArray eof = ":00000001FF\n";
    const QByteArray status = "[Status Data]\n0=0\n1=0\n2=0\n3=0\n4=0\n5=0\n6=0\n7=0\n";
    const Row rows[] = {
        // The same key again, another letter case, another spelling, a second section of the name.
        {ImageFormat::Epr, eprWithAll("7F=01\n"),
         "f:132: address 7F of section [EPROM Data] is given twice, on lines 131 (key 7F) and 132 (key 7F)"},
        {ImageFormat::Epr, eprWithAll("1a=01\n"),
         "f:132: address 1A of section [EPROM Data] is given twice, on lines 30 (key 1A) and 132 (key 1a)"},
        {ImageFormat::Epr, eprWithAll("05=01\n"),
         "f:132: address 5 of section [EPROM Data] is given twice, on lines 9 (key 5) and 132 (key 05)"},
        {ImageFormat::Epr, eprWithAll("[Device]\nX=1\n[eprom data]\n0=00\n"),
         "f:135: address 0 of section [EPROM Data] is given twice, on lines 4 (key 0) and 135 (key 0)"},
        {ImageFormat::Epr, eprWithAll(status + "3=00\n"),
         "f:141: address 3 of section [Status Data] is given twice, on lines 136 (key 3) and 141 (key 3)"},
        // Any key of the object, however it is written.
        {ImageFormat::Json, "{\"data\": " + jsonData() + ",\n\"data\": " + jsonData() + "}",
         "f:2: key \"data\" is given twice, on lines 1 and 2"},
        {ImageFormat::Json, "{\n\"status\": [0,0,0,0,0,0,0,0],\n\"data\": " + jsonData() + ",\n\"st\\u0061tus\": 1}",
         "f:4: key \"status\" is given twice, on lines 2 and 4"},
        {ImageFormat::Json, "{\"rom_id\": \"}\\\"{[\", \"data\": " + jsonData() + ", \"rom_id\": \"]\"}",
         "f:1: key \"rom_id\" is given twice, on lines 1 and 1"},
        // Two records over one address, with the same value or another.
        {ImageFormat::Hex, ":0100400012AD\n:0100400012AD\n" + eof,
         "f:2: address 0x0040 is given twice, on lines 1 and 2"},
        {ImageFormat::Hex, ":020000000102FB\n\n:020001000304F6\n" + eof,
         "f:3: address 0x0001 is given twice, on lines 1 and 3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ImageFileError error;
        EXPECT_FALSE(DecodeChipImage(row.bytes, row.format, QStringLiteral("f"), &error));
        EXPECT_EQ(error.text().toStdString(), row.text);
    }

    // Keys that only look alike are different keys: "Data" is no second "data" (and no key of
    // the format at all).
    ImageFileError error;
    EXPECT_FALSE(
        DecodeChipImage("{\"data\": " + jsonData() + ", \"Data\": 1}", ImageFormat::Json, QStringLiteral("f"), &error));
    EXPECT_TRUE(error.message.startsWith(QLatin1String("unknown key \"Data\""))) << error.text().toStdString();
}

TEST(RepeatedAddress, TheWindowOpenRefusesAnAddressGivenTwiceAndKeepsTheGrid) {
    testkit::Harness h;
    h.selectPage(1);
    auto& page = *h.find<DataPage>(QStringLiteral("pic2022"));
    page.setCellText(0x1A, QStringLiteral("11"));
    const QString path = h.config().file(QStringLiteral("twice.epr"));
    writeFile(path, eprWithAll("[Notes]\nA=1\n[EPROM DATA]\n1a=5A\n"));
    h.prompt().queueFileName(path);
    h.trigger(QStringLiteral("mnuOpenOtpFile"));
    EXPECT_EQ(h.prompt().texts(),
              QStringList{QStringLiteral(
                  "Error Opening Eprom Data File: The file twice.epr gives address 1A twice, on lines 30 and 135.")});
    EXPECT_EQ(page.cellText(0x1A), QStringLiteral("11"));

    // Other keys given twice name no byte of the chip.
    writeFile(path, eprWithAll("Note=1\nnote=2\n"));
    h.prompt().clear();
    h.prompt().queueFileName(path);
    h.trigger(QStringLiteral("mnuOpenOtpFile"));
    EXPECT_TRUE(h.prompt().texts().isEmpty()) << h.prompt().texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(page.cellText(0x1A), QStringLiteral("00"));
}

// A save over a file with a second data section of the same name leaves a file the open takes
// again: the grid's values, not the shadowed ones of the later section.
TEST(RepeatedAddress, ASaveOverARepeatedSectionReopens) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("twice.epr"));
    writeFile(path, "[Eprom Data]\n7F=AB\n[eprom data]\n2=second\n; kept\nName=kept too\n");
    QStringList cells;
    QString error;
    ASSERT_TRUE(EpromDataFile::Read(path, EpromDataFile::Epr(), EpromDataFile::Addresses - 1, &cells, &error))
        << error.toStdString();
    cells[2] = QStringLiteral("5A");
    ASSERT_TRUE(EpromDataFile::Write(path, EpromDataFile::Epr(), cells, true, &error)) << error.toStdString();

    QStringList again;
    ASSERT_TRUE(EpromDataFile::Read(path, EpromDataFile::Epr(), EpromDataFile::Addresses - 1, &again, &error))
        << error.toStdString();
    EXPECT_EQ(again[2], QStringLiteral("5A"));
    EXPECT_EQ(again[0x7F], QStringLiteral("AB"));
    const QByteArray saved = readFile(path);
    EXPECT_FALSE(saved.contains("2=second"));
    EXPECT_TRUE(saved.contains("; kept\nName=kept too\n")); // lines that are no address stay
}
