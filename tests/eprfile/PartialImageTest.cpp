// An Intel HEX file holds only the addresses its records give: the chip's other bytes are neither
// compared nor programmed. The other formats stay whole-chip images.
#include "ChipImage.h"
#include "HexText.h"
#include "ImageDifferences.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kv;

namespace {

ChipImage decode(const QByteArray& bytes, ImageFormat format) {
    ImageFileError error;
    const auto image = DecodeChipImage(bytes, format, QStringLiteral("f"), &error);
    EXPECT_TRUE(image) << error.text().toStdString();
    return image.value_or(ChipImage());
}

QStringList texts(const std::vector<ByteDifference>& differences) {
    QStringList out;
    for (const ByteDifference& d : differences)
        out << AddressText(d) + QLatin1Char(' ') + Hex2(d.chip) + QLatin1Char('>') + Hex2(d.image) +
                   (d.reason.isEmpty() ? QString() : QStringLiteral(": ") + d.reason);
    return out;
}

// A programmed chip: every data byte 0x30, page 0 write-protected, redirection bytes 0x00.
ChipImage programmedChip() {
    ChipImage chip;
    chip.data.fill(0x30);
    chip.status = StatusBytes{0xFE, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    return chip;
}

} // namespace

TEST(PartialImage, OnlyTheAddressesAHexFileHoldsAreComparedAndCounted) {
    struct Row {
        const char* what;
        QByteArray bytes;
        ImageFormat format;
        QStringList differences;
        QStringList conflicts;
    };
    const QByteArray eof = ":00000001FF\n";
    const Row rows[] = {
        {"one byte at 0x40", ":0100400010AF\n" + eof, ImageFormat::Hex, {"data 0x40 30>10"}, {}},
        {"a byte the chip holds", ":01004000308F\n" + eof, ImageFormat::Hex, {}, {}},
        {"a byte that would raise bits",
         ":010047003187\n" + eof,
         ImageFormat::Hex,
         {"data 0x47 30>31"},
         {"data 0x47 30>31: bits 01 would have to go from 0 to 1"}},
        {"a byte in a write-protected page",
         ":0100000010EF\n" + eof,
         ImageFormat::Hex,
         {"data 0x00 30>10"},
         {"data 0x00 30>10: page 0 is write-protected"}},
        // Status 0x02 alone: the write protection it does not hold (FF over FE) is no conflict.
        {"one status byte", ":01008200007D\n" + eof, ImageFormat::Hex, {}, {}},
        // A whole-chip image still says FF where it gives FF.
        {"a whole .bin",
         QByteArray(128, '\x30').replace(0x40, 1, "\xFF"),
         ImageFormat::Bin,
         {"data 0x40 30>FF"},
         {"data 0x40 30>FF: bits CF would have to go from 0 to 1"}},
    };
    const ChipImage chip = programmedChip();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ChipImage image = decode(row.bytes, row.format);
        EXPECT_EQ(texts(Differences(chip, image)), row.differences);
        EXPECT_EQ(texts(Conflicts(chip, image)), row.conflicts);
        EXPECT_EQ(ChangedBytes(chip, image), int(row.differences.size()));
    }
}

TEST(PartialImage, AHexFileWrittenAgainHoldsTheSameAddresses) {
    const QByteArray text = ":0100400010AF\n:020083004142F8\n:00000001FF\n";
    const ChipImage image = decode(text, ImageFormat::Hex);
    EXPECT_TRUE(image.holdsData(0x40));
    EXPECT_FALSE(image.holdsData(0x41));
    EXPECT_TRUE(image.holdsStatus(3));
    EXPECT_FALSE(image.holdsStatus(0));
    EXPECT_EQ(EncodeChipImage(image, ImageFormat::Hex), text);

    ImageFileError error;
    EXPECT_FALSE(DecodeChipImage(":00000001FF\n", ImageFormat::Hex, QStringLiteral("f"), &error));
    EXPECT_EQ(error.text(), QStringLiteral("f: the file holds no data record"));
}
