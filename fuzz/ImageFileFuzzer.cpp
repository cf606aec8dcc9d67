// The flash and RAM image files on arbitrary file bytes, opened and saved over themselves: the
// open gives one value per address in the settings-file form; the save keeps every other
// section's keys and values, and a second open gives back what the first gave.
#include "FuzzSupport.h"
#include "ImageFile.h"
#include "ProfileContents.h"

using namespace kv;
using namespace kv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // First byte: flash or RAM; the rest is the file.
    const auto& format = (data[0] & 1) ? ImageFile::Ram() : ImageFile::Flash();
    const QString path = ScratchFile(QStringLiteral("image.ini"));
    const std::optional<QByteArray> original = WriteInputFile(path, data, size);
    if (!original)
        return 0;

    QStringList values;
    QString error;
    KV_FUZZ_CHECK(ImageFile::Read(path, format, &values, &error), "an existing file opens");
    KV_FUZZ_CHECK(values.size() == format.count, "one value per address");
    KV_FUZZ_CHECK(InSettingsFileForm(values), "settings-file form");

    const auto others = ContentsOutsideData(path, format.section);
    KV_FUZZ_CHECK(ImageFile::Write(path, format, values, &error), "save over the file");
    if (SaveChangesEncoding(*original, path))
        return 0;
    KV_FUZZ_CHECK(ContentsOutsideData(path, format.section) == others, "a save keeps the other sections");
    QStringList again;
    KV_FUZZ_CHECK(ImageFile::Read(path, format, &again, &error), "reopen");
    KV_FUZZ_CHECK(again.size() == values.size(), "a reopen gives every address");
    // A value cut at 60 characters may end in a blank, which a key line does not keep.
    for (qsizetype i = 0; i < values.size(); ++i)
        KV_FUZZ_CHECK(again[i] == values[i].trimmed(), "a reopen gives back what was saved");
    return 0;
}
