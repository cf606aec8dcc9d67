/*
 * Maps image formats to their names and file suffixes, and dispatches encoding and decoding to the
 * format functions of chipimage. Reading goes through ReadFileLimited with ChipImageFileLimit and
 * then DecodeChipImage, with errors reported as an ImageFileError. Writing builds the bytes first;
 * for .epr that means reading the existing file and encoding over its contents. The bytes then go
 * to WriteFileDurably, so an .epr that cannot be read is left as it was.
 */
#include "ChipImage.h"

#include "ChipImageFormats.h"
#include "DurableFile.h"

#include <QFileInfo>

namespace kv {

using namespace chipimage;

namespace {

// Why a file over ChipImageFileLimit is not read.
QString TooLarge() {
    // The limit in MiB, by a shift of 20 bits: a limit of 4 * 1048576 bytes reads as 4.
    return QStringLiteral("it is larger than %1 MiB").arg(ChipImageFileLimit >> 20);
}

// The bytes to write for the image: an .epr over the file's old contents.
std::optional<QByteArray> imageFileBytes(const QString& path, const ChipImage& image, ImageFormat format,
                                         QString* error) {
    // Every format but .epr is encoded from the image alone.
    if (format != ImageFormat::Epr)
        return EncodeChipImage(image, format);
    QByteArray old;
    QString reason;
    const LimitedRead read = ReadFileLimited(path, ChipImageFileLimit, &old, &reason);
    // Only an unreadable or oversized file stops the write; any other read result goes on to
    // encode over what old holds.
    if (read == LimitedRead::Unreadable || read == LimitedRead::TooLarge) {
        if (error)
            *error = QStringLiteral("%1: the file cannot be read, so it is not overwritten: %2")
                         .arg(path, read == LimitedRead::TooLarge ? TooLarge() : reason);
        return std::nullopt;
    }
    return encodeEprOver(old, image);
}

} // namespace

std::optional<ImageFormat> ImageFormatFromName(const QString& name) {
    // The first format whose name matches wins.
    for (ImageFormat f : {ImageFormat::Epr, ImageFormat::Bin, ImageFormat::Hex, ImageFormat::Json})
        if (sameName(name, ImageFormatName(f)))
            return f;
    return std::nullopt;
}

std::optional<ImageFormat> ImageFormatFromPath(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    // "ihx" is a second suffix for the Hex format. No suffix gives nothing; any other suffix must
    // name a format.
    if (sameName(suffix, QStringLiteral("ihx")))
        return ImageFormat::Hex;
    if (suffix.isEmpty())
        return std::nullopt;
    return ImageFormatFromName(suffix);
}

QString ImageFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::Epr:
        return QStringLiteral("epr");
    case ImageFormat::Bin:
        return QStringLiteral("bin");
    case ImageFormat::Hex:
        return QStringLiteral("hex");
    case ImageFormat::Json:
        return QStringLiteral("json");
    }
    // Reached only for a value outside the four formats, which then has no name.
    return QString();
}

QString ImageFileError::text() const {
    // A line of 0 means no line is known: "a.hex:12: bad record" with one, "a.hex: bad record"
    // without.
    if (line > 0)
        return QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(message);
    return QStringLiteral("%1: %2").arg(file, message);
}

QByteArray EncodeChipImage(const ChipImage& image, ImageFormat format) {
    switch (format) {
    case ImageFormat::Epr:
        return encodeEpr(image);
    case ImageFormat::Bin:
        return encodeBin(image);
    case ImageFormat::Hex:
        return encodeHex(image);
    case ImageFormat::Json:
        return encodeJson(image);
    }
    return QByteArray();
}

std::optional<ChipImage> DecodeChipImage(const QByteArray& bytes, ImageFormat format, const QString& fileName,
                                         ImageFileError* error) {
    // fail records the file name and message in error and yields an empty result.
    const Failure fail{fileName, error};
    switch (format) {
    case ImageFormat::Epr:
        return decodeEpr(bytes, fail);
    case ImageFormat::Bin:
        return decodeBin(bytes, fail);
    case ImageFormat::Hex:
        return decodeHex(bytes, fail);
    case ImageFormat::Json:
        return decodeJson(bytes, fail);
    }
    // Reached only for a value outside the four formats.
    return fail(0, QStringLiteral("unknown image format"));
}

std::optional<QByteArray> ReadChipImageFile(const QString& path, ImageFileError* error) {
    QByteArray bytes;
    QString reason;
    const LimitedRead read = ReadFileLimited(path, ChipImageFileLimit, &bytes, &reason);
    // Too large and unreadable files both fail, each with its own reason.
    if (read == LimitedRead::Read)
        return bytes;
    return Failure{path, error}(
        0, QStringLiteral("cannot be read: %1").arg(read == LimitedRead::TooLarge ? TooLarge() : reason));
}

// Decoding runs only when the read succeeded, and reports into the same error.
std::optional<ChipImage> ReadChipImage(const QString& path, ImageFormat format, ImageFileError* error) {
    const std::optional<QByteArray> bytes = ReadChipImageFile(path, error);
    if (!bytes)
        return std::nullopt;
    return DecodeChipImage(*bytes, format, path, error);
}

// error may be null; every message is written only when it is not.
bool WriteChipImage(const QString& path, const ChipImage& image, ImageFormat format, QString* error) {
    const std::optional<QByteArray> bytes = imageFileBytes(path, image, format, error);
    if (!bytes)
        return false;
    QString reason;
    if (!WriteFileDurably(path, *bytes, &reason)) {
        if (error)
            *error = QStringLiteral("%1: cannot be written: %2").arg(path, reason);
        return false;
    }
    return true;
}

} // namespace kv
