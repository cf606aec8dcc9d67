#pragma once

// The encoders and decoders of the image file formats, one file each, behind ChipImage.cpp's
// EncodeChipImage and DecodeChipImage; private to them.

#include "ChipImage.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kv::chipimage {

inline constexpr int DataSize = protocol::MemorySize;
inline constexpr int StatusSize = protocol::StatusSize;
inline constexpr int ImageSize = DataSize + StatusSize; // the .bin and .hex address map

// Carries a fault out of a decoder: fail() fills the caller's error (when it gave one) and gives
// the empty result any decoding step returns.
struct Failure {
    const QString& file;
    ImageFileError* error;

    std::nullopt_t operator()(int line, const QString& message) const {
        if (error)
            *error = ImageFileError{file, line, message};
        return std::nullopt;
    }
    // A name the format does not define, with the names it knows.
    std::nullopt_t unknown(int line, const QString& message) const {
        if (error)
            *error = ImageFileError{file, line, message, true};
        return std::nullopt;
    }
};

inline bool sameName(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// The value of a hexadecimal digit, or -1.
inline int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<ChipImage> decodeEpr(const QByteArray& bytes, const Failure& fail);
QByteArray encodeEpr(const ChipImage& image);
// The image's sections written over an existing .epr file's contents, every other line kept.
QByteArray encodeEprOver(const QByteArray& old, const ChipImage& image);

std::optional<ChipImage> decodeBin(const QByteArray& bytes, const Failure& fail);
QByteArray encodeBin(const ChipImage& image);

std::optional<ChipImage> decodeHex(const QByteArray& bytes, const Failure& fail);
QByteArray encodeHex(const ChipImage& image);

std::optional<ChipImage> decodeJson(const QByteArray& bytes, const Failure& fail);
QByteArray encodeJson(const ChipImage& image);

} // namespace kv::chipimage
