/*
 * Keeps an INI-style profile as its exact lines, each with the line end it had, so that a rewrite
 * returns every untouched byte. The lines are grouped into runs: run 0 holds what comes before the
 * first section header, and each later run starts with a header line. Two indexes speed up
 * lookups: m_sectionRuns maps a case-folded section name to its first run, and each run's keys map
 * a folded key to its line within the run. Any edit that can turn a line into a header, or remove
 * runs, calls rebuild so the runs and indexes match the text again. load and save read and write
 * bytes through DurableFile, which enforces the size limit and replaces files atomically.
 */
#include "ProfileDocument.h"

#include "DurableFile.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace kv {

// Splits on line feeds; a CR just before a feed belongs to that line's end. A text ending in a
// feed gives no empty last line ("a\n" is one Lf line), and only a final unterminated line gets
// LineEnd::None.
ProfileDocument ProfileDocument::fromText(const QString& text) {
    ProfileDocument doc;
    qsizetype lf = 0;
    qsizetype crlf = 0;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype feed = text.indexOf(QLatin1Char('\n'), at);
        if (feed < 0) {
            doc.appendLine({text.mid(at), LineEnd::None});
            break;
        }
        const bool cr = feed > at && text[feed - 1] == QLatin1Char('\r');
        doc.appendLine({text.mid(at, feed - at - (cr ? 1 : 0)), cr ? LineEnd::CrLf : LineEnd::Lf});
        ++(cr ? crlf : lf);
        at = feed + 1;
    }
    // A tie goes to CR LF: a file with any is one edited on Windows.
    doc.m_newLineEnd = crlf > 0 && crlf >= lf ? LineEnd::CrLf : LineEnd::Lf;
    // Run 0 has no header, so indexing starts at run 1.
    for (int run = 1; run < int(doc.m_runs.size()); ++run)
        doc.indexRun(run);
    return doc;
}

// A header line opens a new run; any other line joins the last run, so a run must already exist
// here.
void ProfileDocument::appendLine(const Line& line) {
    if (sectionName(line.text))
        m_runs.push_back({{line}, {}});
    else
        m_runs.back().lines.push_back(line);
}

void ProfileDocument::indexRun(int run) {
    // Runs are indexed in file order, so an earlier section or key of the same name stays found.
    Run& r = m_runs[run];
    const QString section = folded(*sectionName(r.lines.front().text));
    if (!m_sectionRuns.contains(section))
        m_sectionRuns.insert(section, run);
    r.keys.clear();
    for (int i = 1; i < int(r.lines.size()); ++i) {
        QString key, value;
        if (!splitKey(r.lines[i].text, &key, &value))
            continue;
        key = folded(key);
        if (!r.keys.contains(key))
            r.keys.insert(key, i);
    }
}

// Re-feeds every line in order, as fromText does, so a line that now reads as a header starts its
// own run and all indexes are rebuilt from scratch.
void ProfileDocument::rebuild() {
    const std::vector<Run> runs = std::move(m_runs);
    m_runs = std::vector<Run>(1);
    m_sectionRuns.clear();
    for (const Run& r : runs)
        for (const Line& line : r.lines)
            appendLine(line);
    for (int run = 1; run < int(m_runs.size()); ++run)
        indexRun(run);
}

// Folds whole code points, joining a surrogate pair before folding, so "Voltage" and "VOLTAGE"
// share the key "voltage".
QString ProfileDocument::folded(const QString& name) {
    // Code point by code point, as QString::compare folds letter case.
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        }
        c = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
    }
    return out;
}

// A missing file is not an error: it loads as an empty document and returns true, which lets
// WriteProfileString create the file.
bool ProfileDocument::load(const QString& path, qint64 maxBytes, LoadError* error) {
    *this = ProfileDocument();
    LoadError unused;
    LoadError& why = error ? *error : unused;
    why = LoadError::None;
    QByteArray bytes;
    switch (ReadFileLimited(path, maxBytes, &bytes)) {
    case LimitedRead::Read:
        break;
    case LimitedRead::Missing:
        return true;
    case LimitedRead::Unreadable:
        why = LoadError::Unreadable;
        return false;
    case LimitedRead::TooLarge:
        why = LoadError::TooLarge;
        return false;
    }
    *this = fromBytes(bytes);
    return true;
}

ProfileDocument ProfileDocument::fromBytes(const QByteArray& bytes) {
    static const QByteArray Bom = QByteArrayLiteral("\xEF\xBB\xBF");
    const bool bom = bytes.startsWith(Bom);
    // The mark is taken off here, once; one more after it is text and comes back as it was.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(bom ? bytes.mid(Bom.size()) : bytes);
    // Files written elsewhere may be in a single-byte code page; read them byte for byte so
    // that a rewrite gives every untouched byte back.
    const bool latin1 = decoder.hasError();
    // On a decoding error the whole input is reread as Latin-1, BOM bytes included, so three such
    // bytes come back as three characters and toBytes writes them out unchanged; m_bom therefore
    // stays false.
    ProfileDocument doc = fromText(latin1 ? QString::fromLatin1(bytes) : text);
    doc.m_latin1 = latin1;
    doc.m_bom = bom && !latin1;
    return doc;
}

