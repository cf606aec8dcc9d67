/*
 * Checks ProfileDocument, which parses INI-style text into sections and keys, answers lookups with
 * letter case ignored, and writes one key at a time while keeping every other line, line end and
 * byte order mark as it was. The in-memory tests build documents with fromText or fromBytes and
 * compare the toText or toBytes output exactly. The file tests go through GetProfileString and
 * WriteProfileString in a TempConfig folder, and through load with its size limit. The last test
 * reparses the text after each setValue and requires every lookup to agree with that fresh parse.
 */
#include "ProfileDocument.h"
#include "TempConfig.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kv;

TEST(ProfileDocument, ReadsNamesWithoutLetterCaseAndTrimsValues) {
    // The value keeps its inner "; old" because only the blanks around names and values are cut,
    // not trailing semicolon text; the later [system] header repeats the first section's name in
    // another letter case.
    const auto doc = ProfileDocument::fromText(QStringLiteral("; comment\n[System]\n  memory SIZE =  False ; old \n"
                                                              "[Logging]\nMODE/WOE=True\nEmpty=\n[system]\nX=1\n"));
    EXPECT_EQ(doc.value(QStringLiteral("SYSTEM"), QStringLiteral("Memory Size")), QStringLiteral("False ; old"));
    EXPECT_EQ(doc.value(QStringLiteral("logging"), QStringLiteral("mode/woe")), QStringLiteral("True"));
    // An empty value is present: value gives an engaged, empty QString, unlike the absent key on
    // the next line, which gives no value.
    EXPECT_EQ(doc.value(QStringLiteral("Logging"), QStringLiteral("Empty")), QString());
    EXPECT_FALSE(doc.value(QStringLiteral("Logging"), QStringLiteral("Missing")));
    // A section that does not exist gives no value, not an error.
    EXPECT_FALSE(doc.value(QStringLiteral("Nowhere"), QStringLiteral("X")));
    // The first section of a name wins.
    EXPECT_FALSE(doc.value(QStringLiteral("System"), QStringLiteral("X")));
    // keys lists a section's keys in file order, spelled as in the file rather than as asked.
    EXPECT_EQ(doc.keys(QStringLiteral("logging")), QStringList({QStringLiteral("MODE/WOE"), QStringLiteral("Empty")}));
}

TEST(ProfileDocument, WritesTouchOnlyTheirKeyAndKeepEveryOtherLine) {
    const QString original = QStringLiteral("; kept\r\n[A]\r\nk1 = v1\r\n\r\n[B]\r\n# odd line\r\nk2=v2\r\n");
    auto doc = ProfileDocument::fromText(original);
    // The lookup in other letter cases finds k1; the line is rewritten as k1=new, keeping the
    // file's spelling of the key and dropping the blanks around the equals sign.
    doc.setValue(QStringLiteral("a"), QStringLiteral("K1"), QStringLiteral("new"));
    // A new key in an existing section goes right after that section's last key line, ahead of the
    // blank line that separates [A] from [B].
    doc.setValue(QStringLiteral("A"), QStringLiteral("k3"), QStringLiteral("v3"));
    // A missing section is appended after one blank line, with its header and key using the
    // document's CR LF ends.
    doc.setValue(QStringLiteral("C"), QStringLiteral("k4"), QStringLiteral("v4"));
    EXPECT_EQ(doc.toText(), QStringLiteral("; kept\r\n[A]\r\nk1=new\r\nk3=v3\r\n\r\n[B]\r\n# odd line\r\nk2=v2\r\n"
                                           "\r\n[C]\r\nk4=v4\r\n"));
}

