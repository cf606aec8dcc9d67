#pragma once

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

// One run of kv5510-prog as a test saw it.
struct ProgRun {
    int code = -1;
    QString out;
    QString err;
};

// How a started run ended; code -1 when it did not end within timeoutMs or ended by a signal.
inline ProgRun FinishRun(QProcess& process, int timeoutMs) {
    ProgRun run;
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The exit code, with both outputs shown when it is not the one expected.
#define EXPECT_RUN(run, expectedCode)                                                                                  \
    EXPECT_EQ((run).code, expectedCode) << "stdout:\n"                                                                 \
                                        << (run).out.toStdString() << "stderr:\n"                                      \
                                        << (run).err.toStdString()
