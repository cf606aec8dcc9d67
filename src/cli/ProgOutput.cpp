/*
 * Sends the programmer's results to standard output, and its messages, step lines, questions and
 * progress bar to standard error, flushing each write at once through put. A drawn bar leaves its
 * line open, so each other writer to standard error first calls finishProgress to end that line.
 * Whether standard error and standard input are terminals is read once, at construction. That
 * decides whether the bar is drawn and whether ask puts its question at all. Only result writes
 * are checked: the first failure's reason is kept for resultFailure, while failed writes to
 * standard error are not reported.
 */
#include "ProgOutput.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace kv::cli {

namespace {

// False, with errno set, when not every byte reached the stream's file.
bool put(std::FILE* stream, const QByteArray& bytes) {
    const bool written =
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream) == std::size_t(bytes.size());
    // The flush runs even when fwrite came up short, and its own result counts too, since buffered
    // bytes can fail only when flushed.
    return std::fflush(stream) == 0 && written && !std::ferror(stream);
}

} // namespace

ProgOutput::ProgOutput()
    : m_stderrTerminal(::isatty(STDERR_FILENO) == 1), m_stdinTerminal(::isatty(STDIN_FILENO) == 1) {}

void ProgOutput::result(const QString& line) {
    resultBytes((line + QLatin1Char('\n')).toUtf8());
}

void ProgOutput::resultBytes(const QByteArray& bytes) {
    m_resultWritten = true;
    // errno is cleared first so a failure that sets no errno is reported as EIO, not as some
    // earlier error; only the first failure's text is kept.
    errno = 0;
    if (!put(stdout, bytes) && m_resultFailure.isEmpty())
        m_resultFailure = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
}

void ProgOutput::error(const QString& message) {
    m_errors << message;
    say(message);
}

void ProgOutput::note(const QString& message) {
    if (!m_quiet)
        say(message);
}

void ProgOutput::stepLine(const QString& line) {
    finishProgress();
    put(stderr, (line + QLatin1Char('\n')).toUtf8());
}

void ProgOutput::say(const QString& message) {
    finishProgress();
    put(stderr, QStringLiteral("kv5510-prog: %1\n").arg(message).toUtf8());
}

bool ProgOutput::confirm(int bytes) {
    return ask(QStringLiteral("This programs %1 bytes permanently. Continue? [y/N] ").arg(bytes));
}

bool ProgOutput::ask(const QString& question) {
    // With no terminal on standard input the answer is yes, so a piped or scripted run never waits
    // on the question.
    if (!m_stdinTerminal)
        return true;
    finishProgress();
    put(stderr, question.toUtf8());
    char line[64] = {};
    if (!std::fgets(line, sizeof line, stdin))
        return false;
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

void ProgOutput::progress(const QString& what, int done, int total) {
    if (!m_stderrTerminal || m_quiet || total <= 0)
        return;
    constexpr int Width = 30;
    // Integer division rounds down: 7 of 10 done fills 30 * 7 / 10 = 21 of the 30 cells.
    const int filled = Width * done / total;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(Width - filled, QLatin1Char('.'));
    put(stderr, QStringLiteral("\r%1 [%2] %3/%4").arg(what, bar).arg(done).arg(total).toUtf8());
    m_barShown = true;
}

void ProgOutput::finishProgress() {
    if (!m_barShown)
        return;
    put(stderr, QByteArrayLiteral("\n"));
    m_barShown = false;
}

} // namespace kv::cli
