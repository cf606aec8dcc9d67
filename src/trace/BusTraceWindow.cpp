/*
 * Builds the live bus trace window around a BusTraceModel shown in a QTableView. A timer calls
 * refresh, which takes in new steps from the model and widens the fitted columns to the new rows.
 * It also relists the operation box and scrolls to the bottom only if the view was already there.
 * Pausing stops the timer and makes refresh return at once, and resuming catches up in one pass.
 * Column widths come from fitColumns, bounded by columnLeast and columnMost, and are left alone
 * once the user drags a column. The two save buttons write the model's shown steps through
 * saveFile.
 */
#include "BusTraceWindow.h"

#include "AccessibleNames.h"
#include "BusStepRecorder.h"
#include "BusTraceFiles.h"
#include "BusTraceModel.h"
#include "BusWaveform.h"
#include "DurableFile.h"
#include "Prompt.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {

QPushButton* button(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// The singular words are used only for exactly 1, so 0 reads "0 steps kept".
QString count(std::uint64_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

// How many of the newest rows a fit of the columns measures at most: the widths follow what comes,
// and a view of 100,000 rows opens without measuring them all.
constexpr int FitRows = 5000;
// The meaning column's width when the window opens, in digits.
constexpr int MeaningDigits = 60;

// Tooltips only where they tell more than the cell shows.
class CutTextTips final : public QStyledItemDelegate {
public:
    CutTextTips(const BusTraceWindow& window, QObject* parent) : QStyledItemDelegate(parent), m_window(window) {}

    // Tooltip events are answered from the window's tipAt. An empty tip hides any tooltip still
    // showing instead of letting the base delegate show the ToolTipRole text on every cell. Other
    // help events go to the base delegate.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString tip = m_window.tipAt(index);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPos(), tip, view);
        // Returning true marks the tooltip event handled in both branches.
        return true;
    }

private:
    const BusTraceWindow& m_window;
};

} // namespace

