// A data log on arbitrary file bytes, read back as the plot reads it: a file whose header block
// is not a data log's is refused with a reason; otherwise every line after the header is either a
// sample or counted as skipped, a last line without its line end always skipped. A sample written
// again by the log's own writer reads back the same, and the plotted quantities are finite, one
// point a sample for charge and temperature, and a current only from the second sample on.
#include "DataLog.h"
#include "DataLogReader.h"
#include "FuzzSupport.h"
#include "LogQuantities.h"

#include <cmath>

using namespace kv;
using namespace kv::fuzz;

namespace {

// The column titles as the log writes them, from the registers the reader found.
QString LoggedText(const std::array<bool, DataLog::RegisterChoices>& logged) {
    QString text;
    for (int i = 0; i < DataLog::RegisterChoices; ++i)
        if (logged[i])
            text += DataLog::Pad(DataLog::RegisterName(i), 8) + QLatin1Char('\t');
    return text;
}

bool SameRegisters(const MonitorRegisters& a, const MonitorRegisters& b) {
    return a.DCR == b.DCR && a.CCR == b.CCR && a.SCR == b.SCR && a.DTC == b.DTC && a.CTC == b.CTC && a.CLR == b.CLR &&
           a.ModeWoe == b.ModeWoe && a.TEMP == b.TEMP;
}

// Whether the writer gives every field of the sample whole: it cuts a field to its width.
bool FitsItsFields(const DataLogSample& s) {
    const auto fits = [](qint64 v, int width) { return QString::number(v).size() <= width; };
    const MonitorRegisters& r = s.registers;
    return fits(s.number, 8) && fits(s.elapsedSeconds, 11) && fits(r.DCR, 8) && fits(r.CCR, 8) && fits(r.SCR, 8) &&
           fits(r.DTC, 8) && fits(r.CTC, 8) && fits(r.CLR, 8) && fits(r.ModeWoe, 8) && fits(r.TEMP, 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = Bytes(data, size);
    DataLogReader reader;
    QString error;
    if (!reader.read(bytes, &error)) {
        KV_FUZZ_CHECK(!error.isEmpty(), "a refusal gives its reason");
        KV_FUZZ_CHECK(reader.samples().isEmpty(), "a refused file gives no sample");
        return 0;
    }
    // The pieces after the header block: whole lines, and what follows the last line feed.
    const qsizetype lines = bytes.count('\n') - DataLogReader::HeaderLines;
    const bool cut = !bytes.isEmpty() && !bytes.endsWith('\n');
    KV_FUZZ_CHECK(reader.samples().size() + reader.skippedLines() == lines + (cut ? 1 : 0),
                  "every line is a sample or skipped");
    KV_FUZZ_CHECK(!cut || reader.skippedLines() >= 1, "a cut last line is skipped");

    const QString logged = LoggedText(reader.logged());
    DataLogReader again;
    KV_FUZZ_CHECK(
        again.read(DataLog::HeaderText(QDateTime(QDate(2024, 3, 5), QTime(10, 0)), QString(), logged), &error),
        "the header the writer makes for the same registers reads");
    for (const DataLogSample& s : reader.samples()) {
        if (!FitsItsFields(s))
            continue;
        KV_FUZZ_CHECK(again.readSample(DataLog::SampleLine(s.number, QStringLiteral("10:00:00"), s.elapsedSeconds,
                                                           s.registers, logged)),
                      "a sample written again reads");
        const DataLogSample& back = again.samples().back();
        KV_FUZZ_CHECK(back.number == s.number && back.elapsedSeconds == s.elapsedSeconds &&
                          SameRegisters(back.registers, s.registers),
                      "a sample written again reads back the same");
    }

    LogQuantities quantities(reader.logged());
    for (const DataLogSample& s : reader.samples())
        quantities.add(s);
    for (int q = 0; q < LogQuantities::QuantityCount; ++q) {
        const auto quantity = static_cast<LogQuantities::Quantity>(q);
        const QList<QPointF>& points = quantities.points(quantity);
        KV_FUZZ_CHECK(quantities.held(quantity) || points.isEmpty(), "a quantity not held has no points");
        if (quantity == LogQuantities::Current)
            KV_FUZZ_CHECK(points.size() < std::max<qsizetype>(reader.samples().size(), 1), "a current needs a step");
        else if (quantities.held(quantity))
            KV_FUZZ_CHECK(points.size() == reader.samples().size(), "one point a sample");
        for (const QPointF& p : points)
            KV_FUZZ_CHECK(std::isfinite(p.x()) && std::isfinite(p.y()), "finite points");
    }
    return 0;
}