TEST(ProfileDocument, EveryLineKeepsItsOwnEndAndTheByteOrderMarkStays) {
    struct Row {
        const char* name;
        QByteArray before;
        const char* section; // nullptr: written back unchanged
        const char* key;
        QByteArray after;
    };
    // Each row loads bytes, may set one key to 9, and compares the bytes written back. In the
    // most-common-end row the ends count two CR LF against one LF, so the added header and key use
    // CR LF. An unended last line gets the only end seen once a line is put after it. Only the
    // first byte order mark is taken off; the second one stays as text of the first line.
    const Row rows[] = {
        {"mixed ends, untouched", "[A]\r\nk=1\nj=2\r\n", nullptr, nullptr, "[A]\r\nk=1\nj=2\r\n"},
        {"a replaced line keeps its end", "[A]\r\nk=1\nj=2\r\n", "A", "k", "[A]\r\nk=9\nj=2\r\n"},
        {"one CR LF line among LF lines", "[A]\nk=1\r\nj=2\n", "A", "n", "[A]\nk=1\r\nj=2\nn=9\n"},
        {"new lines take the most common end", "[A]\r\nk=1\nj=2\r\n", "B", "x",
         "[A]\r\nk=1\nj=2\r\n\r\n[B]\r\nx=9\r\n"},
        {"no end on the last line, untouched", "[A]\r\nk=1", nullptr, nullptr, "[A]\r\nk=1"},
        {"a line added after an unended one", "[A]\r\nk=1", "A", "j", "[A]\r\nk=1\r\nj=9\r\n"},
        {"byte order mark", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "\xEF\xBB\xBF[A]\nk=9\n"},
        {"a mark after the mark is text", "\xEF\xBB\xBF\xEF\xBB\xBF;\n[A]\n", "A", "k",
         "\xEF\xBB\xBF\xEF\xBB\xBF;\n[A]\nk=9\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto doc = ProfileDocument::fromBytes(row.before);
        // Rows with no section check the plain round trip, with no write at all.
        if (row.section)
            doc.setValue(QString::fromLatin1(row.section), QString::fromLatin1(row.key), QStringLiteral("9"));
        EXPECT_EQ(doc.toBytes(), row.after);
    }
    // The mark is not part of the first section's name.
    EXPECT_EQ(ProfileDocument::fromBytes("\xEF\xBB\xBF[A]\nk=1\n").value(QStringLiteral("A"), QStringLiteral("k")),
              QStringLiteral("1"));
}

TEST(ProfileDocument, FileRoutinesCreateReplaceAndSaveWhole) {
    TempConfig dir;
    const QString path = dir.file(QStringLiteral("x.ini"));
    // With no file at the path, the default comes back.
    EXPECT_EQ(GetProfileString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("dflt"), path),
              QStringLiteral("dflt"));
    ASSERT_TRUE(WriteProfileString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("1"), path));
    // The second write finds the same key in another letter case and replaces its value; the line
    // keeps the spelling from the first write.
    ASSERT_TRUE(WriteProfileString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2"), path));
    // A file created from nothing uses LF ends and has no blank lines.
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
    // 0xE9 alone is not valid UTF-8, and writing Rev must leave that byte exactly as it is.
    dir.write(QStringLiteral("l.ini"), QByteArray("[Device]\nName=Caf\xe9\n"));
    const QString path = dir.file(QStringLiteral("l.ini"));
    ASSERT_TRUE(WriteProfileString(QStringLiteral("Device"), QStringLiteral("Rev"), QStringLiteral("2"), path));
    EXPECT_EQ(dir.read(QStringLiteral("l.ini")), QByteArray("[Device]\nName=Caf\xe9\nRev=2\n"));
}

TEST(ProfileDocument, LoadRefusesFilesOverTheLimit) {
    TempConfig dir;
    const QString path = dir.file(QStringLiteral("big.ini"));
    const QByteArray head = "[S]\nK=1\n";
    constexpr qint64 Limit = 4096;
    struct Row {
        qint64 size;
        bool loads;
        ProfileDocument::LoadError error;
    };
    for (const Row& row : {Row{Limit, true, ProfileDocument::LoadError::None},
                           Row{Limit + 1, false, ProfileDocument::LoadError::TooLarge}}) {
        // The key first, a comment line bringing the file to its size.
        const QByteArray text = head + ';' + QByteArray(row.size - head.size() - 2, 'x') + '\n';
        dir.write(QStringLiteral("big.ini"), text);
        ProfileDocument doc;
        // The preset is a value neither row expects, so the check below shows that load wrote the
        // error itself.
        ProfileDocument::LoadError error = ProfileDocument::LoadError::Unreadable;
        // The limit is inclusive: exactly 4096 bytes load, and 4097 fail with TooLarge.
        EXPECT_EQ(doc.load(path, Limit, &error), row.loads) << row.size;
        EXPECT_EQ(error, row.error) << row.size;
        // After a refused load, the document has none of the file's keys.
        EXPECT_EQ(doc.value(QStringLiteral("S"), QStringLiteral("K")),
                  row.loads ? std::optional(QStringLiteral("1")) : std::nullopt);
        // In both rows, loading leaves the file on disk unchanged.
        EXPECT_EQ(dir.read(QStringLiteral("big.ini")), text);
    }
    // A file that gives no size is cut off by the read itself.
    ProfileDocument endless;
    ProfileDocument::LoadError error = ProfileDocument::LoadError::None;
    EXPECT_FALSE(endless.load(QStringLiteral("/dev/zero"), Limit, &error));
    EXPECT_EQ(error, ProfileDocument::LoadError::TooLarge);
    // Without a limit given, a file the tool reads is at most 1 MiB.
    dir.write(QStringLiteral("big.ini"), QByteArray(ProfileDocument::DefaultSizeLimit + 1, '\n'));
    // With only the path given, load uses DefaultSizeLimit, so a file one byte over it is refused.
    EXPECT_FALSE(endless.load(path));
    // A path with no file behind it loads successfully, and error is set back to None.
    EXPECT_TRUE(ProfileDocument().load(dir.file(QStringLiteral("none.ini")), Limit, &error));
    EXPECT_EQ(error, ProfileDocument::LoadError::None);
}

