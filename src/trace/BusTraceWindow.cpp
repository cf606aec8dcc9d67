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
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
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

QString count(std::uint64_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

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
    m_view->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* columns = m_view->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    columns->setHighlightSections(false);
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_view->setColumnWidth(BusTraceModel::OperationColumn, 34 * digit);
    m_view->setColumnWidth(BusTraceModel::TimeColumn, 11 * digit);
    m_view->setColumnWidth(BusTraceModel::StepColumn, 24 * digit);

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
    resize(60 * digit + 34 * digit, 30 * (fontMetrics().height() + 6));

    connect(m_pause, &QPushButton::clicked, this, &BusTraceWindow::onPauseClicked);
    connect(m_clear, &QPushButton::clicked, this, &BusTraceWindow::onClearClicked);
    connect(m_save, &QPushButton::clicked, this, &BusTraceWindow::onSaveClicked);
    connect(m_saveWaveform, &QPushButton::clicked, this, &BusTraceWindow::onSaveWaveformClicked);
    connect(m_operations, &QComboBox::currentIndexChanged, this, &BusTraceWindow::operationChosen);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("tmrBusTrace"));
    m_timer->setInterval(RefreshMilliseconds);
    connect(m_timer, &QTimer::timeout, this, &BusTraceWindow::refresh);

    updateOperations();
    updateCount();
    NameControlsForScreenReaders(this);
}

BusTraceWindow::~BusTraceWindow() = default;

void BusTraceWindow::placeBeside(const QWidget* window) {
    const QRect main = window->frameGeometry();
    QPoint at(main.right() + 1, main.top());
    if (const QScreen* screen = window->screen()) {
        const QRect free = screen->availableGeometry();
        if (at.x() + width() > free.right()) {
            const int left = main.left() - width() - 1;
            at.setX(left >= free.left() ? left : std::max(free.left(), free.right() - width()));
        }
        at.setY(std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() - height())));
    }
    move(at);
}

bool BusTraceWindow::refreshing() const {
    return m_timer->isActive();
}

bool BusTraceWindow::atNewest() const {
    const QScrollBar* bar = m_view->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void BusTraceWindow::refresh() {
    if (m_paused)
        return;
    const bool follow = atNewest();
    if (m_model->refresh()) {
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
    if (ids == m_listed && texts == m_listedTexts)
        return;
    m_listed = ids;
    m_listedTexts = texts;

    const std::optional<std::uint64_t> chosen = m_model->operationFilter();
    QSignalBlocker quiet(m_operations);
    m_operations->clear();
    m_operations->addItem(QStringLiteral("All operations"));
    int current = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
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
    m_view->scrollToBottom();
    updateCount();
}

void BusTraceWindow::onPauseClicked() {
    m_paused = !m_paused;
    m_pause->setText(m_paused ? QStringLiteral("Res&ume") : QStringLiteral("&Pause"));
    if (m_paused) {
        m_timer->stop();
    } else {
        // Catches up, and follows the newest step again.
        m_model->refresh();
        updateOperations();
        m_view->scrollToBottom();
        if (isVisible())
            m_timer->start();
    }
    updateCount();
}

void BusTraceWindow::onClearClicked() {
    m_recorder.clear();
    m_model->rebuild();
    updateOperations();
    updateCount();
}

void BusTraceWindow::onSaveClicked() {
    const std::vector<const BusStep*> steps = m_model->shownSteps();
    if (steps.empty()) {
        m_prompt.message(QStringLiteral("There are no bus steps to save."), PromptIcon::Information);
        return;
    }
    saveFile({QStringLiteral("Save Bus Trace"), QStringLiteral("Text Files (*.txt);;CSV Files (*.csv);;All Files (*)"),
              QStringLiteral("txt")},
             QStringLiteral("bus trace"), [&](const QString& path) {
                 const bool csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
                 return csv ? BusTraceCsv(m_recorder, steps) : BusTraceText(m_recorder, steps);
             });
}

void BusTraceWindow::onSaveWaveformClicked() {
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
    FileDialogRequest request;
    request.save = true;
    request.title = dialog.title;
    request.filter = dialog.filter;
    request.defaultSuffix = dialog.suffix;
    const QString path = AskSaveFileName(m_prompt, request);
    if (path.isEmpty())
        return; // cancelled
    QString error;
    if (!WriteFileDurably(path, bytes(path), &error))
        m_prompt.message(QStringLiteral("The %1 could not be saved to %2: %3").arg(what, path, error),
                         PromptIcon::Warning);
}

void BusTraceWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    m_view->scrollToBottom();
    if (!m_paused)
        m_timer->start();
}

void BusTraceWindow::hideEvent(QHideEvent* event) {
    m_timer->stop();
    QWidget::hideEvent(event);
}

} // namespace kv
