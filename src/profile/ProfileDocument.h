#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv {

// A profile (INI) file kept line by line, with the semantics our files have always had:
// section and key names compare without regard to letter case, a value is the text after "="
// with surrounding blanks removed, and a write touches only the line of its key (or adds the
// key, or the section), so every other line comes back exactly as it was.
class ProfileDocument {
public:
    ProfileDocument() = default;

    static ProfileDocument fromText(const QString& text);

    // Reads the file. A file that does not exist gives an empty document and true; a file that
    // exists but cannot be read gives false and leaves the document empty.
    bool load(const QString& path);

    // Writes the whole document through a temporary file renamed over the target, so a reader
    // never sees a torn file. Returns false when the folder or file cannot be written.
    bool save(const QString& path) const;

    // The value of a key, or nothing when the section or key is absent. The first occurrence of
    // a section and of a key inside it wins, as with the system's profile routines.
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& fallback) const;

    // Replaces the value of the key, or adds the key at the end of its section, or adds the
    // section at the end of the document.
    void setValue(const QString& section, const QString& key, const QString& value);

    bool hasSection(const QString& section) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    QString toText() const;

private:
    struct Line {
        QString text;
    };
    std::vector<Line> m_lines;
    QString m_eol = QStringLiteral("\n");
    bool m_latin1 = false;

    static std::optional<QString> sectionName(const QString& line);
    static bool splitKey(const QString& line, QString* key, QString* value);
    int findSection(const QString& section) const;
    int findKey(int sectionLine, const QString& key) const;
    int sectionEnd(int sectionLine) const;
};

// The two classic profile routines, over a file path. A read that fails counts as an absent key;
// a write that fails returns false and leaves the file as it was.
QString GetProfileString(const QString& section, const QString& key, const QString& fallback, const QString& path);
bool WriteProfileString(const QString& section, const QString& key, const QString& value, const QString& path);

} // namespace kv
