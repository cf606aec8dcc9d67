// The EPROM data file (.epr and its text variant) on arbitrary file bytes, opened and saved over
// itself the way the File menu does: the open refuses only a file giving an address twice, and
// otherwise gives one value per address in the settings-file form; the save keeps every other
// section's keys and values, and a second open gives back what the first gave ("FF" beyond a
// 512-bit part).
#include "EpromDataFile.h"
#include "FuzzSupport.h"
#include "ProfileContents.h"

using namespace kv;
using namespace kv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // First byte: which file and which memory size; the rest is the file.
    const auto& format = (data[0] & 1) ? EpromDataFile::Text() : EpromDataFile::Epr();
    const bool fourPageMemory = (data[0] & 2) != 0;
    const QString path = ScratchFile(QStringLiteral("data.epr"));
    const std::optional<QByteArray> original = WriteInputFile(path, data, size);
    if (!original)
        return 0;

    const bool half = format.followsMemorySize && !fourPageMemory;
    const int last = half ? EpromDataFile::HalfMemory - 1 : EpromDataFile::Addresses - 1;
    QStringList values;
    QString error;
    if (!EpromDataFile::Read(path, format, last, &values, &error)) {
        KV_FUZZ_CHECK(error.contains(QLatin1String(" twice, on lines ")), "only an address given twice is refused");
        return 0;
    }
    KV_FUZZ_CHECK(values.size() == last + 1, "one value per address");
    KV_FUZZ_CHECK(InSettingsFileForm(values), "settings-file form");

    // The grid as the open leaves it, saved over the same file.
    QStringList cells = values;
    while (cells.size() < EpromDataFile::Addresses)
        cells << QStringLiteral("XX");
    const auto others = ContentsOutsideData(path, format.section);
    KV_FUZZ_CHECK(EpromDataFile::Write(path, format, cells, fourPageMemory, &error), "save over the file");
    if (SaveChangesEncoding(*original, path))
        return 0;
    KV_FUZZ_CHECK(ContentsOutsideData(path, format.section) == others, "a save keeps the other sections");

    QStringList again;
    KV_FUZZ_CHECK(EpromDataFile::Read(path, format, EpromDataFile::Addresses - 1, &again, &error), "reopen");
    for (int a = 0; a < EpromDataFile::Addresses; ++a) {
        // A value cut at 60 characters may end in a blank, which a key line does not keep.
        const QString expected = (half && a >= EpromDataFile::HalfMemory) ? QStringLiteral("FF") : cells[a].trimmed();
        KV_FUZZ_CHECK(again[a] == expected, "a reopen gives back what was saved");
    }
    return 0;
}
