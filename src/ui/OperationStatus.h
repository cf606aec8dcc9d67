#pragma once

#include <QObject>
#include <QString>

namespace kv {

// What the window's status bar says of the device or file operation that runs now, or of the one
// that just ended well. A page reports here and the main window shows it; failures are told in
// message boxes as before, and only clear the line.
class OperationStatus final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A step of the running operation, shown until the next report.
    void progress(const QString& text) { Q_EMIT changed(text, false); }
    // The operation ended well: shown for a few seconds.
    void succeeded(const QString& text) { Q_EMIT changed(text, true); }
    // The operation ended without success; its message box says how.
    void clear() { Q_EMIT changed(QString(), false); }
    // A word on a key that did nothing (a cell that takes no edit): shown for a few seconds, as
    // a result is, with no box to close.
    void note(const QString& text) { Q_EMIT changed(text, true); }

Q_SIGNALS:
    void changed(const QString& text, bool result);
};

} // namespace kv
