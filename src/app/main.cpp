// Entry point: --help and --version print and end; otherwise it checks for a display, then runs
// the start-up routine with the real clock and the toolkit's dialogs.
#include "AboutWindow.h"
#include "Application.h"
#include "CommandLine.h"
#include "MainWindow.h"
#include "QtPrompt.h"
#include "RealClock.h"
#include "Version.h"

#include <QApplication>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Without a display the toolkit would abort with its own message; say what to do instead. A
// platform named on the command line is the user's choice of where to draw.
bool displayAvailable(const kv::CommandLineAction& asked) {
    return asked.platformNamed || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    return std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream) == std::size_t(bytes.size()) &&
           std::fflush(stream) == 0;
}

QStringList arguments(int argc, char** argv) {
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

} // namespace

int main(int argc, char** argv) {
    // Before any display is needed: a packager's help2man, a user at a terminal over ssh.
    const kv::CommandLineAction asked = kv::ReadCommandLine(arguments(argc, argv));
    if (asked.kind != kv::CommandLineAction::Kind::OpenWindow) { // help or version
        if (print(stdout, asked.text))
            return 0;
        std::fprintf(stderr, "kv5510: write error: %s\n", std::strerror(errno));
        return 1;
    }
    if (!displayAvailable(asked)) {
        std::fprintf(stderr, "kv5510: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                             "Start it from a desktop session, or on a headless machine under a virtual display:\n"
                             "    xvfb-run -a make run\n");
        return 2;
    }
    QApplication app(argc, argv);
    // What is left once the toolkit took its own options.
    const kv::CommandLineAction leftover = kv::CheckRemainingArguments(QCoreApplication::arguments());
    if (leftover.kind == kv::CommandLineAction::Kind::Refuse) {
        print(stderr, leftover.text);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("kv5510"));
    QApplication::setApplicationVersion(QString::fromLatin1(kv::VersionText));
    QApplication::setWindowIcon(kv::AppIcon());
    // Desktops match the window to its installed entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(KV_APP_ID));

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
