// The model over the ring alone, on a ring of a few steps: rows follow the ring as it drops its
// oldest steps, a filter keeps one operation's, and the rows of a view not refreshed stay put.
#include "BusTraceModel.h"
#include "BusStepRecorder.h"
#include "BusTraceFiles.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace kv;

namespace {

struct Ring {
    double t = 0;
    BusStepRecorder recorder{[this] { return t; }, 5};
    BusTraceModel model{recorder};
    // Checks every signal the model sends against the rows it then gives.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Warning};

    void write(std::uint8_t value) {
        BusStep step;
        step.kind = BusStep::Kind::WriteByte;
        step.value = value;
        step.time = t;
        recorder.add(step);
        t += 0.001;
    }
    void operation(const QString& name, std::initializer_list<std::uint8_t> values) {
        recorder.beginOperation(name);
        for (std::uint8_t v : values)
            write(v);
        recorder.endOperation();
    }
    QStringList steps() const {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            out << model.data(model.index(row, BusTraceModel::StepColumn), Qt::DisplayRole).toString();
        return out;
    }
    QStringList operations() const {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            out << model.data(model.index(row, BusTraceModel::OperationColumn), Qt::DisplayRole).toString();
        return out;
    }
};

} // namespace

TEST(BusTraceModel, RowsFollowTheRingAndHeadEachOperationsRun) {
    Ring r;
    r.operation("First", {0x01, 0x02, 0x03});
    EXPECT_TRUE(r.model.refresh());
    EXPECT_FALSE(r.model.refresh()); // nothing new
    EXPECT_EQ(r.steps(), QStringList({"write 01", "write 02", "write 03"}));

    // Four more: the ring of five drops the two oldest, and the rows with them.
    r.operation("Second", {0x04, 0x05, 0x06, 0x07});
    EXPECT_TRUE(r.model.refresh());
    EXPECT_EQ(r.steps(), QStringList({"write 03", "write 04", "write 05", "write 06", "write 07"}));
    // Each operation is named once, in bold, on the first row of its run of steps; the rows after
    // it still name it to a screen reader and in a tooltip.
    EXPECT_EQ(r.operations(), QStringList({"First", "Second", "", "", ""}));
    for (int row = 0; row < 5; ++row) {
        const QModelIndex cell = r.model.index(row, BusTraceModel::OperationColumn);
        EXPECT_EQ(r.model.data(cell, Qt::FontRole).isValid(), row < 2) << row;
        EXPECT_EQ(r.model.data(cell, Qt::AccessibleTextRole).toString(), row == 0 ? "First" : "Second") << row;
        EXPECT_EQ(r.model.data(cell, Qt::ToolTipRole).toString(), row == 0 ? "First" : "Second") << row;
    }
    EXPECT_EQ(r.model.data(r.model.index(3, BusTraceModel::TimeColumn), Qt::DisplayRole).toString(), "2.000");

    // More than the ring holds between two refreshes.
    r.operation("Third", {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16});
    EXPECT_TRUE(r.model.refresh());
    EXPECT_EQ(r.steps(), QStringList({"write 12", "write 13", "write 14", "write 15", "write 16"}));
    // The first row kept heads its run, though its operation began before it.
    EXPECT_EQ(r.operations(), QStringList({"Third", "", "", "", ""}));

    r.recorder.clear();
    EXPECT_TRUE(r.model.refresh());
    EXPECT_EQ(r.model.rowCount(), 0);

    // A step outside an operation has no operation's beginning to count its time from.
    r.write(0x20);
    r.model.refresh();
    EXPECT_EQ(r.operations(), QStringList({"Bus steps outside an operation"}));
    EXPECT_EQ(r.model.data(r.model.index(0, BusTraceModel::TimeColumn), Qt::DisplayRole).toString(), "");
}

TEST(BusTraceModel, AFilterKeepsOneOperationsStepsAsTheyComeAndGo) {
    Ring r;
    r.operation("First", {0x01, 0x02});
    r.operation("Second", {0x03});
    const std::uint64_t first = r.recorder.at(0).operation;
    r.model.setOperationFilter(first);
    EXPECT_EQ(r.steps(), QStringList({"write 01", "write 02"}));

    r.operation("Third", {0x04});
    EXPECT_TRUE(r.model.refresh());
    EXPECT_EQ(r.model.rowCount(), 2);
    r.operation("Fourth", {0x05, 0x06});
    r.model.refresh();
    EXPECT_EQ(r.steps(), QStringList({"write 02"}));

    r.model.setOperationFilter(std::nullopt);
    EXPECT_EQ(r.steps(), QStringList({"write 02", "write 03", "write 04", "write 05", "write 06"}));
}

TEST(BusTraceModel, RowsNotRefreshedKeepTheirStepsOrSayTheyAreGone) {
    Ring r;
    r.operation("First", {0x01, 0x02, 0x03, 0x04});
    r.model.refresh();
    r.operation("Second", {0x05, 0x06});
    // Not refreshed (a paused view): the oldest row's step left the ring, the others still show
    // the steps they showed.
    EXPECT_EQ(r.steps(), QStringList({"(no longer kept)", "write 02", "write 03", "write 04"}));
    EXPECT_EQ(r.model.step(0), nullptr);
    EXPECT_EQ(r.model.shownSteps().size(), 3u);
}

TEST(BusTraceFiles, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        QString field;
        QString written;
    } cases[] = {
        {"write CC", "write CC"},
        {"", ""},
        {"CRC expected 5A, read 5A: good", "\"CRC expected 5A, read 5A: good\""},
        {"the \"only\" chip", "\"the \"\"only\"\" chip\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(c.field), c.written) << c.field.toStdString();
}
