// The hex texts the tool reads: grid cells and typed bytes (ValidateHexByte), leading-digit
// values (HexLeadingValue), the ROM ID typed for Match ROM, and the byte lists of the bench file
// (ROM IDs, pages, keys). Input: one byte that picks a length, then the text as UTF-16 code
// units, so unpaired surrogates and every other code unit are tried too.
#include "FuzzSupport.h"
#include "HexText.h"
#include "RomCommands.h"
#include "SimDevice.h"

#include <QStringList>

#include <vector>

using namespace kv;
using namespace kv::fuzz;

namespace {

// Reaches the bench file's byte-list parsers, static members the device classes share. Never
// made: it only opens up their access.
class ByteListReader : public kv::sim::SimDevice {
public:
    using SimDevice::hexBytes;
    using SimDevice::loadRomIdSetting;
    using SimDevice::parseHexBytes;
};

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

void checkHexByte(const QString& text) {
    const int value = ValidateHexByte(text);
    if (value == InvalidHexByte)
        return;
    KV_FUZZ_CHECK(value >= 0 && value <= 0xFF, "a hex byte is a byte");
    KV_FUZZ_CHECK(text.size() >= 1 && text.size() <= 3, "a hex byte has one to three digits");
    KV_FUZZ_CHECK(HexLeadingValue(text) == std::uint32_t(value), "both readers agree on a hex byte");
    KV_FUZZ_CHECK(ValidateHexByte(Hex2(value)) == value, "Hex2 reads back");
}

// Qt's own number reader is the reference for the leading digits.
void checkLeadingValue(const QString& text) {
    qsizetype digits = 0;
    while (digits < text.size() && isHexDigit(text[digits]))
        ++digits;
    bool ok = false;
    const qulonglong reference = digits == 0 ? 0 : text.left(digits).toULongLong(&ok, 16);
    const std::uint32_t expected =
        (digits > 0 && !ok) || reference > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(reference);
    KV_FUZZ_CHECK(HexLeadingValue(text) == expected, "leading digits read as Qt reads them");
}

void checkTypedRomId(const QString& text) {
    KV_FUZZ_CHECK(ParseRomId(text, nullptr, RomIdCheck::LeadingDigits).has_value(), "a typed ROM ID always reads");
    // A text the strict reader takes is written back in the same digits.
    if (const auto id = ParseRomId(text, nullptr, RomIdCheck::DigitsOnly))
        KV_FUZZ_CHECK(ParseRomId(RomIdText(*id, RomIdLayout::Digits), nullptr, RomIdCheck::DigitsOnly) == id,
                      "a ROM ID read strictly reads back as written");
}

void checkByteList(const QString& text, std::size_t count) {
    std::vector<std::uint8_t> out(count, 0x5A);
    if (!ByteListReader::parseHexBytes(text, out).isEmpty())
        return;
    std::vector<std::uint8_t> again(count, 0xA5);
    KV_FUZZ_CHECK(ByteListReader::parseHexBytes(ByteListReader::hexBytes(out), again).isEmpty(), "written bytes read");
    KV_FUZZ_CHECK(again == out, "a byte list reads back as written");
}

void checkRomId(const QString& text) {
    RomId busOrder{};
    const auto lookup = [&](const QString&) { return std::optional(text); };
    if (!ByteListReader::loadRomIdSetting(lookup, busOrder).isEmpty())
        return;
    // What the bench writes back reads as the same ROM ID, and typed for Match ROM (blanks
    // removed) it gives the chip's bytes in the order the tool shows them.
    RomId again{};
    const QString shown = RomIdText(busOrder, RomIdLayout::Spaced);
    const QString error = ByteListReader::loadRomIdSetting([&](const QString&) { return std::optional(shown); }, again);
    KV_FUZZ_CHECK(error.isEmpty() && again == busOrder, "a ROM ID reads back as written");
    KV_FUZZ_CHECK(RomIdText(busOrder).trimmed() == shown, "the window's and the bench's layouts agree");
    const auto typed = ParseRomId(QString(shown).remove(QLatin1Char(' ')), nullptr, RomIdCheck::LeadingDigits);
    KV_FUZZ_CHECK(typed == busOrder, "a shown ROM ID typed for Match ROM gives its bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t count = data[0] % 40;
    const QString text = Utf16Text(Bytes(data + 1, size - 1));

    checkHexByte(text);
    checkLeadingValue(text);
    checkTypedRomId(text);
    checkByteList(text, count);
    checkRomId(text);
    // Each blank-separated part as a grid cell would hold it.
    for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        checkHexByte(part);
        checkLeadingValue(part);
    }
    return 0;
}
