#include "ProfileDocument.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace kv {

ProfileDocument ProfileDocument::fromText(const QString& text) {
    ProfileDocument doc;
    if (text.isEmpty())
        return doc;
    if (text.contains(QLatin1String("\r\n")))
        doc.m_eol = QStringLiteral("\r\n");
    QString body = text;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    const QStringList lines = body.split(QLatin1Char('\n'));
    doc.m_lines.reserve(lines.size());
    for (const QString& l : lines)
        doc.m_lines.push_back({l});
    return doc;
}

bool ProfileDocument::load(const QString& path) {
    *this = ProfileDocument();
    QFile f(path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    // Files written elsewhere may be in a single-byte code page; read them byte for byte so
    // that a rewrite gives every untouched byte back.
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    bool latin1 = false;
    if (decoder.hasError()) {
        text = QString::fromLatin1(bytes);
        latin1 = true;
    }
    *this = fromText(text);
    m_latin1 = latin1;
    return true;
}

bool ProfileDocument::save(const QString& path) const {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QString text = toText();
    const QByteArray bytes = m_latin1 ? text.toLatin1() : text.toUtf8();
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

std::optional<QString> ProfileDocument::sectionName(const QString& line) {
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const auto close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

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
    const QString want = section.trimmed();
    for (int i = 0; i < int(m_lines.size()); ++i) {
        const auto name = sectionName(m_lines[i].text);
        if (name && name->compare(want, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int ProfileDocument::sectionEnd(int sectionLine) const {
    int i = sectionLine + 1;
    while (i < int(m_lines.size()) && !sectionName(m_lines[i].text))
        ++i;
    return i;
}

int ProfileDocument::findKey(int sectionLine, const QString& key) const {
    const QString want = key.trimmed();
    const int end = sectionEnd(sectionLine);
    for (int i = sectionLine + 1; i < end; ++i) {
        QString k, v;
        if (splitKey(m_lines[i].text, &k, &v) && k.compare(want, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<QString> ProfileDocument::value(const QString& section, const QString& key) const {
    const int s = findSection(section);
    if (s < 0)
        return std::nullopt;
    const int k = findKey(s, key);
    if (k < 0)
        return std::nullopt;
    QString name, v;
    splitKey(m_lines[k].text, &name, &v);
    return v;
}

QString ProfileDocument::value(const QString& section, const QString& key, const QString& fallback) const {
    const auto v = value(section, key);
    return v ? *v : fallback;
}

void ProfileDocument::setValue(const QString& section, const QString& key, const QString& value) {
    const QString line = key.trimmed() + QLatin1Char('=') + value;
    int s = findSection(section);
    if (s < 0) {
        if (!m_lines.empty() && !m_lines.back().text.trimmed().isEmpty())
            m_lines.push_back({QString()});
        m_lines.push_back({QLatin1Char('[') + section.trimmed() + QLatin1Char(']')});
        m_lines.push_back({line});
        return;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        // The key keeps the spelling the file gave it.
        QString existing, old;
        splitKey(m_lines[k].text, &existing, &old);
        m_lines[k].text = existing + QLatin1Char('=') + value;
        return;
    }
    // After the section's last non-blank line, so blank separator lines stay between sections.
    int at = sectionEnd(s);
    while (at > s + 1 && m_lines[at - 1].text.trimmed().isEmpty())
        --at;
    m_lines.insert(m_lines.begin() + at, {line});
}

bool ProfileDocument::hasSection(const QString& section) const {
    return findSection(section) >= 0;
}

QStringList ProfileDocument::sections() const {
    QStringList out;
    for (const Line& l : m_lines)
        if (const auto name = sectionName(l.text))
            out << *name;
    return out;
}

QStringList ProfileDocument::keys(const QString& section) const {
    QStringList out;
    const int s = findSection(section);
    if (s < 0)
        return out;
    const int end = sectionEnd(s);
    for (int i = s + 1; i < end; ++i) {
        QString k, v;
        if (splitKey(m_lines[i].text, &k, &v))
            out << k;
    }
    return out;
}

QString ProfileDocument::toText() const {
    QString out;
    for (const Line& l : m_lines) {
        out += l.text;
        out += m_eol;
    }
    return out;
}

QString GetProfileString(const QString& section, const QString& key, const QString& fallback, const QString& path) {
    ProfileDocument doc;
    if (!doc.load(path))
        return fallback;
    const auto v = doc.value(section, key);
    return (v && !v->isEmpty()) ? *v : fallback;
}

bool WriteProfileString(const QString& section, const QString& key, const QString& value, const QString& path) {
    ProfileDocument doc;
    if (!doc.load(path))
        return false;
    doc.setValue(section, key, value);
    return doc.save(path);
}

} // namespace kv
