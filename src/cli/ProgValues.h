#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace kv::cli {

// The values the command line gives as text: serial numbers, bytes, file names and free text.

// A serial number, decimal or 0x hex, 0 to 2^48 - 1; nothing otherwise.
std::optional<std::uint64_t> ParseSerial(const QString& text);
// One byte as one or two hex digits, with or without 0x; nothing otherwise.
std::optional<std::uint8_t> ParseByte(const QString& text);
// A serial number in both bases: "123 (0x00000000007B)"; SerialHex is the second part.
QString SerialText(std::uint64_t serial);
QString SerialHex(std::uint64_t serial);

// "-" as a file name: standard input where a file is read, standard output where one is written.
inline const std::string StandardStream = "-";

// A file name from the command line, which is bytes, not text: a path that reaches that very
// file even when the bytes are not UTF-8 (PathFromBytes). Never QString::fromStdString: a name
// that is not UTF-8 would come back as a look-alike, another file.
QString FileArgument(const std::string& bytes);
// The same name as text, for messages; "standard input" or "standard output" for "-".
QString FileNameText(const std::string& bytes, bool output = false);
// Free text from the command line (a station name), decoded as the system's text.
QString TextArgument(const std::string& bytes);

// The first control character in text (tab, line break, any C0 or C1 control, DEL) as "U+0009",
// or nothing: such a character stored in the production log could forge its lines.
std::optional<QString> ControlCharacter(const QString& text);

// Where the production log is: --db as given (a sqlite: path as its bytes), else the SQLite file
// in the user's data folder ($XDG_DATA_HOME, else ~/.local/share, both as their bytes).
QString LogLocation(const std::string& db);

} // namespace kv::cli
