#pragma once

#include "AdapterRegistry.h"
#include "ChipImage.h"
#include "ChipOperations.h"
#include "ProductionLog.h"
#include "ProgOutput.h"
#include "RomId.h"

#include <vector>

namespace kv::cli {

// Every result the commands give, as text for a person or, with --json, as one line of JSON for
// a script, on standard output.
class ResultPrinter {
public:
    ResultPrinter(ProgOutput& out, bool json) : m_out(out), m_json(json) {}

    // The adapters in the order they would be picked, the chosen one first.
    void adapters(const std::vector<AdapterEntry>& entries);
    // The ROM IDs found on the bus, in search order.
    void chips(const std::vector<RomId>& found);
    // The image as a table of the data bytes and the status bytes (text only: JSON is an image
    // format).
    void dump(const ChipImage& image);
    // Every address where the chip and an image differ, or (conflicts) where the chip cannot take
    // the image, with why.
    void differences(const RomId& chip, const std::vector<ByteDifference>& list, bool conflicts);
    // A programming command that ended well: done as text, else the record's command, ROM ID,
    // result and serial number.
    void programmed(const ProductionRecord& record, const QString& done);
    // A dry run that could program: what it would do, as text (the line a person reads) or JSON
    // ({"dry_run": true, "rom_id", "message"}).
    void dryRun(const RomId& chip, const QString& message);
    // The production log's records: as text a header row, then one line per record of
    // tab-separated columns ("-" for nothing, control characters escaped), short enough for a
    // terminal (12 digits of the SHA-256, the reason cut) unless wide; with --json an array.
    // Both give each record's state: "interrupted" or "completed".
    void records(const std::vector<ProductionRecord>& records, bool wide);

private:
    ProgOutput& m_out;
    bool m_json;
};

} // namespace kv::cli
