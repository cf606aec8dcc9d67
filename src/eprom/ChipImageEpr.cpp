// The .epr image file: the DATA page's data file, plus a [Status Data] section.
#include "ChipImageFormats.h"

#include "EpromDataFile.h"
#include "HexText.h"
#include "ProfileDocument.h"
#include "SettingsFile.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace kv::chipimage {

namespace {

const QString DeviceSection = QStringLiteral("Device");
const QString DeviceName = QStringLiteral("DK5510");
const QString StatusSection = QStringLiteral("Status Data");

QString dataSection() {
    return EpromDataFile::Epr().section;
}

void setEprValues(ProfileDocument& doc, const ChipImage& image) {
    doc.setValue(DeviceSection, QStringLiteral("Name"), DeviceName);
    for (int a = 0; a < DataSize; ++a)
        doc.setValue(dataSection(), EpromDataFile::Key(a), Hex2(image.data[a]));
    if (image.status)
        for (int i = 0; i < StatusSize; ++i)
            doc.setValue(StatusSection, EpromDataFile::Key(i), Hex2((*image.status)[i]));
}

// Every key must be an address of the chip, each named once (a second [EPROM Data] section
// counts too): a byte beyond the chip would be silently left out, and of a byte given twice only
// one value could be programmed.
bool checkEprKeys(const ProfileDocument& doc, const QString& section, int count, const Failure& fail) {
    std::vector<const ProfileDocument::KeyAt*> givenBy(std::size_t(count), nullptr);
    const std::vector<ProfileDocument::KeyAt> keys = doc.keyLines(section);
    for (const ProfileDocument::KeyAt& at : keys) {
        const QString& key = at.key;
        bool ok = false;
        const uint address = key.toUInt(&ok, 16);
        if (!ok) {
            fail.unknown(at.line,
                         QStringLiteral("unknown key \"%1\" in section [%2]; the keys are the addresses 0 to %3")
                             .arg(key, section, EpromDataFile::Key(count - 1)));
            return false;
        }
        if (address >= uint(count) || key.size() > 2) {
            fail(at.line, QStringLiteral("key %1 of section [%2] is beyond the chip's %3 addresses (0 to %4)")
                              .arg(key, section)
                              .arg(count)
                              .arg(EpromDataFile::Key(count - 1)));
            return false;
        }
        if (const ProfileDocument::KeyAt* first = givenBy[address]) {
            fail(at.line, QStringLiteral("address %1 of section [%2] is given twice, on lines %3 (key %4) and %5 "
                                         "(key %6)")
                              .arg(EpromDataFile::Key(int(address)), section)
                              .arg(first->line)
                              .arg(first->key)
                              .arg(at.line)
                              .arg(key));
            return false;
        }
        givenBy[address] = &at;
    }
    return true;
}

// Reads count keys 0.. of a section as the DATA page's open reads them (at most 60 characters,
// cut at ";", trimmed); each must hold a hexadecimal byte, as the page's write demands.
bool readEprSection(const ProfileDocument& doc, const QString& section, int count, std::uint8_t* out,
                    const Failure& fail) {
    if (!checkEprKeys(doc, section, count, fail))
        return false;
    for (int a = 0; a < count; ++a) {
        const QString key = EpromDataFile::Key(a);
        if (!doc.value(section, key)) {
            fail(0, QStringLiteral("key %1 is missing from section [%2]").arg(key, section));
            return false;
        }
        const QString value = IniValue(doc, section, key);
        const int byte = ValidateHexByte(value);
        if (byte == InvalidHexByte) {
            const int line = doc.keyLine(section, key);
            fail(line, value.isEmpty() ? QStringLiteral("key %1 of section [%2] has no value").arg(key, section)
                                       : QStringLiteral("key %1 of section [%2] holds \"%3\", not a hexadecimal byte")
                                             .arg(key, section, value));
            return false;
        }
        out[a] = static_cast<std::uint8_t>(byte);
    }
    return true;
}

// A section the format does not define (a misspelt [Status Data], say) would be passed over, and
// the chip programmed without what it holds.
bool checkEprSections(const ProfileDocument& doc, const Failure& fail) {
    const QString known[] = {DeviceSection, dataSection(), StatusSection};
    for (const ProfileDocument::KeyAt& at : doc.sectionLines()) {
        if (std::none_of(std::begin(known), std::end(known),
                         [&](const QString& name) { return sameName(at.key, name); })) {
            fail.unknown(at.line, QStringLiteral("unknown section [%1]; the sections are [%2], [%3] and [%4]")
                                      .arg(at.key, DeviceSection, dataSection(), StatusSection));
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<ChipImage> decodeEpr(const QByteArray& bytes, const Failure& fail) {
    const ProfileDocument doc = ProfileDocument::fromBytes(bytes);
    if (!checkEprSections(doc, fail))
        return std::nullopt;
    if (!doc.hasSection(dataSection()))
        return fail(0, QStringLiteral("there is no section [%1]").arg(dataSection()));
    ChipImage image;
    if (!readEprSection(doc, dataSection(), DataSize, image.data.data(), fail))
        return std::nullopt;
    if (doc.hasSection(StatusSection)) {
        StatusBytes status{};
        if (!readEprSection(doc, StatusSection, StatusSize, status.data(), fail))
            return std::nullopt;
        image.status = status;
    }
    return image;
}

QByteArray encodeEpr(const ChipImage& image) {
    ProfileDocument doc;
    setEprValues(doc, image);
    return doc.toText().toUtf8();
}

QByteArray encodeEprOver(const QByteArray& old, const ChipImage& image) {
    // As the DATA page saves: only the keys of the image's sections change, every other line
    // stays, in the file's own text encoding and line ends.
    ProfileDocument doc = ProfileDocument::fromBytes(old);
    setEprValues(doc, image);
    // Status bytes left from an earlier image would be taken for this image's.
    if (!image.status)
        doc.removeSection(StatusSection);
    return doc.toBytes();
}

} // namespace kv::chipimage
