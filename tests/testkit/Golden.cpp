/*
 * Compares a list of lines with a golden text file and reports only the first difference as a test
 * failure; with KV_UPDATE_GOLDEN=1 it rewrites the file from the lines instead.
 */
#include "Golden.h"

#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>

namespace kv::testkit {

void ExpectMatchesGolden(const QStringList& lines, const QString& path) {
    QFile file(path);
    if (qEnvironmentVariableIntValue("KV_UPDATE_GOLDEN") == 1) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            << "cannot write " << path.toStdString();
        // The lines are joined with newlines and the text ends with one, the form the reading path
        // below strips back.
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text))
        << "no golden file " << path.toStdString() << " (KV_UPDATE_GOLDEN=1 writes it)";
    QStringList expected = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Trailing empty items are dropped so that the final newline does not count as a missing line:
    // "a\nb\n" splits into three items and becomes two.
    while (!expected.isEmpty() && expected.last().isEmpty())
        expected.removeLast();

    const qsizetype common = std::min(lines.size(), expected.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (lines[i] != expected[i]) {
            ADD_FAILURE() << path.toStdString() << ": line " << i + 1 << " differs\n  golden: \""
                          << expected[i].toStdString() << "\"\n  actual: \"" << lines[i].toStdString() << '"';
            return;
        }
    }
    // Only the first missing or extra line is shown, at index common, which always exists in the
    // longer list.
    if (lines.size() < expected.size())
        ADD_FAILURE() << path.toStdString() << ": " << lines.size() << " lines, the golden file has " << expected.size()
                      << "; line " << common + 1 << " missing: \"" << expected[common].toStdString() << '"';
    else if (lines.size() > expected.size())
        ADD_FAILURE() << path.toStdString() << ": " << lines.size() << " lines, the golden file has " << expected.size()
                      << "; line " << common + 1 << " extra: \"" << lines[common].toStdString() << '"';
}

} // namespace kv::testkit
