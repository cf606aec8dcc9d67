#pragma once

#include <QString>

namespace kv {

// What the settings file says about the main window, read once at load and handed to whoever
// needs it.
struct WindowSettings {
    bool fourPageMemory = true;   // "System", "Memory Size": 1 kbit, or 512 bits when false
    bool showHiddenPages = false; // "System", "Show Hidden Pages": shown only on purpose
};

// Reads the window's settings from the settings file; a memory size that is not a boolean is
// error 13, "Type mismatch" (thrown as LoadError), a hidden-pages value that is not one keeps the
// pages hidden.
WindowSettings ReadWindowSettings(const QString& settingsFile);

// Raised inside the Load event; shown as "Error #: <number>  <description>" and start-up ends.
struct LoadError {
    int number = 0;
    QString description;
};

} // namespace kv