// Lookups go through an index built at load and kept up by every write; after each write the
// document must answer exactly as the same text read afresh does.
TEST(ProfileDocument, LookupsAfterWritesMatchAFreshRead) {
    // The text has a key-like comment before any section, a second [a] after [b], the keys k and K
    // in one section, two blank lines, a non-ASCII name whose letter case differs, and an empty
    // [C].
    auto doc = ProfileDocument::fromText(QStringLiteral("; head=1\n[A]\nk=1\nK=2\n\n\n[b]\nx=1\n[a]\nk=3\nz=4\n"
                                                        "[\u00c4rger]\n\u00e4=1\n[C]\n"));
    // The names include ones absent from the text and ones with brackets or an equals sign, which
    // the writes below create.
    const QStringList sectionNames = {QStringLiteral("A"),          QStringLiteral("a"),   QStringLiteral("B"),
                                      QStringLiteral("\u00e4rger"), QStringLiteral("C"),   QStringLiteral("New"),
                                      QStringLiteral("[x"),         QStringLiteral("x=y]")};
    const QStringList keyNames = {QStringLiteral("k"),  QStringLiteral("K"),      QStringLiteral("z"),
                                  QStringLiteral("x"),  QStringLiteral("\u00c4"), QStringLiteral("n"),
                                  QStringLiteral("[x"), QStringLiteral("head")};
    // Reparses the current text and compares sections, hasSection, keys and every value for all
    // name pairs, so the state kept by the writes must equal a fresh parse.
    const auto expectSameAsFresh = [&](const char* step) {
        const auto fresh = ProfileDocument::fromText(doc.toText());
        EXPECT_EQ(doc.sections(), fresh.sections()) << step;
        for (const QString& s : sectionNames) {
            EXPECT_EQ(doc.hasSection(s), fresh.hasSection(s)) << step << " " << s.toStdString();
            EXPECT_EQ(doc.keys(s), fresh.keys(s)) << step << " " << s.toStdString();
            for (const QString& k : keyNames)
                EXPECT_EQ(doc.value(s, k), fresh.value(s, k))
                    << step << " [" << s.toStdString() << "] " << k.toStdString();
        }
    };
    expectSameAsFresh("loaded");
    // The first [A] and its first k win, in any letter case, before and after writes.
    EXPECT_EQ(doc.value(QStringLiteral("a"), QStringLiteral("K")), QStringLiteral("1"));
    // z exists only in the second [a], which lookups never reach.
    EXPECT_FALSE(doc.value(QStringLiteral("A"), QStringLiteral("z")));
    // Letter case is ignored beyond ASCII as well, so the upper- and lower-case forms of the
    // umlaut match.
    EXPECT_EQ(doc.value(QStringLiteral("\u00e4RGER"), QStringLiteral("\u00c4")), QStringLiteral("1"));

    doc.setValue(QStringLiteral("a"), QStringLiteral("n"), QStringLiteral("5")); // into the first [A], before blanks
    expectSameAsFresh("key added to an earlier section");
    EXPECT_EQ(doc.value(QStringLiteral("A"), QStringLiteral("N")), QStringLiteral("5"));
    EXPECT_EQ(doc.value(QStringLiteral("b"), QStringLiteral("x")), QStringLiteral("1"));
    // This replaces the first k=1 line; K=2 in the same section stays, and keys still lists it.
    doc.setValue(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("6"));
    expectSameAsFresh("first key replaced");
    EXPECT_EQ(doc.keys(QStringLiteral("A")),
              QStringList({QStringLiteral("k"), QStringLiteral("K"), QStringLiteral("n")}));
    EXPECT_EQ(doc.value(QStringLiteral("A"), QStringLiteral("k")), QStringLiteral("6"));
    doc.setValue(QStringLiteral("C"), QStringLiteral("z"), QStringLiteral("7")); // a section with no lines yet
    doc.setValue(QStringLiteral("New"), QStringLiteral("k"), QStringLiteral("8"));
    // The lower-case name finds the [New] section just created, so k2 lands under it.
    doc.setValue(QStringLiteral("new"), QStringLiteral("k2"), QStringLiteral("9"));
    expectSameAsFresh("sections added");
    // Writes whose line reads back as a section header: the header counts from then on.
    doc.setValue(QStringLiteral("New"), QStringLiteral("[x"), QStringLiteral("]"));
    expectSameAsFresh("key line that is a header");
    EXPECT_TRUE(doc.hasSection(QStringLiteral("x=")));
    // This appends the header "[x=y]]" after a blank line, then the key line "[x=1" beneath it.
    doc.setValue(QStringLiteral("x=y]"), QStringLiteral("[x"), QStringLiteral("1"));
    expectSameAsFresh("section name that reads back as another");
    // n=5 sits before the two blank lines, and z=7 fills the once-empty [C] ahead of the new
    // [New].
    EXPECT_EQ(doc.toText(), QStringLiteral("; head=1\n[A]\nk=6\nK=2\nn=5\n\n\n[b]\nx=1\n[a]\nk=3\nz=4\n"
                                           "[\u00c4rger]\n\u00e4=1\n[C]\nz=7\n\n[New]\nk=8\nk2=9\n[x=]\n\n[x=y]]\n"
                                           "[x=1\n"));
}
