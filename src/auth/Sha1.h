#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace kv {

// SHA-1 of a run of bytes as 40 upper-case hexadecimal digits, first digest byte first.
QString SHA1_BytesHexHash(std::span<const std::uint8_t> bytes);

// count bytes from hexadecimal text: byte k is the pair at characters 2k and 2k+1, read by its
// leading hexadecimal digits in either case. A pair with no leading digit, or beyond the end of
// the text, gives 0; a lone last character gives its own value; text past 2 * count is ignored.
std::vector<std::uint8_t> str2byte(const QString& text, int count);

// The two-stage keyed digest SHA-1(K || SHA-1(K || M)), each stage over exactly 36 bytes taken
// from the texts: keyText is 32 digits, messageText 40. 40 upper-case digits.
QString KeyedDigest(const QString& keyText, const QString& messageText);

} // namespace kv
