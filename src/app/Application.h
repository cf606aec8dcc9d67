#pragma once

#include "AdapterHost.h"
#include "AdapterRegistry.h"
#include "Communication.h"

#include <memory>

namespace kv {

class ExitSignals;
class BusTrace;
class Clock;
class MainWindow;
class Prompt;
class RecordingBusMaster;
class BusStepRecorder;
class StepRecordingBus;
class StepRecordingClock;
class OperationNamer;
class AboutWindow;
class BusTraceWindow;

// The program composed: adapters, the bus, the About window and the main window. The program
// gives it the real clock and Qt's dialogs; the tests give it virtual time, a scripted prompt
// and a trace.
class Application {
public:
    struct Services {
        Clock* clock = nullptr;
        Prompt* prompt = nullptr;
        BusTrace* trace = nullptr; // when set, every bus step is recorded
        QString programFile;       // the running program's file, for the About window's date
    };

    explicit Application(const Services& services);
    ~Application();

    // The start-up routine: the About window as a splash, a 0.5 s wait, then the main window
    // after its Load event. False when the Load event failed and the program is to end.
    bool StartUp();

    MainWindow& form() { return *m_form; }
    AboutWindow& about() { return *m_about; }
    AdapterHost& host() { return m_host; }
    Communication& comm() { return *m_comm; }
    // Every bus step the program takes, for the bus trace window.
    BusStepRecorder& steps() { return *m_steps; }
    // View, "Bus Trace": the one bus trace window, made at its first showing (null until then).
    BusTraceWindow* busTrace() const { return m_busTrace; }
    void showBusTrace();

private:
    void settingsNotSaved(const QString& reason);
    void adapterOpened(BusMaster& bus);
    void adapterNotice(const QString& notice);
    void showAdapterNotice();

    Services m_services;
    AdapterRegistry m_registry;
    AdapterHost m_host{m_registry};
    std::unique_ptr<RecordingBusMaster> m_recorder;
    std::unique_ptr<BusStepRecorder> m_steps;
    std::unique_ptr<StepRecordingBus> m_stepBus;
    std::unique_ptr<StepRecordingClock> m_stepClock;
    std::unique_ptr<OperationNamer> m_namer;
    std::unique_ptr<Communication> m_comm;
    std::unique_ptr<AboutWindow> m_about;
    std::unique_ptr<MainWindow> m_form;
    std::unique_ptr<ExitSignals> m_exitSignals;
    BusTraceWindow* m_busTrace = nullptr; // the main window's, a window of its own
    // Each failure to save is told once per run; a notice is held until it can be shown.
    bool m_settingsFailureTold = false;
    QString m_settingsNotice;
    QString m_adapterNotice;
};

} // namespace kv