BusTraceWindow::BusTraceWindow(BusStepRecorder& recorder, Prompt& prompt, QWidget* parent)
    : QWidget(parent, Qt::Window), m_recorder(recorder), m_prompt(prompt) {
    setObjectName(QStringLiteral("frmBusTrace"));
    setWindowTitle(QStringLiteral("Bus Trace - ") + AppTitle);

    auto* operationLabel = new QLabel(QStringLiteral("&Operation:"), this);
    operationLabel->setObjectName(QStringLiteral("lblOperation"));
    m_operations = new QComboBox(this);
    m_operations->setObjectName(QStringLiteral("cboOperation"));
    m_operations->setAccessibleName(QStringLiteral("Operation"));
    // The box's width comes from a fixed 36-character minimum, not from its longest entry, so a
    // long operation name does not widen the window.
    m_operations->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_operations->setMinimumContentsLength(36);
    operationLabel->setBuddy(m_operations);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lblStepCount"));

    m_model = new BusTraceModel(recorder, this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("grdBusSteps"));
    m_view->setAccessibleName(QStringLiteral("Bus steps"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->setAlternatingRowColors(true);
    m_view->setShowGrid(false);
    // Tab goes on to the buttons; the arrow keys move within the steps.
    m_view->setTabKeyNavigation(false);
    // One fixed height for every row: 100,000 rows are laid out without measuring any.
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font height plus 6 pixels. The same figure sets the window's initial
    // height of 30 rows below.
    m_view->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The time, step and operation columns fit what they show (fitColumns); the meaning column
    // takes the rest of the width, and what it cannot show whole its tooltip does.
    QHeaderView* columns = m_view->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    columns->setHighlightSections(false);
    m_view->setItemDelegate(new CutTextTips(*this, m_view));
    // One flag per column, all cleared. This must be sized before the first fitColumns call, which
    // indexes it by column.
    m_userSized.assign(BusTraceModel::ColumnCount, false);
    connect(columns, &QHeaderView::sectionResized, this, [this](int column, int, int) {
        // m_fitting is true while fitColumns sets widths itself, so only the user's drags mark a
        // column as user-sized. The meaning column stretches and is never fitted, so its resizes
        // are ignored.
        if (!m_fitting && column != BusTraceModel::MeaningColumn)
            m_userSized[std::size_t(column)] = true;
    });
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));

    m_pause = button("cmdPause", QStringLiteral("&Pause"), this);
    m_clear = button("cmdClearTrace", QStringLiteral("&Clear"), this);
    m_save = button("cmdSave", QStringLiteral("&Save..."), this);
    m_saveWaveform = button("cmdSaveWaveform", QStringLiteral("Save &Waveform..."), this);

    auto* top = new QHBoxLayout;
    top->addWidget(operationLabel);
    top->addWidget(m_operations);
    top->addStretch(1);
    top->addWidget(m_count);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_pause, m_clear, m_save, m_saveWaveform})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    setTabOrder(m_operations, m_view);
    setTabOrder(m_view, m_pause);
    setTabOrder(m_pause, m_clear);
    setTabOrder(m_clear, m_save);
    setTabOrder(m_save, m_saveWaveform);
    // The columns are fitted to the rows the model already holds (its constructor rebuilt it from
    // the recorder) before their widths are summed for the window.
    fitColumns(0, true);
    // The width is MeaningDigits digits for the meaning column plus the scroll bar, frames, layout
    // margins and the three fitted columns. It is capped at nine tenths of the screen's available
    // width.
    int width = MeaningDigits * digit + m_view->verticalScrollBar()->sizeHint().width() + 4 * m_view->frameWidth() +
                layout->contentsMargins().left() + layout->contentsMargins().right();
    for (int column = 0; column < BusTraceModel::MeaningColumn; ++column)
        width += m_view->columnWidth(column);
    if (const QScreen* at = screen())
        width = std::min(width, at->availableGeometry().width() * 9 / 10);
    resize(width, 30 * (fontMetrics().height() + 6));

    connect(m_pause, &QPushButton::clicked, this, &BusTraceWindow::onPauseClicked);
    connect(m_clear, &QPushButton::clicked, this, &BusTraceWindow::onClearClicked);
    connect(m_save, &QPushButton::clicked, this, &BusTraceWindow::onSaveClicked);
    connect(m_saveWaveform, &QPushButton::clicked, this, &BusTraceWindow::onSaveWaveformClicked);
    // Only the user's choices reach operationChosen; updateOperations blocks this signal while it
    // relists the box.
    connect(m_operations, &QComboBox::currentIndexChanged, this, &BusTraceWindow::operationChosen);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("tmrBusTrace"));
    // The timer is only set up here. showEvent starts it and hideEvent stops it.
    m_timer->setInterval(RefreshMilliseconds);
    connect(m_timer, &QTimer::timeout, this, &BusTraceWindow::refresh);

    updateOperations();
    updateCount();
    // Runs last so every control exists. Controls given an accessible name above keep it.
    NameControlsForScreenReaders(this);
}

BusTraceWindow::~BusTraceWindow() = default;

bool BusTraceWindow::refreshing() const {
    return m_timer->isActive();
}

bool BusTraceWindow::atNewest() const {
    const QScrollBar* bar = m_view->verticalScrollBar();
    // Also true when the table fits without scrolling, since the maximum is then 0.
    return bar->value() >= bar->maximum();
}

