// Entry point: checks for a display, then runs the start-up routine with the real clock and the
// toolkit's dialogs.
#include "Application.h"
#include "Form2.h"
#include "QtPrompt.h"
#include "RealClock.h"
#include "Version.h"
#include "frmAbout.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

// Without a display the toolkit would abort with its own message; say what to do instead.
bool displayAvailable() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv) {
    if (!displayAvailable()) {
        std::fprintf(stderr, "kv5510: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                             "Start it from a desktop session, or on a headless machine under a virtual display:\n"
                             "    xvfb-run -a make run\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kv5510"));
    QApplication::setApplicationVersion(QString::fromLatin1(kv::VersionText));
    QApplication::setWindowIcon(kv::AppIcon());

    kv::RealClock clock;
    kv::QtPrompt prompt;
    kv::Application program({&clock, &prompt, nullptr, QCoreApplication::applicationFilePath()});
    prompt.setParent(&program.form());
    if (!program.StartUp())
        return 1;
    if (qEnvironmentVariableIsSet("KV5510_STARTUP_PROBE")) {
        // For the start-up benchmark: say when the main window is up, then end.
        QTimer::singleShot(0, [] {
            std::puts("shown");
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
