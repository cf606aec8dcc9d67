#pragma once

#include "ChipProtocol.h"
#include "EpromCommands.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

namespace kv {

// A memory image of the kv5510 chip as the programmer reads and writes it: the 128 data bytes
// and, when known, the 8 status bytes. A byte nobody set is 0xFF, the value of an unprogrammed
// byte.
struct ChipImage {
    // The addresses of an image over the .bin and Intel HEX map: data 0x00..0x7F, then the status
    // bytes.
    static constexpr int Addresses = protocol::MemorySize + protocol::StatusSize;

    std::array<std::uint8_t, protocol::MemorySize> data;
    std::optional<StatusBytes> status; // absent when the file carries no status bytes
    // Informational only: the chip's ROM ID as 16 upper-case hex digits, in the order the tool
    // prints it, or empty. Only the JSON file keeps it.
    QString romId;
    // Which addresses the image holds. All of them, except in an Intel HEX file that gives only
    // some: an address it does not hold is left as the chip has it, never compared or programmed.
    std::bitset<Addresses> held;

    ChipImage() {
        data.fill(0xFF);
        held.set();
    }

    bool holdsData(int address) const { return held[std::size_t(address)]; }
    // Only when the image has status bytes at all.
    bool holdsStatus(int index) const { return status && held[std::size_t(protocol::MemorySize) + std::size_t(index)]; }

    friend bool operator==(const ChipImage&, const ChipImage&) = default;
};

// The files an image is kept in:
//   Epr   the DATA page's .epr profile file ([EPROM Data] 0..7F), plus [Status Data] 0..7
//   Bin   the raw bytes: 128 data bytes, then optionally the 8 status bytes
//   Hex   Intel HEX over the same map: 0x00..0x7F data, 0x80..0x87 status bytes; it may hold
//         only some addresses, and is written with records over those alone
//   Json  {"device": "kv5510", "rom_id": ..., "data": [...128], "status": [...8]}
enum class ImageFormat { Epr, Bin, Hex, Json };

// "epr", "bin", "hex" or "json", in any letter case.
std::optional<ImageFormat> ImageFormatFromName(const QString& name);
// By the file's suffix: .epr, .bin, .hex or .ihx, .json (any letter case).
std::optional<ImageFormat> ImageFormatFromPath(const QString& path);
QString ImageFormatName(ImageFormat format);

// Why a file gave no image: the file as named by the caller, the line the fault is on (1 for the
// first; 0 when it is not on one line) and what is wrong.
struct ImageFileError {
    QString file;
    int line = 0;
    QString message;
    // The file names something its format does not define (a section, a key): it says more than
    // the reader understands, so it must not be programmed as if it said less.
    bool unknownName = false;

    // "FILE:LINE: message", or "FILE: message" when line is 0.
    QString text() const;
};

// The file contents of an image in a format; an .epr as a new file would hold it.
QByteArray EncodeChipImage(const ChipImage& image, ImageFormat format);

// The image held by file contents in a format, or nothing with *error (when given) saying why;
// fileName only names the file in the error. Any bytes at all may be passed.
std::optional<ChipImage> DecodeChipImage(const QByteArray& bytes, ImageFormat format, const QString& fileName,
                                         ImageFileError* error);

// The largest file ReadChipImage takes: the real ones are a few kilobytes at most.
inline constexpr qint64 ChipImageFileLimit = qint64(1) << 20;

// The bytes of the file at path, for DecodeChipImage: a caller that also needs the file's exact
// bytes (its digest) reads it once. A file that is missing, cannot be read or is larger than
// ChipImageFileLimit (checked before it is read) gives an error on line 0 with the reason.
std::optional<QByteArray> ReadChipImageFile(const QString& path, ImageFileError* error);
// Reads (as ReadChipImageFile) and decodes the file at path.
std::optional<ChipImage> ReadChipImage(const QString& path, ImageFormat format, ImageFileError* error);

// Writes the image to path in one piece: the file holds either its old contents or all of the
// new ones. An existing .epr keeps its other sections and lines, as the DATA page's save keeps
// them; its [Status Data] section is dropped when the image has no status bytes. False with
// *error (when given) saying why when anything failed.
bool WriteChipImage(const QString& path, const ChipImage& image, ImageFormat format, QString* error);

} // namespace kv
