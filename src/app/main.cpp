// Entry point: checks for a display, composes the adapter host and opens the first free adapter,
// then shows the main window.
#include "AdapterHost.h"
#include "AdapterSetup.h"
#include "SettingsFile.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>

#include <cstdio>

namespace {

const QString AppTitle = QStringLiteral("kv5510 Evaluation Software");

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
    QApplication::setApplicationVersion(QStringLiteral(KV_VERSION));
    QDir().mkpath(kv::ConfigFolder());

    kv::AdapterRegistry registry;
    QString benchMessage;
    kv::RegisterAdapters(registry, kv::SettingsFileName, kv::ProfilePath(kv::BenchFileName), &benchMessage);
    kv::AdapterHost host(registry);
    if (!host.OpenFirstFreeDevice())
        QMessageBox::information(nullptr, AppTitle,
                                 QStringLiteral("USB Error. Insure USB cable is connected and Driver is working"));
    if (!benchMessage.isEmpty())
        QMessageBox::warning(nullptr, AppTitle, benchMessage);

    QMainWindow window;
    window.setWindowTitle(AppTitle);
    window.resize(800, 600);
    auto* label = new QLabel(QStringLiteral("kv5510 Evaluation Software"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.statusBar()->showMessage(host.AdapterDescription());
    window.show();
    return app.exec();
}
