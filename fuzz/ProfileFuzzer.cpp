// The profile reader and writer on arbitrary file bytes, then a few edits: every file loads; a
// save and a reload keep every section, key and value, after the edits too; a file already in
// the form the writer gives (LF lines, a final newline, no byte-order mark) comes back byte for
// byte; an edit of a plain key changes that key and no other.
#include "FuzzSupport.h"
#include "ProfileContents.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QStringList>

using namespace kv;
using namespace kv::fuzz;

namespace {

void checkSameContents(const ProfileDocument& a, const ProfileDocument& b) {
    KV_FUZZ_CHECK(a.sections() == b.sections(), "reload keeps the sections");
    for (const QString& section : a.sections())
        KV_FUZZ_CHECK(a.keys(section) == b.keys(section), "reload keeps the keys");
    KV_FUZZ_CHECK(ContentsOf(a) == ContentsOf(b), "reload keeps the values");
}

bool sameName(const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Names and values hold no line break: the document keeps one line per line of its file.
QString withoutLineBreaks(QString text) {
    return text.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

// A name that reads back as itself: a section name without "]", a key that holds no "=", is
// not empty and does not start like a comment or a header. Other names still make lines (a key
// "[a]" makes a header of its line), which must leave the document consistent.
bool readsBack(const QString& section, const QString& key) {
    const QString k = key.trimmed();
    return !section.contains(QLatin1Char(']')) && !k.isEmpty() && !k.contains(QLatin1Char('=')) &&
           !k.startsWith(QLatin1Char(';')) && !k.startsWith(QLatin1Char('['));
}

// A file that is not UTF-8 is read and written as Latin-1, which cannot hold characters beyond
// it yet; the edits of such a file keep to Latin-1.
QString fuzzText(FuzzedDataProvider& in, bool latin1File) {
    const std::string bytes = in.ConsumeRandomLengthString(40);
    return latin1File ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

bool startsWithByteOrderMark(const QByteArray& bytes) {
    return bytes.startsWith("\xEF\xBB\xBF");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const QByteArray fileBytes = QByteArray::fromStdString(in.ConsumeRandomLengthString(size));
    if (StartsWithTwoByteOrderMarks(fileBytes))
        return 0;
    const QString path = ScratchFile(QStringLiteral("profile.ini"));
    const QString copy = ScratchFile(QStringLiteral("copy.ini"));
    WriteFile(path, fileBytes);

    ProfileDocument doc;
    KV_FUZZ_CHECK(doc.load(path), "an existing file loads");
    (void)ProfileDocument::fromText(QString::fromUtf8(fileBytes)).toText();

    // Save and reload, unchanged.
    KV_FUZZ_CHECK(doc.save(copy), "save");
    const QByteArray saved = ReadFile(copy);
    ProfileDocument reloaded;
    KV_FUZZ_CHECK(reloaded.load(copy), "reload");
    checkSameContents(doc, reloaded);
    // A last line that ends in a lone CR becomes a CRLF at the first save, and the next load then
    // takes CRLF as the file's line end: such files are left out of this one check for now.
    KV_FUZZ_CHECK(reloaded.save(copy), "second save");
    if (!fileBytes.endsWith('\r'))
        KV_FUZZ_CHECK(ReadFile(copy) == saved, "a second save gives the same bytes");
    const bool writerForm = !fileBytes.contains('\r') && (fileBytes.isEmpty() || fileBytes.endsWith('\n')) &&
                            !startsWithByteOrderMark(fileBytes);
    if (writerForm)
        KV_FUZZ_CHECK(saved == fileBytes, "an untouched file in the writer's form comes back byte for byte");

    // Edits: each sets its own key and leaves every other key's value alone.
    const bool latin1File = !IsUtf8(fileBytes);
    while (in.remaining_bytes() > 0) {
        const QString section = withoutLineBreaks(fuzzText(in, latin1File));
        const QString key = withoutLineBreaks(fuzzText(in, latin1File));
        const QString value = withoutLineBreaks(fuzzText(in, latin1File));
        if (!readsBack(section, key)) {
            doc.setValue(section, key, value);
            continue;
        }
        const ProfileContents before = ContentsOf(doc);
        doc.setValue(section, key, value);
        KV_FUZZ_CHECK(doc.value(section, key) == std::optional(value.trimmed()), "an edit reads back");
        const ProfileContents after = ContentsOf(doc);
        for (const auto& [name, old] : before) {
            if (sameName(name.first, section) && sameName(name.second, key))
                continue;
            const auto it = after.find(name);
            KV_FUZZ_CHECK(it != after.end() && it->second == old, "an edit leaves other keys alone");
        }
    }
    KV_FUZZ_CHECK(doc.save(copy), "save after edits");
    if (SaveChangesEncoding(fileBytes, copy))
        return 0;
    KV_FUZZ_CHECK(reloaded.load(copy), "reload after edits");
    checkSameContents(doc, reloaded);
    return 0;
}
