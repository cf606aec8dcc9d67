#include "Application.h"

#include "AboutWindow.h"
#include "AdapterSetup.h"
#include "AuthStepMeanings.h"
#include "BusStepRecorder.h"
#include "BusTraceWindow.h"
#include "Clock.h"
#include "DurableFile.h"
#include "EpromStepMeanings.h"
#include "ExitSignals.h"
#include "FocusFrames.h"
#include "MainMenus.h"
#include "MainWindow.h"
#include "OperationNamer.h"
#include "Prompt.h"
#include "RecordingBusMaster.h"
#include "RegisterStepMeanings.h"
#include "SettingsFile.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>

#include <utility>

namespace kv {

Application::Application(const Services& services) : m_services(services) {
    // Before any window is made, so every control of the program draws its focus the same way.
    InstallFocusFrames();
    SetSettingsFailureHandler([this](const QString& reason) { settingsNotSaved(reason); });
    QDir().mkpath(ConfigFolder());
    // A program killed in the middle of a save leaves its temporary file; the file it was to
    // replace is whole, so the temporary goes, here as beside every later save.
    RemoveLeftoverTemporaries(ConfigFolder());
    RegisterAdapters(m_registry, SettingsFileName);
    // The bus steps and waits pass the step recorder (the bus trace window shows it), then the
    // tests' recorder when there is one, then the adapter.
    m_steps = std::make_unique<BusStepRecorder>([clock = services.clock] { return clock->now(); });
    for (auto commands : {EpromCommandMeanings(), AuthCommandMeanings(), RegisterCommandMeanings()})
        m_steps->addChipCommands(std::move(commands));
    m_stepClock = std::make_unique<StepRecordingClock>(*services.clock, *m_steps);
    m_stepBus = std::make_unique<StepRecordingBus>(m_host.bus(), *m_steps);
    if (services.trace) {
        m_recorder = std::make_unique<RecordingBusMaster>(m_host.bus(), *services.trace);
        m_stepBus->setInner(*m_recorder);
    }
    m_comm = std::make_unique<Communication>(*m_stepBus, *m_stepClock);
    m_namer = std::make_unique<OperationNamer>();
    m_namer->nameOperationsIn(*m_steps);
    m_host.setOpenedListener([this](BusMaster& bus) { adapterOpened(bus); });
    m_about = std::make_unique<AboutWindow>(VersionInfo{}, services.programFile);
    m_form = std::make_unique<MainWindow>(m_host, *m_comm, *services.prompt, *m_about);
    m_namer->watch(m_form.get());
    QObject::connect(m_form->menus().busTrace(), &QAction::triggered, m_form.get(), [this] { showBusTrace(); });
    // A terminal that closes, Ctrl+C or a kill end the program as closing the window does: at once
    // inside an operation, and never with the programming pulse on.
    m_exitSignals = std::make_unique<ExitSignals>([this](int) { m_form->EndProgram(); });
}

Application::~Application() {
    SetSettingsFailureHandler({});
}

void Application::settingsNotSaved(const QString& reason) {
    if (m_settingsFailureTold)
        return;
    m_settingsFailureTold = true;
    const QString text = QStringLiteral("Settings could not be saved: %1").arg(reason);
    // The first settings are written while the program is composed, before there is a window.
    if (!m_form) {
        m_settingsNotice = text;
        return;
    }
    m_services.prompt->message(text, PromptIcon::Warning);
}

void Application::adapterOpened(BusMaster& bus) {
    bus.setNoticeListener([this](const QString& notice) { adapterNotice(notice); });
    if (m_recorder)
        m_recorder->setInner(bus);
    else
        m_stepBus->setInner(bus);
}

void Application::adapterNotice(const QString& notice) {
    if (!m_form)
        return;
    m_form->updateAdapterPanel();
    if (notice.isEmpty())
        return;
    m_adapterNotice = notice;
    // Told after the bus step that gave it, not in the middle of it.
    QMetaObject::invokeMethod(
        m_form.get(), [this] { showAdapterNotice(); }, Qt::QueuedConnection);
}

void Application::showAdapterNotice() {
    if (m_adapterNotice.isEmpty())
        return;
    // No message box while the programming pulse is on: it waits for the pulse to end.
    if (m_comm->ProgrammingPulseOn()) {
        QMetaObject::invokeMethod(
            m_form.get(), [this] { showAdapterNotice(); }, Qt::QueuedConnection);
        return;
    }
    m_services.prompt->message(std::exchange(m_adapterNotice, QString()), PromptIcon::Warning);
}

void Application::showBusTrace() {
    if (!m_busTrace) {
        m_busTrace = new BusTraceWindow(*m_steps, *m_services.prompt, m_form.get());
        PlaceBeside(m_busTrace, m_form.get());
    }
    m_busTrace->show();
    m_busTrace->raise();
    m_busTrace->activateWindow();
}

bool Application::StartUp() {
    if (!m_settingsNotice.isEmpty())
        m_services.prompt->message(std::exchange(m_settingsNotice, QString()), PromptIcon::Warning);
    m_about->show();
    QCoreApplication::processEvents();
    m_comm->WaitSeconds(0.5);
    if (!m_form->Load())
        return false;
    m_form->show();
    return true;
}

} // namespace kv
