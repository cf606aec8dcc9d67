// The Intel HEX image file over the .bin address map: 0x00..0x7F data, 0x80..0x87 status bytes.
#include "ChipImageFormats.h"

#include "HexText.h"

#include <algorithm>
#include <array>

namespace kv::chipimage {

namespace {

// Formats an address for messages as four upper-case digits after "0x", for example 136 becomes
// "0x0088".
QString hex4(int value) {
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString hexByte(int value) {
    return QStringLiteral("0x") + Hex2(value);
}

// What the records read so far have given.
struct HexState {
    // Indexed by image address, data first and then status bytes, as in the .bin map.
    std::array<std::uint8_t, ImageSize> values{};
    std::array<int, ImageSize> givenOn{}; // the line that gave each address, 0 when none did
    // The line of the end-of-file record. Once it is nonzero, decodeHex refuses any further
    // record.
    int eofLine = 0;
};

// The byte is read as unsigned so that values from 0x80 up do not turn negative in sums and
// addresses.
int recordByte(const QByteArray& record, qsizetype i) {
    return int(std::uint8_t(record[i]));
}

// The bytes of the record on a line (length, address, type, data, checksum), checked for its
// form, its length byte and its checksum.
std::optional<QByteArray> readRecord(const QByteArray& line, int number, const Failure& fail) {
    if (!line.startsWith(':'))
        return fail(number, QStringLiteral("the line is not an Intel HEX record (it does not start with \":\")"));
    const qsizetype digits = line.size() - 1;
    // Every character is checked before any pair is decoded. The pairing loop therefore never
    // meets a -1 digit, and the odd-count check ensures line[i + 1] exists.
    for (qsizetype i = 1; i < line.size(); ++i)
        if (hexDigit(line[i]) < 0)
            return fail(number, QStringLiteral("the record holds a character that is not a hex digit"));
    if (digits % 2 != 0)
        return fail(number, QStringLiteral("the record has an odd number of hex digits"));
    QByteArray record;
    for (qsizetype i = 1; i < line.size(); i += 2)
        record += char(hexDigit(line[i]) * 16 + hexDigit(line[i + 1]));
    // Five bytes is the least a record can hold: the length, two address bytes, the type and the
    // checksum.
    if (record.size() < 5)
        return fail(number, QStringLiteral("the record is too short"));
    const int length = recordByte(record, 0);
    if (record.size() != length + 5)
        return fail(number, QStringLiteral("the record's length byte says %1 data bytes, but it holds %2")
                                .arg(length)
                                .arg(record.size() - 5));
    // The checksum is the two's complement of the low byte of the sum of every other byte. For
    // ":00000001FF" the bytes 00 00 00 01 sum to 1, so FF is expected.
    int sum = 0;
    for (qsizetype i = 0; i + 1 < record.size(); ++i)
        sum += recordByte(record, i);
    const int expected = (0x100 - (sum & 0xFF)) & 0xFF;
    const int checksum = recordByte(record, record.size() - 1);
    if (checksum != expected)
        return fail(number, QStringLiteral("bad checksum %1, should be %2").arg(hexByte(checksum), hexByte(expected)));
    return record;
}

// A data record. An address given twice is refused even with the same value: two records over
// one place mean the file is not what its maker thought.
bool takeData(HexState& state, const QByteArray& record, int number, const Failure& fail) {
    const int length = recordByte(record, 0);
    // The 16-bit address is big-endian. Because only zero extended addresses are accepted, it is
    // the image address itself.
    const int address = recordByte(record, 1) * 256 + recordByte(record, 2);
    for (int i = 0; i < length; ++i) {
        const int at = address + i;
        // Each byte is checked on its own. A record at 0x0080 with 16 bytes is refused at 0x0088,
        // the first address past the status bytes.
        if (at >= ImageSize) {
            fail(number, QStringLiteral("address %1 is beyond the chip image (0x0000 to %2)")
                             .arg(hex4(at), hex4(ImageSize - 1)));
            return false;
        }
        if (state.givenOn[at]) {
            fail(number, QStringLiteral("address %1 is given twice, on lines %2 and %3")
                             .arg(hex4(at))
                             .arg(state.givenOn[at])
                             .arg(number));
            return false;
        }
        state.values[at] = std::uint8_t(recordByte(record, 4 + i));
        state.givenOn[at] = number;
    }
    return true;
}

// Dispatches on the record type. False means fail has already filled the error.
bool takeRecord(HexState& state, const QByteArray& record, int number, const Failure& fail) {
    const int length = recordByte(record, 0);
    const int type = recordByte(record, 3);
    switch (type) {
    case 0x00:
        return takeData(state, record, number, fail);
    case 0x01:
        if (length != 0) {
            fail(number, QStringLiteral("the end-of-file record carries data"));
            return false;
        }
        state.eofLine = number;
        return true;
    // Segment and linear base records are accepted only with a zero value, which moves no address.
    // No base offset is kept in the state.
    case 0x02:
    case 0x04:
        if (length != 2) {
            fail(number, QStringLiteral("the extended address record must hold 2 bytes"));
            return false;
        }
        if (recordByte(record, 4) != 0 || recordByte(record, 5) != 0) {
            fail(number, QStringLiteral("a nonzero %1 address is not supported: the chip image lies at 0x0000 to %2")
                             .arg(type == 0x02 ? QStringLiteral("segment") : QStringLiteral("linear base"),
                                  hex4(ImageSize - 1)));
            return false;
        }
        return true;
    // Any other type, such as a start address record, is refused.
    default:
        fail(number, QStringLiteral("record type %1 is not supported").arg(Hex2(type)));
        return false;
    }
}

// The image holds the addresses the records gave, no others; the status bytes are there when any
// was given.
ChipImage imageOf(const HexState& state) {
    // Data addresses no record gave stay 0xFF and are marked not held.
    ChipImage image;
    for (int a = 0; a < DataSize; ++a) {
        image.held[std::size_t(a)] = state.givenOn[a] != 0;
        if (state.givenOn[a])
            image.data[a] = state.values[a];
    }
    // Without status bytes their bits stay set, as in any image without them.
    for (int i = 0; i < StatusSize; ++i) {
        if (!state.givenOn[DataSize + i])
            continue;
        // The status array is created at the first status byte given. All eight status held bits
        // are set then from givenOn, so status bytes no record gave stay 0xFF and unheld.
        if (!image.status) {
            image.status.emplace().fill(0xFF);
            for (int k = 0; k < StatusSize; ++k)
                image.held[std::size_t(DataSize) + std::size_t(k)] = state.givenOn[DataSize + k] != 0;
        }
        (*image.status)[i] = state.values[DataSize + i];
    }
    return image;
}

// Builds one record line with the checksum readRecord checks. For example, hexRecord(0, 0x01,
// nullptr, 0) gives ":00000001FF".
QByteArray hexRecord(int address, int type, const std::uint8_t* bytes, int length) {
    QByteArray out = ":";
    int sum = 0;
    const auto put = [&](int value) {
        out += Hex2(value).toLatin1();
        sum += value;
    };
    put(length);
    put(address >> 8);
    put(address & 0xFF);
    put(type);
    for (int i = 0; i < length; ++i)
        put(bytes[i]);
    put((0x100 - (sum & 0xFF)) & 0xFF);
    return out + '\n';
}

} // namespace

std::optional<ChipImage> decodeHex(const QByteArray& bytes, const Failure& fail) {
    HexState state;
    int lineCount = 0;
    qsizetype start = 0;
    // Lines are split at '\n', and trimming drops a '\r' of CRLF endings. Blank lines still count
    // toward line numbers.
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const QByteArray line = bytes.mid(start, end - start).trimmed();
        start = end + 1;
        const int number = ++lineCount;
        if (line.isEmpty())
            continue;
        // This test follows the blank-line skip, so blank lines after the end-of-file record are
        // allowed.
        if (state.eofLine)
            return fail(number,
                        QStringLiteral("a record follows the end-of-file record of line %1").arg(state.eofLine));
        const std::optional<QByteArray> record = readRecord(line, number, fail);
        if (!record || !takeRecord(state, *record, number, fail))
            return std::nullopt;
    }
    // For an empty file, lineCount is 0, so the error carries no line.
    if (!state.eofLine)
        return fail(lineCount, QStringLiteral("the file ends without an end-of-file record"));
    // Nothing to program is surely not what was meant.
    if (std::all_of(state.givenOn.begin(), state.givenOn.end(), [](int line) { return line == 0; }))
        return fail(0, QStringLiteral("the file holds no data record"));
    return imageOf(state);
}

QByteArray encodeHex(const ChipImage& image) {
    // Records of at most 16 bytes on 16-byte lines, over the runs of addresses the image holds.
    std::array<std::uint8_t, ImageSize> bytes{};
    std::copy(image.data.begin(), image.data.end(), bytes.begin());
    if (image.status)
        std::copy(image.status->begin(), image.status->end(), bytes.begin() + DataSize);
    // Status addresses 0x80 to 0x87 are written only when the image has status bytes.
    const int end = image.status ? ImageSize : DataSize;
    const auto held = [&](int a) { return a < DataSize ? image.holdsData(a) : image.holdsStatus(a - DataSize); };
    QByteArray out;
    // Runs are cut at 16-byte boundaries so that no record crosses one. With every address held,
    // this gives eight 16-byte records from 0x00 to 0x70 and one 8-byte record at 0x80. If 0x05 is
    // not held, the first line becomes records at 0x00 (5 bytes) and 0x06 (10 bytes).
    for (int line = 0; line < end; line += 16) {
        const int lineEnd = std::min(line + 16, end);
        for (int a = line; a < lineEnd;) {
            if (!held(a)) {
                ++a;
                continue;
            }
            int runEnd = a;
            while (runEnd < lineEnd && held(runEnd))
                ++runEnd;
            out += hexRecord(a, 0x00, bytes.data() + a, runEnd - a);
            a = runEnd;
        }
    }
    // The end-of-file record always closes the file, even when no address is held.
    return out + hexRecord(0, 0x01, nullptr, 0);
}

} // namespace kv::chipimage
