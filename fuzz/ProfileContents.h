#pragma once

// What a profile file says, as a map, for comparing a file before and after a save.

#include "FuzzSupport.h"
#include "ProfileDocument.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <utility>

namespace kv::fuzz {

// (section, key) -> value, for the first section of each name, as value() reads it.
using ProfileContents = std::map<std::pair<QString, QString>, QString>;

inline ProfileContents ContentsOf(const ProfileDocument& doc) {
    ProfileContents out;
    for (const QString& section : doc.sections())
        for (const QString& key : doc.keys(section))
            if (const auto v = doc.value(section, key))
                out.emplace(std::pair(section, key), *v);
    return out;
}

// The file's contents but for the data section and the "Device" section's Name, which a save of
// a data file writes.
inline ProfileContents ContentsOutsideData(const QString& path, const QString& dataSection) {
    ProfileDocument doc;
    KV_FUZZ_CHECK(doc.load(path), "the file loads as a profile");
    ProfileContents out = ContentsOf(doc);
    std::erase_if(out, [&](const auto& entry) {
        const auto& [section, key] = entry.first;
        return section.compare(dataSection, Qt::CaseInsensitive) == 0 ||
               (section.compare(QStringLiteral("Device"), Qt::CaseInsensitive) == 0 &&
                key.compare(QStringLiteral("Name"), Qt::CaseInsensitive) == 0);
    });
    return out;
}

// Each value as the settings-file open gives it: at most 60 characters, cut before any ";", no
// blank in front.
inline bool InSettingsFileForm(const QStringList& values) {
    return std::all_of(values.begin(), values.end(), [](const QString& v) {
        return v.size() <= 60 && !v.contains(QLatin1Char(';')) && (v.isEmpty() || !v.front().isSpace());
    });
}

} // namespace kv::fuzz
