#pragma once

#include "AdapterHost.h"
#include "AdapterRegistry.h"
#include "Communication.h"

#include <memory>

namespace kv {

class BusAdapter;
class ExitSignals;
class BusTrace;
class Clock;
class Form2;
class Prompt;
class RecordingAdapter;
class frmAbout;

// The program composed: adapters, the bus, the About window and the main window. The program
// gives it the real clock and Qt's dialogs; the tests give it virtual time, a scripted prompt
// and a trace.
class Application {
public:
    struct Services {
        Clock* clock = nullptr;
        Prompt* prompt = nullptr;
        BusTrace* trace = nullptr; // when set, every adapter call is recorded
        QString programFile;       // the running program's file, for the About window's date
    };

    explicit Application(const Services& services);
    ~Application();

    // The start-up routine: the About window as a splash, a 0.5 s wait, then the main window
    // after its Load event. False when the Load event failed and the program is to end.
    bool StartUp();

    Form2& form() { return *m_form; }
    frmAbout& about() { return *m_about; }
    AdapterHost& host() { return m_host; }
    BusAdapter& adapter();
    Communication& comm() { return *m_comm; }

private:
    void settingsNotSaved(const QString& reason);
    void benchSaved(const QString& notice);
    void showBenchNotice();

    Services m_services;
    AdapterRegistry m_registry;
    AdapterHost m_host{m_registry};
    std::unique_ptr<RecordingAdapter> m_recorder;
    std::unique_ptr<Communication> m_comm;
    std::unique_ptr<frmAbout> m_about;
    std::unique_ptr<Form2> m_form;
    std::unique_ptr<ExitSignals> m_exitSignals;
    // Each failure to save is told once per run; a notice is held until it can be shown.
    bool m_settingsFailureTold = false;
    QString m_settingsNotice;
    QString m_benchNotice;
};

} // namespace kv
