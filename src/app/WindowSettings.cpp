/*
 * Reads the System section's two booleans into a WindowSettings. A bad memory size stops loading,
 * and a bad hidden-pages value is taken as false.
 */
#include "WindowSettings.h"

#include "SettingsFile.h"

namespace kv {

WindowSettings ReadWindowSettings(const QString& settingsFile) {
    WindowSettings settings;
    bool ok = false;
    settings.fourPageMemory = ParseBoolean(
        ReadIniValue(QStringLiteral("System"), QStringLiteral("Memory Size"), QStringLiteral("True"), settingsFile),
        &ok);
    // Memory Size must parse, or loading ends with error 13.
    if (!ok)
        throw LoadError{13, QStringLiteral("Type mismatch")};
    // The && reads ok only after ParseBoolean has set it, so any value that does not parse keeps
    // the pages hidden.
    settings.showHiddenPages = ParseBoolean(ReadIniValue(QStringLiteral("System"), QStringLiteral("Show Hidden Pages"),
                                                         QStringLiteral("False"), settingsFile),
                                            &ok) &&
                               ok;
    return settings;
}

} // namespace kv
