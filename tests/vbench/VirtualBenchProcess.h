#pragma once

// The built kv5510-vbench program as a child process: the pseudo-terminal it serves, and a clean
// end by SIGTERM. KV_VBENCH_PROGRAM names the program.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace vbench {

inline constexpr int ProcessTimeoutMs = 10000;

// The first line on fd, which is left unread after it; empty when none comes.
inline QString firstLine(int fd) {
    QByteArray line;
    char c = 0;
    for (;;) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, ProcessTimeoutMs) <= 0 || ::read(fd, &c, 1) != 1)
            return {};
        if (c == '\n')
            return QString::fromLocal8Bit(line);
        line += c;
    }
}

// The program with the given arguments; the first line it prints is the port. With an output
// descriptor its standard output goes there instead, read no further than the port.
struct VirtualBench {
    QProcess process;
    QString port;

    explicit VirtualBench(const QStringList& arguments, int output = -1) {
        if (output >= 0) {
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setChildProcessModifier([output] { ::dup2(output, STDOUT_FILENO); });
        }
        process.start(QStringLiteral(KV_VBENCH_PROGRAM), arguments);
        if (!process.waitForStarted(ProcessTimeoutMs))
            return;
        if (output >= 0)
            return;
        while (!process.canReadLine())
            if (!process.waitForReadyRead(ProcessTimeoutMs))
                return;
        port = QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    ~VirtualBench() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(ProcessTimeoutMs);
        }
    }
    // Sends SIGTERM; the exit code, or -1 when the program did not end normally.
    int terminate() {
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(ProcessTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }
};

} // namespace vbench
