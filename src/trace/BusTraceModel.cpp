/*
 * Presents the recorder's ring of bus steps as a four-column table. Each row stores a step's
 * sequence number counted since the last clear, not the step itself. A row is resolved only when
 * read, at ring index n minus recorder.dropped(), so rows outlive the ring discarding old steps.
 * rebuild reads everything afresh, while refresh drops rows the ring let go and appends only the
 * steps past m_seen. step and data tolerate rows whose step is already gone.
 */
#include "BusTraceModel.h"

#include "BusStepRecorder.h"

#include <QFont>

#include <algorithm>

namespace kv {

QString OperationText(const BusOperation& operation) {
    if (operation.chip.isEmpty())
        return operation.name;
    return operation.name + QStringLiteral(": ") + operation.chip;
}

QString StepMilliseconds(const BusStepRecorder& recorder, const BusStep& step) {
    // Operation id 0 marks a step taken outside any operation, which gets an empty time instead of
    // a number.
    if (step.operation == 0)
        return {};
    return QString::number(recorder.millisecondsIntoOperation(step), 'f', 3);
}

BusTraceModel::BusTraceModel(const BusStepRecorder& recorder, QObject* parent)
    : QAbstractTableModel(parent), m_recorder(recorder) {
    rebuild();
}

bool BusTraceModel::shows(const BusStep& step) const {
    return !m_filter || *m_filter == step.operation;
}

void BusTraceModel::appendFrom(std::uint64_t first, std::uint64_t total, std::vector<std::uint64_t>& into) const {
    const std::uint64_t dropped = m_recorder.dropped();
    // Sequence numbers below dropped are no longer in the ring, so the scan starts at max(first,
    // dropped). For example, first 0, dropped 300 and total 1000 check numbers 300 to 999 at ring
    // indexes 0 to 699.
    for (std::uint64_t n = std::max(first, dropped); n < total; ++n)
        if (shows(m_recorder.at(std::size_t(n - dropped))))
            into.push_back(n);
}

void BusTraceModel::rebuild() {
    beginResetModel();
    m_rows.clear();
    m_seen = m_recorder.total();
    std::vector<std::uint64_t> rows;
    appendFrom(0, m_seen, rows);
    m_rows.assign(rows.begin(), rows.end());
    endResetModel();
}

void BusTraceModel::setOperationFilter(std::optional<std::uint64_t> operation) {
    m_filter = operation;
    rebuild();
}

bool BusTraceModel::refresh() {
    const std::uint64_t total = m_recorder.total();
    if (total < m_seen) { // cleared since
        // A clear restarts the sequence count, so the old row numbers would name the wrong steps.
        // Only a full reset recovers.
        rebuild();
        return true;
    }
    if (total == m_seen)
        return false;

    const std::uint64_t dropped = m_recorder.dropped();
    // m_rows is ascending, so lower_bound finds the first row the ring still keeps. For example,
    // rows 10, 20, 30 with dropped 25 remove rows 0 to 1.
    const auto kept = std::lower_bound(m_rows.begin(), m_rows.end(), dropped);
    if (kept != m_rows.begin()) {
        beginRemoveRows({}, 0, int(kept - m_rows.begin()) - 1);
        m_rows.erase(m_rows.begin(), kept);
        endRemoveRows();
    }
    // The newest step's meaning may have grown by a note, and the current operation has its chip
    // once it addressed one: the rows shown are read again (only the visible ones are painted).
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));

    std::vector<std::uint64_t> added;
    appendFrom(m_seen, total, added);
    m_seen = total;
    if (!added.empty()) {
        // New rows go after the existing ones because sequence numbers only grow between clears.
        // This keeps m_rows sorted for the lower_bound above.
        beginInsertRows({}, rowCount(), rowCount() + int(added.size()) - 1);
        m_rows.insert(m_rows.end(), added.begin(), added.end());
        endInsertRows();
    }
    return true;
}

const BusStep* BusTraceModel::step(int row) const {
    if (row < 0 || row >= rowCount())
        return nullptr;
    const std::uint64_t n = m_rows[std::size_t(row)];
    const std::uint64_t dropped = m_recorder.dropped();
    // A row kept from before the ring moved on, as in a paused view, can name a dropped step.
    // Returning null tells callers it is gone rather than reading past the ring.
    if (n < dropped || n - dropped >= m_recorder.size())
        return nullptr;
    return &m_recorder.at(std::size_t(n - dropped));
}

std::vector<const BusStep*> BusTraceModel::shownSteps() const {
    std::vector<const BusStep*> steps;
    steps.reserve(m_rows.size());
    // Going through step() means rows whose steps were dropped are skipped rather than returned as
    // null.
    for (int row = 0; row < rowCount(); ++row)
        if (const BusStep* s = step(row))
            steps.push_back(s);
    return steps;
}

int BusTraceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BusTraceModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

bool BusTraceModel::beginsOperation(int row) const {
    if (row == 0)
        return true;
    const BusStep* here = step(row);
    const BusStep* before = step(row - 1);
    // A missing step on either side counts as the start of a new run, so the row after a dropped
    // one names its operation again.
    return !here || !before || here->operation != before->operation;
}

QVariant BusTraceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const BusStep* s = step(index.row());
    const int column = index.column();
    if (role == Qt::TextAlignmentRole && column == TimeColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // An operation is named once, in bold, on the row where its run of steps begins; the rows
    // after it leave the column empty, but a screen reader and a tooltip still name it there.
    const bool heading = column == OperationColumn && beginsOperation(index.row());
    if (role == Qt::FontRole && heading) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole)
        return {};
    if (!s) // the ring let it go while the view was paused
        return column == StepColumn ? QStringLiteral("(no longer kept)") : QString();
    switch (column) {
    case OperationColumn:
        if (role == Qt::DisplayRole && !heading)
            return QString();
        return OperationText(m_recorder.operation(s->operation));
    case TimeColumn: {
        const QString ms = StepMilliseconds(m_recorder, *s);
        if (role == Qt::DisplayRole)
            return ms;
        // The display role gets the bare number, such as "12.500". Tooltip and accessible text get
        // "12.500 ms", or words when the step has no time.
        return ms.isEmpty() ? QStringLiteral("outside an operation") : ms + QStringLiteral(" ms");
    }
    case StepColumn:
        return StepText(*s);
    case MeaningColumn:
        if (role == Qt::AccessibleTextRole && s->meaning.isEmpty())
            return QStringLiteral("no meaning noted");
        return s->meaning;
    default:
        return {};
    }
}

QVariant BusTraceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display-role headers are handled here; vertical headers and other roles fall
    // to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case OperationColumn:
        return QStringLiteral("Operation");
    case TimeColumn:
        return QStringLiteral("Time (ms)");
    case StepColumn:
        return QStringLiteral("Step");
    case MeaningColumn:
        return QStringLiteral("Meaning");
    default:
        return {};
    }
}

} // namespace kv
