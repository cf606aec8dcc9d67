#include "Application.h"

#include "AdapterSetup.h"
#include "Clock.h"
#include "ExitSignals.h"
#include "Form2.h"
#include "RecordingAdapter.h"
#include "SettingsFile.h"
#include "frmAbout.h"

#include <QCoreApplication>
#include <QDir>

namespace kv {

Application::Application(const Services& services) : m_services(services) {
    QDir().mkpath(ConfigFolder());
    RegisterAdapters(m_registry, SettingsFileName, ProfilePath(BenchFileName), &m_benchMessage);
    if (services.trace)
        m_recorder = std::make_unique<RecordingAdapter>(m_host, *services.trace);
    m_comm = std::make_unique<Communication>(adapter(), *services.clock);
    m_about = std::make_unique<frmAbout>(VersionInfo{}, services.programFile);
    m_form = std::make_unique<Form2>(adapter(), *m_comm, *services.prompt, *m_about);
    m_form->setBenchMessage(&m_benchMessage);
    // A terminal that closes, Ctrl+C or a kill end the program as closing the window does: at once
    // inside an operation, and never with the programming pulse on.
    m_exitSignals = std::make_unique<ExitSignals>([this](int) { m_form->EndProgram(); });
}

Application::~Application() = default;

BusAdapter& Application::adapter() {
    return m_recorder ? static_cast<BusAdapter&>(*m_recorder) : m_host;
}

bool Application::StartUp() {
    m_about->show();
    QCoreApplication::processEvents();
    m_comm->WaitSeconds(0.5);
    if (!m_form->Load())
        return false;
    m_form->show();
    return true;
}

} // namespace kv
