#pragma once

#include "DataLog.h"

#include <QDateTime>
#include <QObject>

#include <functional>

class QAction;
class QTimer;
class QWidget;

namespace kv {

class Prompt;
struct MonitorState;

// The main window's data log: "Start Data &Log" / "&Close Data Log", the sample timer
// tmrLogging and the logging options. Message boxes go through the prompt.
class DataLogCommands final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<QString()> romIdText;    // the ROM CMD page's ROM ID label as it reads now
        std::function<void()> enableScanTimer; // Timer1 on again when the Scan switch is checked
        std::function<QDateTime()> now;        // the clock; the system's when not set
    };

    // window: its caption shows " [LOGGING]"; logAction: the File menu's item mnuLog.
    DataLogCommands(MonitorState& state, Prompt& prompt, QWidget* window, QAction* logAction, QString settingsFile,
                    Hooks hooks);
    ~DataLogCommands() override;

    void onDataLogTriggered();
    void LogData();
    void ShowLogOptions();

    bool logging() const { return m_log.isOpen(); }
    qint32 LogSampleCount() const { return m_sampleCount; }
    QTimer* logTimer() const { return m_logTimer; }
    const DataLog& log() const { return m_log; }

Q_SIGNALS:
    // A log was started: its file holds the header block.
    void logStarted(const QString& path);
    // A sample line, as appended to the running log's file.
    void sampleLogged(const QByteArray& line);
    void logClosed();

private:
    bool optionsChosen() const;
    // Without the options a log needs, it says so and opens Logging Options first.
    void startLog();
    void closeLog();
    QDateTime now() const;

    MonitorState& m_state;
    Prompt& m_prompt;
    QWidget* m_window;
    QAction* m_logAction;
    QString m_settingsFile;
    Hooks m_hooks;
    QTimer* m_logTimer = nullptr;
    DataLog m_log;
    qint32 m_sampleCount = 0;
    QDateTime m_startTime;
    QString m_baseTitle;
};

} // namespace kv
