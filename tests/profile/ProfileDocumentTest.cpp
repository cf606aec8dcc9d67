#include "ProfileDocument.h"
#include "TempConfig.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kv;

TEST(ProfileDocument, ReadsNamesWithoutLetterCaseAndTrimsValues) {
    const auto doc = ProfileDocument::fromText(QStringLiteral("; comment\n[System]\n  memory SIZE =  False ; old \n"
                                                              "[Logging]\nMODE/WOE=True\nEmpty=\n[system]\nX=1\n"));
    EXPECT_EQ(doc.value(QStringLiteral("SYSTEM"), QStringLiteral("Memory Size")), QStringLiteral("False ; old"));
    EXPECT_EQ(doc.value(QStringLiteral("logging"), QStringLiteral("mode/woe")), QStringLiteral("True"));
    EXPECT_EQ(doc.value(QStringLiteral("Logging"), QStringLiteral("Empty")), QString());
    EXPECT_FALSE(doc.value(QStringLiteral("Logging"), QStringLiteral("Missing")));
    EXPECT_FALSE(doc.value(QStringLiteral("Nowhere"), QStringLiteral("X")));
    // The first section of a name wins.
    EXPECT_FALSE(doc.value(QStringLiteral("System"), QStringLiteral("X")));
    EXPECT_EQ(doc.keys(QStringLiteral("logging")), QStringList({QStringLiteral("MODE/WOE"), QStringLiteral("Empty")}));
}

TEST(ProfileDocument, WritesTouchOnlyTheirKeyAndKeepEveryOtherLine) {
    const QString original = QStringLiteral("; kept\r\n[A]\r\nk1 = v1\r\n\r\n[B]\r\n# odd line\r\nk2=v2\r\n");
    auto doc = ProfileDocument::fromText(original);
    doc.setValue(QStringLiteral("a"), QStringLiteral("K1"), QStringLiteral("new"));
    doc.setValue(QStringLiteral("A"), QStringLiteral("k3"), QStringLiteral("v3"));
    doc.setValue(QStringLiteral("C"), QStringLiteral("k4"), QStringLiteral("v4"));
    EXPECT_EQ(doc.toText(), QStringLiteral("; kept\r\n[A]\r\nk1=new\r\nk3=v3\r\n\r\n[B]\r\n# odd line\r\nk2=v2\r\n"
                                           "\r\n[C]\r\nk4=v4\r\n"));
}

TEST(ProfileDocument, FileRoutinesCreateReplaceAndSaveWhole) {
    TempConfig dir;
    const QString path = dir.file(QStringLiteral("x.ini"));
    EXPECT_EQ(GetProfileString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("dflt"), path),
              QStringLiteral("dflt"));
    ASSERT_TRUE(WriteProfileString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("1"), path));
    ASSERT_TRUE(WriteProfileString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2"), path));
    EXPECT_EQ(dir.read(QStringLiteral("x.ini")), QByteArray("[S]\nK=2\n"));
    EXPECT_EQ(GetProfileString(QStringLiteral("S"), QStringLiteral("K"), QString(), path), QStringLiteral("2"));
    // Nothing but the file itself is left in the folder: no temporary files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("x.ini")});
    // A folder that does not exist cannot be written; the write says so.
    EXPECT_FALSE(WriteProfileString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("1"),
                                    dir.file(QStringLiteral("no/such/dir/x.ini"))));
}

TEST(ProfileDocument, SingleByteFilesComeBackByteForByte) {
    TempConfig dir;
    dir.write(QStringLiteral("l.ini"), QByteArray("[Device]\nName=Caf\xe9\n"));
    const QString path = dir.file(QStringLiteral("l.ini"));
    ASSERT_TRUE(WriteProfileString(QStringLiteral("Device"), QStringLiteral("Rev"), QStringLiteral("2"), path));
    EXPECT_EQ(dir.read(QStringLiteral("l.ini")), QByteArray("[Device]\nName=Caf\xe9\nRev=2\n"));
}
