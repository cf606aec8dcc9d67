/*
 * Strips each trace line from its first " -> " on, so "reset -> 1" becomes "reset".
 */
#include "BusTrace.h"

namespace kv {

QStringList BusTrace::commands() const {
    QStringList out;
    for (const QString& l : m_lines) {
        const auto arrow = l.indexOf(QLatin1String(" -> "));
        out << (arrow < 0 ? l : l.left(arrow));
    }
    return out;
}

} // namespace kv
