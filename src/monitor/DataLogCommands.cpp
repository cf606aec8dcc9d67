/*
 * Runs the data log from the window's log command, which toggles between starting and closing it,
 * and a repeating timer that appends one sample line per tick. Starting checks the options
 * (opening Logging Options when they are missing), asks for a file name, writes the header through
 * DataLog::start, then retitles the window, renames the menu action and starts the timer at the
 * chosen interval. Each tick builds a line from the shared MonitorState registers and the seconds
 * since the start. A failed append stops the timer, reports the error and closes the log. The
 * logStarted, sampleLogged and logClosed signals let other windows follow the running log.
 */
#include "DataLogCommands.h"

#include "LoggingOptionsDialog.h"
#include "MonitorState.h"
#include "Prompt.h"

#include <QAction>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace kv {

DataLogCommands::DataLogCommands(MonitorState& state, Prompt& prompt, QWidget* window, QAction* logAction,
                                 QString settingsFile, Hooks hooks)
    : QObject(window), m_state(state), m_prompt(prompt), m_window(window), m_logAction(logAction),
      m_settingsFile(std::move(settingsFile)), m_hooks(std::move(hooks)) {
    // The timer is a child of this object. Its interval is set again from LogInterval each time a
    // log starts, so the 2000 ms here holds only until then.
    m_logTimer = new QTimer(this);
    m_logTimer->setObjectName(QStringLiteral("tmrLogging"));
    m_logTimer->setInterval(2000);
    connect(m_logTimer, &QTimer::timeout, this, &DataLogCommands::LogData);
}

DataLogCommands::~DataLogCommands() = default;

// The header, the start time and each sample's elapsed seconds all come from this one clock, so
// they agree when the hook replaces it.
QDateTime DataLogCommands::now() const {
    return m_hooks.now ? m_hooks.now() : QDateTime::currentDateTime();
}

// This is a toggle. LogData's failure path also uses it to close the log, which is why the scan
// timer is enabled before either branch.
void DataLogCommands::onDataLogTriggered() {
    if (m_hooks.enableScanTimer)
        m_hooks.enableScanTimer();
    if (m_log.isOpen())
        closeLog();
    else
        startLog();
}

bool DataLogCommands::optionsChosen() const {
    // A log of no register, or with no interval to take samples at, would hold its header alone.
    return !m_state.LoggedRegisters.isEmpty() && m_state.LogInterval.value_or(0.0) > 0;
}

void DataLogCommands::startLog() {
    if (!optionsChosen()) {
        m_prompt.message(QStringLiteral("Choose the registers and the interval in Logging Options first."));
        // The dialog the user needs, rather than a search through the menus for it; with the
        // options chosen there the log goes on to start.
        ShowLogOptions();
        // Checked again because Logging Options can be left without choosing anything; in that
        // case no file dialog opens and no log starts.
        if (!optionsChosen())
            return;
    }
    FileDialogRequest request;
    // A log is usually a new file, so the dialog takes names that do not exist yet.
    request.save = true;
    request.title = QStringLiteral("Name Datalog File");
    request.filter = QStringLiteral("Datalog Files (*.LOG);;All Files (*)");
    request.defaultSuffix = QStringLiteral("LOG");
    const QString path = AskSaveFileName(m_prompt, request);
    // A null path means the dialog was cancelled. An empty path that is not null counts as an
    // error below.
    if (path.isNull())
        return; // cancelled
    QString error;
    if (path.isEmpty()) {
        error = QStringLiteral("No file name");
    } else {
        const QByteArray header =
            DataLog::HeaderText(now(), m_hooks.romIdText ? m_hooks.romIdText() : QString(), m_state.LoggedRegisters);
        if (m_log.start(path, header, &error))
            error.clear();
        else if (error.isEmpty())
            error = QStringLiteral("Unknown error");
    }
    // A failed start and an empty name both leave the log closed, so this one test catches both.
    if (!m_log.isOpen()) {
        m_prompt.message(QStringLiteral("Error Opening Log File: ") + error, PromptIcon::Warning, PromptButtons::Ok,
                         QStringLiteral("kv5520 Error"));
        return;
    }
    // The caption as it was is kept so closeLog can restore it exactly.
    m_baseTitle = m_window->windowTitle();
    m_window->setWindowTitle(m_baseTitle + QStringLiteral(" [LOGGING]"));
    m_startTime = now();
    m_logAction->setText(QStringLiteral("&Close Data Log"));
    m_sampleCount = 0;
    // LogInterval is in seconds and is truncated to whole milliseconds: 0.5 gives 500 ms, and
    // 2.0005 gives 2000 ms.
    m_logTimer->setInterval(static_cast<int>(m_state.LogInterval.value_or(0.0) * 1000));
    m_logTimer->start();
    Q_EMIT logStarted(path);
}

void DataLogCommands::closeLog() {
    m_window->setWindowTitle(m_baseTitle);
    m_log.close();
    m_sampleCount = 0;
    m_logAction->setText(QStringLiteral("Start Data &Log"));
    m_logTimer->stop();
    Q_EMIT logClosed();
}

void DataLogCommands::LogData() {
    if (!m_log.isOpen()) {
        m_logTimer->stop();
        return;
    }
    // The count was reset to 0 at the start, so the first sample is numbered 1.
    ++m_sampleCount;
    const QDateTime moment = now();
    // secsTo gives whole seconds from the start time, so samples taken 2 s apart read 2, 4, 6 and
    // so on.
    const QByteArray line = DataLog::SampleLine(m_sampleCount, DataLog::TimeOfDay(moment.time()),
                                                m_startTime.secsTo(moment), m_state.registers, m_state.LoggedRegisters);
    QString error;
    if (m_log.append(line, &error)) {
        Q_EMIT sampleLogged(line);
    } else {
        // Stopped first, so no tick arrives while the box is open.
        m_logTimer->stop();
        m_prompt.message(QStringLiteral("Error Logging Data: ") + error, PromptIcon::Warning, PromptButtons::Ok,
                         QStringLiteral("kv5520 System Error"));
        // If the log is still open, the toggle closes it, which restores the caption and menu text
        // and emits logClosed.
        if (m_log.isOpen())
            onDataLogTriggered();
    }
}

// startLog reads the options from the shared state again once this returns.
void DataLogCommands::ShowLogOptions() {
    if (m_hooks.enableScanTimer)
        m_hooks.enableScanTimer();
    LoggingOptionsDialog dialog(m_state, m_settingsFile, m_window);
    dialog.ShowForm();
}

} // namespace kv