QString BusTraceWindow::tipAt(const QModelIndex& index) const {
    const QString full = index.data(Qt::ToolTipRole).toString();
    const QString shown = index.data(Qt::DisplayRole).toString();
    // When the tooltip text differs from the shown text, a tip is given only if the cell shows
    // nothing. A blank operation cell after a heading thus gives the operation's name, while the
    // time "12.500" against "12.500 ms" gives no tip.
    if (full.isEmpty() || full != shown)
        return shown.isEmpty() ? full : QString();
    // When the texts match, this measures the width the delegate wants for the shown text, in the
    // cell's own font (bold on a heading row). The full text is returned only when that width
    // exceeds the cell's rectangle.
    QStyleOptionViewItem option;
    option.initFrom(m_view->viewport());
    option.rect = m_view->visualRect(index);
    option.font = m_view->font();
    if (const QVariant font = index.data(Qt::FontRole); font.isValid())
        option.font = font.value<QFont>();
    option.fontMetrics = QFontMetrics(option.font);
    option.text = shown;
    option.features |= QStyleOptionViewItem::HasDisplay;
    return m_view->itemDelegate()->sizeHint(option, index).width() > option.rect.width() ? full : QString();
}

int BusTraceWindow::columnLeast(int column) const {
    const QFontMetrics metrics(m_view->font());
    // Sample texts fix a least width for the time and step columns. The operation column's least
    // width is just its header's.
    const QString widest = column == BusTraceModel::TimeColumn   ? QStringLiteral("00000.000")
                           : column == BusTraceModel::StepColumn ? QStringLiteral("pulse off after 000.0 ms")
                                                                 : QString();
    const int header = m_view->horizontalHeader()->sectionSizeHint(column);
    // The larger of the header's width and the sample's width plus two average character widths of
    // room.
    return std::max(header, metrics.horizontalAdvance(widest) + 4 * metrics.averageCharWidth() / 2);
}

int BusTraceWindow::columnMost(int column) const {
    const int digit = QFontMetrics(m_view->font()).horizontalAdvance(QLatin1Char('0'));
    // The operation is named once, on its first row: a long name is cut (its tooltip has it whole)
    // rather than leave the column empty and wide on every row after.
    switch (column) {
    case BusTraceModel::OperationColumn:
        // These caps are counted in digits, so with a 7-pixel digit they are 182, 112 and 280
        // pixels.
        return 26 * digit;
    case BusTraceModel::TimeColumn:
        return 16 * digit;
    default:
        return 40 * digit;
    }
}

void BusTraceWindow::fitColumns(int first, bool fromScratch) {
    if (fromScratch)
        std::fill(m_userSized.begin(), m_userSized.end(), false);
    const int rows = m_model->rowCount();
    // Only the newest FitRows rows are measured, so with 100,000 rows the fit starts at row
    // 95,000.
    first = std::max(first, rows - FitRows);
    QFont bold = m_view->font();
    bold.setBold(true);
    const QFontMetrics plain(m_view->font());
    const QFontMetrics heading(bold);
    // The item's text margins on both sides, and a little room.
    const int margins = 2 * (m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1) +
                        plain.averageCharWidth();
    const QVector<int> fitted = {BusTraceModel::OperationColumn, BusTraceModel::TimeColumn, BusTraceModel::StepColumn};
    QVector<int> needed(BusTraceModel::ColumnCount, 0);
    for (int column : fitted)
        needed[column] = fromScratch ? columnLeast(column) : m_view->columnWidth(column);
    for (int row = std::max(first, 0); row < rows; ++row) {
        const auto text = [&](int column) { return m_model->index(row, column).data(Qt::DisplayRole).toString(); };
        // The operation text is measured only on heading rows and in bold, as shown there; the
        // other rows display it empty.
        if (m_model->beginsOperation(row))
            needed[BusTraceModel::OperationColumn] =
                std::max(needed[BusTraceModel::OperationColumn],
                         heading.horizontalAdvance(text(BusTraceModel::OperationColumn)) + margins);
        for (int column : {int(BusTraceModel::TimeColumn), int(BusTraceModel::StepColumn)})
            needed[column] = std::max(needed[column], plain.horizontalAdvance(text(column)) + margins);
    }
    // Marks the widths set below as the window's own, so the sectionResized handler does not flag
    // these columns as user-sized.
    m_fitting = true;
    for (int column : fitted) {
        // When columnLeast exceeds columnMost, as with a wide header, the least width wins. A
        // user-sized column is never touched, and outside a from-scratch fit a column is never
        // narrowed.
        const int width = std::min(needed[column], std::max(columnMost(column), columnLeast(column)));
        if (!m_userSized[std::size_t(column)] && (fromScratch || width > m_view->columnWidth(column)))
            m_view->setColumnWidth(column, width);
    }
    m_fitting = false;
}