QByteArray ProfileDocument::toBytes() const {
    const QString text = toText();
    if (m_latin1)
        return text.toLatin1();
    return m_bom ? QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8() : text.toUtf8();
}

bool ProfileDocument::save(const QString& path, QString* error) const {
    return WriteFileDurably(path, toBytes(), error);
}

// "[Main] ; note" gives "Main"; "[Main" gives nothing, because the closing bracket is required;
// "[]" gives an empty name.
std::optional<QString> ProfileDocument::sectionName(const QString& line) {
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const auto close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

// A line whose trimmed text has no '=' or starts with '=' is not a key; "  Rate = 5 " gives key
// "Rate" and value "5".
bool ProfileDocument::splitKey(const QString& line, QString* key, QString* value) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return false;
    const auto eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    *value = t.mid(eq + 1).trimmed();
    return !key->isEmpty();
}

int ProfileDocument::findSection(const QString& section) const {
    return m_sectionRuns.value(folded(section.trimmed()), -1);
}

int ProfileDocument::findKey(int run, const QString& key) const {
    return m_runs[run].keys.value(folded(key.trimmed()), -1);
}

// Only the first run of a section and the first matching line in it are found, so later duplicates
// are never returned.
std::optional<QString> ProfileDocument::value(const QString& section, const QString& key) const {
    const int s = findSection(section);
    if (s < 0)
        return std::nullopt;
    const int k = findKey(s, key);
    if (k < 0)
        return std::nullopt;
    QString name, v;
    splitKey(m_runs[s].lines[k].text, &name, &v);
    return v;
}

QString ProfileDocument::value(const QString& section, const QString& key, const QString& fallback) const {
    const auto v = value(section, key);
    return v ? *v : fallback;
}

// The key is trimmed and the value is written exactly as given.
void ProfileDocument::setValue(const QString& section, const QString& key, const QString& value) {
    const QString line = key.trimmed() + QLatin1Char('=') + value;
    const int s = findSection(section);
    if (s < 0) {
        const Run& last = m_runs.back();
        // A blank line separates the new section from the one before it, unless the document
        // already ends with a blank line or has no lines.
        if (!last.lines.empty() && !last.lines.back().text.trimmed().isEmpty())
            m_runs.back().lines.push_back(newLine(QString()));
        m_runs.push_back({{newLine(QLatin1Char('[') + section.trimmed() + QLatin1Char(']')), newLine(line)}, {}});
        // Key "[a" with value "]" gives the line "[a=]", which reads as a header, so the runs are
        // split again instead of just indexed.
        if (sectionName(line))
            rebuild();
        else
            indexRun(int(m_runs.size()) - 1);
        return;
    }
    Run& run = m_runs[s];
    const int k = findKey(s, key);
    if (k >= 0) {
        // The key keeps the spelling the file gave it, and its line its end.
        QString existing, old;
        splitKey(run.lines[k].text, &existing, &old);
        // Only the text changes; the line's stored end stays as it was.
        run.lines[k].text = existing + QLatin1Char('=') + value;
        if (sectionName(run.lines[k].text))
            rebuild();
        return;
    }
    // After the section's last non-blank line, so blank separator lines stay between sections.
    // Only blank lines follow that place, so no indexed key moves.
    int at = int(run.lines.size());
    while (at > 1 && run.lines[at - 1].text.trimmed().isEmpty())
        --at;
    run.lines.insert(run.lines.begin() + at, newLine(line));
    if (sectionName(line)) {
        rebuild();
        return;
    }
    QString name, v;
    // The line is indexed under the key splitKey reads from it, which can differ from key ("a=b"
    // is read as key "a"), and is skipped if that key is already indexed.
    if (splitKey(line, &name, &v) && !run.keys.contains(folded(name)))
        run.keys.insert(folded(name), at);
}

// Returns a 1-based file line number, or 0 when the key is absent: with 2 lines in run 0 and the
// key at index 3 of run 1, this gives 2 + 3 + 1 = 6.
int ProfileDocument::keyLine(const QString& section, const QString& key) const {
    const int s = findSection(section);
    const int k = s < 0 ? -1 : findKey(s, key);
    if (k < 0)
        return 0;
    int line = k + 1;
    for (int run = 0; run < s; ++run)
        line += int(m_runs[run].lines.size());
    return line;
}

void ProfileDocument::removeSection(const QString& section) {
    const QString name = folded(section.trimmed());
    const auto named = [&](const Run& run) {
        const auto header = run.lines.empty() ? std::nullopt : sectionName(run.lines.front().text);
        return header && folded(*header) == name;
    };
    // Removes every run with that header, duplicates included; run 0 has no header and never
    // matches.
    if (std::erase_if(m_runs, named) > 0)
        rebuild();
}

