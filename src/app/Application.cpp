#include "Application.h"

#include "AdapterSetup.h"
#include "Clock.h"
#include "DurableFile.h"
#include "ExitSignals.h"
#include "Form2.h"
#include "Prompt.h"
#include "RecordingAdapter.h"
#include "SettingsFile.h"
#include "frmAbout.h"

#include <QCoreApplication>
#include <QDir>

#include <utility>

namespace kv {

Application::Application(const Services& services) : m_services(services) {
    SetSettingsFailureHandler([this](const QString& reason) { settingsNotSaved(reason); });
    QDir().mkpath(ConfigFolder());
    // A program killed in the middle of a save leaves its temporary file; the file it was to
    // replace is whole, so the temporary goes.
    RemoveLeftoverTemporaries(ConfigFolder(), {SettingsFileName, BenchFileName});
    RegisterAdapters(m_registry, SettingsFileName, ProfilePath(BenchFileName),
                     [this](const QString& notice) { benchSaved(notice); });
    if (services.trace)
        m_recorder = std::make_unique<RecordingAdapter>(m_host, *services.trace);
    m_comm = std::make_unique<Communication>(adapter(), *services.clock);
    m_about = std::make_unique<frmAbout>(VersionInfo{}, services.programFile);
    m_form = std::make_unique<Form2>(adapter(), *m_comm, *services.prompt, *m_about);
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

void Application::benchSaved(const QString& notice) {
    if (!m_form)
        return;
    m_form->updateAdapterPanel();
    if (notice.isEmpty())
        return;
    m_benchNotice = notice;
    // Told after the bus step that saved, not in the middle of it.
    QMetaObject::invokeMethod(
        m_form.get(), [this] { showBenchNotice(); }, Qt::QueuedConnection);
}

void Application::showBenchNotice() {
    if (m_benchNotice.isEmpty())
        return;
    // No message box while the programming pulse is on: it waits for the pulse to end.
    if (m_comm->ProgrammingPulseOn()) {
        QMetaObject::invokeMethod(
            m_form.get(), [this] { showBenchNotice(); }, Qt::QueuedConnection);
        return;
    }
    m_services.prompt->message(std::exchange(m_benchNotice, QString()), PromptIcon::Warning);
}

BusAdapter& Application::adapter() {
    return m_recorder ? static_cast<BusAdapter&>(*m_recorder) : m_host;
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