void BusTraceWindow::fitNewRows(std::uint64_t seenBefore) {
    // At most one row for each step recorded since (all of them after a clear).
    const std::uint64_t seen = m_model->seen();
    // A seen count below seenBefore means a clear restarted the count, so every seen step is new;
    // for example, 900 before and 40 now gives 40. With a filter fewer rows than steps may be
    // added, so a few older rows are measured too.
    const std::uint64_t added = seen >= seenBefore ? seen - seenBefore : seen;
    const int rows = m_model->rowCount();
    fitColumns(rows - int(std::min<std::uint64_t>(added, std::uint64_t(rows))));
}

void BusTraceWindow::refresh() {
    if (m_paused)
        return;
    // Taken before the model changes, since inserting rows raises the scroll bar's maximum and
    // atNewest would then read false.
    const bool follow = atNewest();
    const std::uint64_t seen = m_model->seen();
    if (m_model->refresh()) {
        // Done only when the model reports a change, so an idle recorder costs one count
        // comparison per tick.
        fitNewRows(seen);
        updateOperations();
        if (follow)
            m_view->scrollToBottom();
        updateCount();
    }
}

void BusTraceWindow::updateCount() {
    QString text = count(m_recorder.size(), "step kept", "steps kept") + QStringLiteral("; ") +
                   count(m_recorder.dropped(), "older step dropped", "older steps dropped");
    if (m_paused)
        text += QStringLiteral("; paused, the recording goes on");
    m_count->setText(text);
}

void BusTraceWindow::updateOperations() {
    std::vector<std::uint64_t> ids;
    QStringList texts;
    for (const BusOperation* op : m_recorder.operations()) {
        ids.push_back(op->id);
        texts << OperationText(*op);
    }
    // The box is rebuilt only when the ids or texts change. A text changes when an operation gains
    // its chip.
    if (ids == m_listed && texts == m_listedTexts)
        return;
    m_listed = ids;
    m_listedTexts = texts;

    const std::optional<std::uint64_t> chosen = m_model->operationFilter();
    // Without the blocker, clearing and refilling would fire currentIndexChanged into
    // operationChosen and refilter and refit on every relist.
    QSignalBlocker quiet(m_operations);
    m_operations->clear();
    m_operations->addItem(QStringLiteral("All operations"));
    int current = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Each entry carries its operation id. The "All operations" entry carries none, which
        // operationChosen reads as no filter.
        m_operations->addItem(texts[qsizetype(i)], QVariant::fromValue<qulonglong>(ids[i]));
        if (chosen && *chosen == ids[i])
            current = int(i) + 1;
    }
    m_operations->setCurrentIndex(current);
    // The operation shown went from the ring: every step is shown again.
    if (chosen && current == 0)
        m_model->setOperationFilter(std::nullopt);
}

void BusTraceWindow::operationChosen(int index) {
    const QVariant id = m_operations->itemData(index);
    m_model->setOperationFilter(id.isValid() ? std::optional<std::uint64_t>(id.toULongLong()) : std::nullopt);
    // The filter changed which rows are shown, so widths are measured afresh and the user's sizes
    // forgotten.
    fitColumns(0, true);
    m_view->scrollToBottom();
    updateCount();
}

