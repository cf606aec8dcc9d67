#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

// A profile (INI) file kept line by line, with the semantics our files have always had:
// section and key names compare without regard to letter case, a value is the text after "="
// with surrounding blanks removed, and a write touches only the line of its key (or adds the
// key, or the section), so every other line comes back exactly as it was: its own line end (LF or
// CR LF, line by line) included. Added lines take the end most of the file's lines have.
class ProfileDocument {
public:
    ProfileDocument() = default;

    static ProfileDocument fromText(const QString& text);
    // File bytes as load() takes them: UTF-8, else byte for byte as Latin-1 (and written back so).
    // A UTF-8 byte order mark is not part of the text and is written back.
    static ProfileDocument fromBytes(const QByteArray& bytes);

    // The largest file load() takes unless told otherwise: the settings, EPROM data and image
    // files the tool writes are a few kilobytes, and a stray huge file must not fill the memory.
    static constexpr qint64 DefaultSizeLimit = qint64(1) << 20;

    enum class LoadError { None, Unreadable, TooLarge };

    // Reads the file. A file that does not exist gives an empty document and true; a file that
    // exists but cannot be read, or holds more than maxBytes bytes, gives false and leaves the
    // document empty, with *error saying which. The size is checked before the file is read,
    // and no more than maxBytes + 1 bytes are ever read (a device file reports no size).
    bool load(const QString& path, qint64 maxBytes = DefaultSizeLimit, LoadError* error = nullptr);
    // What a file command tells the user when load refused the file at path (default limit).
    static QString loadErrorText(const QString& path, LoadError error);

    // Writes the whole document with WriteFileDurably: the file holds either its old contents or
    // all of the new ones. False when it could not be written; *error then says why and the old
    // file is as it was.
    bool save(const QString& path, QString* error = nullptr) const;

    // The value of a key, or nothing when the section or key is absent. The first occurrence of
    // a section and of a key inside it wins, as with the system's profile routines.
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& fallback) const;

    // Replaces the value of the key, or adds the key at the end of its section, or adds the
    // section at the end of the document.
    void setValue(const QString& section, const QString& key, const QString& value);

    // The line (from 1) the key's value is read from: its first occurrence in the first section
    // of that name. 0 when there is none.
    int keyLine(const QString& section, const QString& key) const;
    // Takes out every section of that name, header and lines up to the next header.
    void removeSection(const QString& section);
    // Removes, from every section of this name after the first, the key lines that the first one
    // also has and that dropped() names: they are never read (the first section's value is), and
    // a file that gives a key twice reads as ambiguous.
    void removeShadowedKeys(const QString& section, const std::function<bool(const QString& key)>& dropped);

    bool hasSection(const QString& section) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;
    // Every key line of every section of that name, in file order, with its line (from 1): a key
    // given twice is listed twice, for readers that refuse a file naming one thing twice.
    struct KeyAt {
        QString key;
        int line = 0;
    };
    std::vector<KeyAt> keyLines(const QString& section) const;
    // Every section header in file order, with its line (from 1): a name given twice is listed
    // twice. The lines before the first header belong to no section and are not listed.
    std::vector<KeyAt> sectionLines() const;

    QString toText() const;
    // The text in the file's own encoding (with its byte order mark, if it had one), as save()
    // writes it.
    QByteArray toBytes() const;

private:
    // The lines in runs: the first run holds the lines before the first section header, every
    // later run a header line and the lines up to the next header. Lookups go through the two
    // indexes, built once at load, so reading a file of many sections costs time in proportion
    // to its size; adding a key shifts the lines of its own run only.
    // Every line keeps the end it was read with; only the last line of a file may have none.
    enum class LineEnd : quint8 { None, Lf, CrLf };
    struct Line {
        QString text;
        LineEnd end;
    };
    struct Run {
        std::vector<Line> lines;
        QHash<QString, int> keys; // folded key name -> line of its first occurrence in the run
    };
    std::vector<Run> m_runs = std::vector<Run>(1);
    QHash<QString, int> m_sectionRuns; // folded section name -> run of its first occurrence
    // The end the file's lines mostly have, for the lines a write adds.
    LineEnd m_newLineEnd = LineEnd::Lf;
    bool m_latin1 = false;
    bool m_bom = false; // a UTF-8 file that starts with a byte order mark keeps it

    static std::optional<QString> sectionName(const QString& line);
    static bool splitKey(const QString& line, QString* key, QString* value);
    // The form in which two names are equal exactly when they compare equal without letter case.
    static QString folded(const QString& name);
    Line newLine(const QString& text) const { return {text, m_newLineEnd}; }
    void appendLine(const Line& line);
    void indexRun(int run);
    // Splits the lines into runs again; for the rare write that makes a header of a key line.
    void rebuild();
    int findSection(const QString& section) const;
    int findKey(int run, const QString& key) const;
};

// The two classic profile routines, over a file path. A read that fails counts as an absent key;
// a write that fails returns false, leaves the file as it was and puts the reason in *error.
QString GetProfileString(const QString& section, const QString& key, const QString& fallback, const QString& path);
bool WriteProfileString(const QString& section, const QString& key, const QString& value, const QString& path,
                        QString* error = nullptr);

} // namespace kv
