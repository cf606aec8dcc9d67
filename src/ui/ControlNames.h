#pragma once

#include <QString>

namespace kv {

// Gives a control its name, the one the tests and the rest of the program find it by.
template <typename W> W* named(W* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

// The name of an element of a control array, as "txtPage(3)".
inline QString arrayName(const char* name, int index) {
    return QStringLiteral("%1(%2)").arg(QLatin1StringView(name)).arg(index);
}

} // namespace kv