void BusTraceWindow::onPauseClicked() {
    m_paused = !m_paused;
    m_pause->setText(m_paused ? QStringLiteral("Res&ume") : QStringLiteral("&Pause"));
    if (m_paused) {
        // refresh also returns early while m_paused is set, which covers calls made other than by
        // the timer.
        m_timer->stop();
    } else {
        // Catches up, and follows the newest step again.
        const std::uint64_t seen = m_model->seen();
        // seen is taken before this refresh so fitNewRows can count the steps recorded during the
        // pause.
        m_model->refresh();
        fitNewRows(seen);
        updateOperations();
        m_view->scrollToBottom();
        // A hidden window leaves the timer for showEvent to start.
        if (isVisible())
            m_timer->start();
    }
    updateCount();
}

void BusTraceWindow::onClearClicked() {
    // The recorder is cleared before the model rebuilds, because rebuild reads the recorder's
    // totals. The columns then return to their least widths, since the rows are gone.
    m_recorder.clear();
    m_model->rebuild();
    fitColumns(0, true);
    updateOperations();
    updateCount();
}

void BusTraceWindow::onSaveClicked() {
    const PromptOwner over(m_prompt, this); // its dialogs open over this window
    // The shown steps leave out rows whose steps the ring already let go.
    const std::vector<const BusStep*> steps = m_model->shownSteps();
    if (steps.empty()) {
        m_prompt.message(QStringLiteral("There are no bus steps to save."), PromptIcon::Information);
        return;
    }
    saveFile({QStringLiteral("Save Bus Trace"), QStringLiteral("Text Files (*.txt);;CSV Files (*.csv);;All Files (*)"),
              QStringLiteral("txt")},
             QStringLiteral("bus trace"), [&](const QString& path) {
                 // The format follows the chosen name's extension, case-insensitive; any name not
                 // ending in .csv gets the text form.
                 const bool csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
                 return csv ? BusTraceCsv(m_recorder, steps) : BusTraceText(m_recorder, steps);
             });
}

void BusTraceWindow::onSaveWaveformClicked() {
    const PromptOwner over(m_prompt, this);
    std::vector<BusStep> steps;
    for (const BusStep* s : m_model->shownSteps())
        steps.push_back(*s);
    if (steps.empty()) {
        m_prompt.message(QStringLiteral("There are no bus steps to draw."), PromptIcon::Information);
        return;
    }
    saveFile({QStringLiteral("Save Bus Waveform"), QStringLiteral("VCD Waveforms (*.vcd);;All Files (*)"),
              QStringLiteral("vcd")},
             QStringLiteral("bus waveform"), [&](const QString&) { return BusWaveformVcd(steps); });
}

void BusTraceWindow::saveFile(const SaveDialog& dialog, const QString& what,
                              const std::function<QByteArray(const QString& path)>& bytes) {
    const PromptOwner over(m_prompt, this);
    FileDialogRequest request;
    request.save = true;
    request.title = dialog.title;
    request.filter = dialog.filter;
    request.defaultSuffix = dialog.suffix;
    const QString path = AskSaveFileName(m_prompt, request);
    // An empty name is taken as a cancelled dialog and nothing is written.
    if (path.isEmpty())
        return; // cancelled
    QString error;
    // The bytes are made only after a name is chosen and are given the path, so the maker can pick
    // a format by extension. A failure message names what was being saved, the path and the error.
    if (!WriteFileDurably(path, bytes(path), &error))
        m_prompt.message(QStringLiteral("The %1 could not be saved to %2: %3").arg(what, path, error),
                         PromptIcon::Warning);
}

void BusTraceWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches up on steps recorded while hidden, since hideEvent stopped the timer. While paused
    // refresh does nothing, but the view still scrolls to the bottom.
    refresh();
    m_view->scrollToBottom();
    if (!m_paused)
        m_timer->start();
}

void BusTraceWindow::hideEvent(QHideEvent* event) {
    // Stopping the timer while hidden means the recorder is not polled for a window no one sees.
    m_timer->stop();
    QWidget::hideEvent(event);
}

} // namespace kv
