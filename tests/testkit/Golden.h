#pragma once

// Golden files: a whole operation's bus steps (or any other lines) kept as text next to the
// test, one line each, and compared line by line. When a change of a sequence is meant,
// regenerate the files of a suite with
//   KV_UPDATE_GOLDEN=1 ./build/tests/<folder>/<folder>_tests
// (add --gtest_filter to narrow it down) and review the difference before keeping it.

#include <QString>
#include <QStringList>

namespace kv::testkit {

// Compares the lines with the golden file at path and fails the test at the first line that
// differs, or when the file is missing. With KV_UPDATE_GOLDEN=1 in the environment it writes
// the lines to the file instead.
void ExpectMatchesGolden(const QStringList& lines, const QString& path);

} // namespace kv::testkit
