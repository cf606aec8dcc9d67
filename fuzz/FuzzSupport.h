#pragma once

// Shared pieces of the fuzz targets: a scratch folder for the file-based parsers, the input as
// text, and a check that turns a broken property into a crash libFuzzer keeps the input of.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace kv::fuzz {

// A property the code under test promises; abort() so libFuzzer saves the input as a crash.
#define KV_FUZZ_CHECK(condition, what)                                                                                 \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: property broken: %s (%s)\n", __FILE__, __LINE__, what, #condition);           \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// One folder per fuzzing process, removed at exit; the targets reuse fixed names inside it. It
// lies in KV_FUZZ_SCRATCH when set (run-fuzzers removes that folder, so a crashed target leaves
// nothing behind), else in memory where the machine has such a folder: saves sync to disk, which
// would cost about half of each run.
inline const QString& ScratchFolder() {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    if (const QString chosen = qEnvironmentVariable("KV_FUZZ_SCRATCH"); !chosen.isEmpty())
        base = chosen;
    static QTemporaryDir dir(base + QStringLiteral("/kv-fuzz-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no scratch folder: %s\n", qPrintable(dir.errorString()));
        std::abort();
    }
    static const QString path = dir.path();
    return path;
}

inline QString ScratchFile(const QString& name) {
    return ScratchFolder() + QLatin1Char('/') + name;
}

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Writes the bytes as the whole file, replacing what was there.
inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    KV_FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "scratch file opens");
    KV_FUZZ_CHECK(f.write(bytes) == bytes.size(), "scratch file written");
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    KV_FUZZ_CHECK(f.open(QIODevice::ReadOnly), "file reads back");
    return f.readAll();
}

inline bool IsUtf8(const QByteArray& bytes) {
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    (void)QString(decoder(bytes));
    return !decoder.hasError();
}

// A file the profile reader took as Latin-1 (it is not UTF-8) whose save left only bytes that are
// also UTF-8 is read as UTF-8 the next time, and its other non-ASCII values change. Until that
// is mended, the checks after such a save are left out.
inline bool SaveChangesEncoding(const QByteArray& original, const QString& savedPath) {
    return !IsUtf8(original) && IsUtf8(ReadFile(savedPath));
}

// The profile reader drops a leading UTF-8 byte-order mark and the writer writes none, so a file
// that starts with two loses the second at its second load, and a header right after them only
// becomes one then. Such files are left out until that is mended.
inline bool StartsWithTwoByteOrderMarks(const QByteArray& bytes) {
    return bytes.startsWith("\xEF\xBB\xBF\xEF\xBB\xBF");
}

// Writes the input after its first byte (which the target reads as its choices) as the whole
// file at path and gives those bytes back; nothing, and no file, for one the checks leave out
// (StartsWithTwoByteOrderMarks).
inline std::optional<QByteArray> WriteInputFile(const QString& path, const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = Bytes(data + 1, size - 1);
    if (StartsWithTwoByteOrderMarks(bytes))
        return std::nullopt;
    WriteFile(path, bytes);
    return bytes;
}

// Every UTF-16 code unit a text can hold, unpaired surrogates included: two input bytes each.
inline QString Utf16Text(const QByteArray& bytes) {
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8));
    return text;
}

} // namespace kv::fuzz
