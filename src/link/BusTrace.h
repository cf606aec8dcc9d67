#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kv {

// The ordered record of adapter calls and waits, one line per bus step ("reset -> 1",
// "write 55", "read -> B7", "wait 0.07", "pulse on"). Tests compare it with expected traces.
class BusTrace {
public:
    void add(const QString& line) {
        m_lines << line;
        if (m_observer)
            m_observer(line);
    }
    // Called after each line is added: a test can act at any bus step.
    void setObserver(std::function<void(const QString&)> observer) { m_observer = std::move(observer); }
    void clear() { m_lines.clear(); }
    const QStringList& lines() const { return m_lines; }
    QString text() const { return m_lines.join(QLatin1Char('\n')); }
    // The lines without the answers of reads: "read", "reset", so a trace can be compared
    // whatever the bus answered.
    QStringList commands() const;

private:
    QStringList m_lines;
    std::function<void(const QString&)> m_observer;
};

} // namespace kv
