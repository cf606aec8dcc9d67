#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace kv {

class BusStepRecorder;
struct BusOperation;
struct BusStep;

// "Read: the only chip (Skip ROM)": an operation's name and the chip it addressed, as the trace
// window shows it.
QString OperationText(const BusOperation& operation);

// The step's milliseconds since its operation began, 3 decimals; "" for a step outside an
// operation, which has no beginning to count from.
QString StepMilliseconds(const BusStepRecorder& recorder, const BusStep& step);

// The recorder's steps as rows, oldest first, optionally only those of one operation. A row holds
// the step's sequence number since the last clear, not a copy: 100,000 rows cost 800 kB, and a
// refresh only looks at the steps recorded since the one before. Until the next refresh the rows
// stay as they were (a paused view), even while the ring moves on under them.
class BusTraceModel final : public QAbstractTableModel {
public:
    enum Column { OperationColumn, TimeColumn, StepColumn, MeaningColumn, ColumnCount };

    explicit BusTraceModel(const BusStepRecorder& recorder, QObject* parent = nullptr);

    // Takes in the steps recorded since the last refresh and lets go of the ones the ring
    // dropped. False when the recorder had nothing new.
    bool refresh();
    // Shows only the steps of that operation (none: every step), from the ring as it is now.
    void setOperationFilter(std::optional<std::uint64_t> operation);
    std::optional<std::uint64_t> operationFilter() const { return m_filter; }
    // The recorder was cleared, or is to be read afresh.
    void rebuild();

    // The step a row shows; null once the ring let it go (the rows of a paused view).
    const BusStep* step(int row) const;
    // The steps shown that the ring still keeps, in order.
    std::vector<const BusStep*> shownSteps() const;
    // Whether row begins a run of one operation's steps: the one row that shows its name.
    bool beginsOperation(int row) const;
    // recorder.total() at the last refresh.
    std::uint64_t seen() const { return m_seen; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool shows(const BusStep& step) const;
    void appendFrom(std::uint64_t first, std::uint64_t total, std::vector<std::uint64_t>& into) const;

    const BusStepRecorder& m_recorder;
    std::deque<std::uint64_t> m_rows;
    std::optional<std::uint64_t> m_filter;
    std::uint64_t m_seen = 0;
};

} // namespace kv