// Removes, from the later runs of a repeated section, key lines that lookups can never reach
// because the first run has the same key, and only those that dropped accepts. The first run is
// left as it is.
void ProfileDocument::removeShadowedKeys(const QString& section,
                                         const std::function<bool(const QString& key)>& dropped) {
    const int first = findSection(section);
    if (first < 0)
        return;
    const QString name = folded(section.trimmed());
    bool removed = false;
    for (std::size_t run = std::size_t(first) + 1; run < m_runs.size(); ++run) {
        std::vector<Line>& lines = m_runs[run].lines;
        if (folded(*sectionName(lines.front().text)) != name)
            continue;
        // Walks backwards so an erase does not shift the lines still to be checked; index 0, the
        // header, is never reached.
        for (std::size_t i = lines.size() - 1; i >= 1; --i) {
            QString key, value;
            if (splitKey(lines[i].text, &key, &value) && findKey(first, key) >= 0 && dropped(key)) {
                lines.erase(lines.begin() + std::ptrdiff_t(i));
                removed = true;
            }
        }
    }
    if (removed)
        rebuild();
}

bool ProfileDocument::hasSection(const QString& section) const {
    return findSection(section) >= 0;
}

// Lists every header in file order, duplicates included, spelled as in the file.
QStringList ProfileDocument::sections() const {
    QStringList out;
    for (std::size_t run = 1; run < m_runs.size(); ++run)
        out << *sectionName(m_runs[run].lines.front().text);
    return out;
}

// Reads only the section's first run, and keeps duplicate keys within it.
QStringList ProfileDocument::keys(const QString& section) const {
    QStringList out;
    const int s = findSection(section);
    if (s < 0)
        return out;
    const std::vector<Line>& lines = m_runs[s].lines;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        QString k, v;
        if (splitKey(lines[i].text, &k, &v))
            out << k;
    }
    return out;
}

// Covers every run with the name; line starts as the number of lines before the current run, so
// line + 1 is its header and line + i + 1 is its line i.
std::vector<ProfileDocument::KeyAt> ProfileDocument::keyLines(const QString& section) const {
    std::vector<KeyAt> out;
    const QString name = folded(section.trimmed());
    int line = int(m_runs.front().lines.size());
    for (std::size_t run = 1; run < m_runs.size(); ++run) {
        const std::vector<Line>& lines = m_runs[run].lines;
        if (folded(*sectionName(lines.front().text)) == name) {
            for (std::size_t i = 1; i < lines.size(); ++i) {
                QString k, v;
                if (splitKey(lines[i].text, &k, &v))
                    out.push_back({k, line + int(i) + 1});
            }
        }
        line += int(lines.size());
    }
    return out;
}

std::vector<ProfileDocument::KeyAt> ProfileDocument::sectionLines() const {
    std::vector<KeyAt> out;
    int line = int(m_runs.front().lines.size());
    for (std::size_t run = 1; run < m_runs.size(); ++run) {
        out.push_back({*sectionName(m_runs[run].lines.front().text), line + 1});
        line += int(m_runs[run].lines.size());
    }
    return out;
}

QString ProfileDocument::toText() const {
    const auto endText = [](LineEnd end) {
        return end == LineEnd::CrLf ? QLatin1String("\r\n")
               : end == LineEnd::Lf ? QLatin1String("\n")
                                    : QLatin1String();
    };
    QString out;
    // The file's last line may have had no end; one written after it needs one.
    bool open = false;
    for (const Run& run : m_runs) {
        for (const Line& line : run.lines) {
            if (open)
                out += endText(m_newLineEnd);
            out += line.text;
            out += endText(line.end);
            open = line.end == LineEnd::None;
        }
    }
    return out;
}

// An empty value counts as absent, and so does a file that cannot be read; both give fallback.
QString GetProfileString(const QString& section, const QString& key, const QString& fallback, const QString& path) {
    ProfileDocument doc;
    if (!doc.load(path))
        return fallback;
    const auto v = doc.value(section, key);
    return (v && !v->isEmpty()) ? *v : fallback;
}

bool WriteProfileString(const QString& section, const QString& key, const QString& value, const QString& path,
                        QString* error) {
    ProfileDocument doc;
    // A missing file loads as empty, so the write creates the file; only an unreadable or
    // oversized file is refused here.
    if (!doc.load(path)) {
        // Writing the one key into an empty document would throw every other line away.
        if (error)
            *error = QStringLiteral("the file could not be read, so it was left as it is");
        return false;
    }
    doc.setValue(section, key, value);
    return doc.save(path, error);
}

// Any error other than TooLarge gets the general message.
QString ProfileDocument::loadErrorText(const QString& path, LoadError error) {
    const QString name = QFileInfo(path).fileName();
    if (error == LoadError::TooLarge)
        return QStringLiteral("The file %1 cannot be read: it is larger than %2 MiB.")
            .arg(name)
            .arg(DefaultSizeLimit >> 20);
    return QStringLiteral("The file %1 cannot be read.").arg(name);
}

} // namespace kv
