// kv5510-prog: the command-line programmer. No window: Qt Core only.
#include "ProgCommandLine.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kv5510"));
    return kv::cli::RunProgrammer(argc, argv);
}
