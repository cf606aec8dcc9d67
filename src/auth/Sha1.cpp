/*
 * Turns hexadecimal text into bytes and hashes them with Qt's SHA-1, giving upper-case hex. The
 * keyed digest feeds the first stage's hex result back in as text after the key.
 */
#include "Sha1.h"

#include <QCryptographicHash>

namespace kv {

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

QString SHA1_BytesHexHash(std::span<const std::uint8_t> bytes) {
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex().toUpper());
}

std::vector<std::uint8_t> str2byte(const QString& text, int count) {
    std::vector<std::uint8_t> out(std::size_t(std::max(count, 0)), 0);
    for (int k = 0; k < count; ++k) {
        int value = 0;
        // Pair k reads at most two characters and stops at a non-digit: "1F" gives 1*16+15 = 31,
        // while "1G" stops after the 1 and gives 1.
        for (qsizetype i = 2 * qsizetype(k); i < 2 * qsizetype(k) + 2 && i < text.size(); ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0)
                break;
            value = value * 16 + d;
        }
        out[std::size_t(k)] = static_cast<std::uint8_t>(value);
    }
    return out;
}

QString KeyedDigest(const QString& keyText, const QString& messageText) {
    // The inner digest is 40 digits, so 32 key digits plus it make 72 digits, exactly the 36 bytes
    // the outer stage reads.
    const QString inner = SHA1_BytesHexHash(str2byte(keyText + messageText, 36));
    return SHA1_BytesHexHash(str2byte(keyText + inner, 36));
}

} // namespace kv
