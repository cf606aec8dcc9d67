#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace kv::cli {

// Where the programmer writes: results on standard output, messages, questions and the progress
// bar on standard error. The bar and the question appear only for a person at a terminal.
class ProgOutput {
public:
    ProgOutput();

    void setQuiet(bool quiet) { m_quiet = quiet; }
    bool quiet() const { return m_quiet; }

    // One line of result on standard output.
    void result(const QString& line);
    void resultBytes(const QByteArray& bytes);
    // "kv5510-prog: message" on standard error; a note is left out with --quiet.
    void error(const QString& message);
    void note(const QString& message);
    // One line as it is on standard error (--verbose's bus steps), also with --quiet.
    void stepLine(const QString& line);
    // The errors so far, for the JSON error object (--json).
    const QStringList& errors() const { return m_errors; }
    // Whether any result went to standard output.
    bool resultWritten() const { return m_resultWritten; }

    // The question (ending "[y/N] ") on standard error when standard input is a terminal; true
    // for a yes. Without a terminal there is no one to ask: true.
    bool ask(const QString& question);
    // "This programs N bytes permanently. Continue? [y/N]", asked as ask() asks.
    bool confirm(int bytes);

    // The progress bar; nothing unless standard error is a terminal. finish() ends its line.
    void progress(const QString& what, int done, int total);
    void finishProgress();

    // Why a result did not all reach standard output (a full disk, a closed pipe), or empty: a
    // result that is lost must not end as a success.
    QString resultFailure() const { return m_resultFailure; }

private:
    void say(const QString& message);

    bool m_quiet = false;
    bool m_stderrTerminal = false;
    bool m_stdinTerminal = false;
    bool m_barShown = false;
    bool m_resultWritten = false;
    QStringList m_errors;
    QString m_resultFailure;
};

} // namespace kv::cli
