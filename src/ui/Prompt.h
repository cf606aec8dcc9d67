#pragma once

#include <QString>

namespace kv {

// The application title: the caption of the main window and of every message box.
inline const QString AppTitle = QStringLiteral("kv5510 Evaluation Software");

enum class PromptIcon { None, Information, Warning, Critical, Question };
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptAnswer { Ok, Cancel, Yes, No };

struct FileDialogRequest {
    bool save = false;
    QString title;
    QString directory; // where the dialog starts; may name a file
    QString filter;    // "EPROM Data Files (*.epr);;All Files (*)"
    QString defaultSuffix;
};

// Every message box and file dialog the program opens goes through here: Qt's dialogs
// in the program, a scripted answerer in the tests. Only the page that started an operation
// calls it; core code returns results instead.
class Prompt {
public:
    virtual ~Prompt() = default;

    // A modal message box; one OK button and the application title unless told otherwise.
    virtual PromptAnswer message(const QString& text, PromptIcon icon = PromptIcon::None,
                                 PromptButtons buttons = PromptButtons::Ok, const QString& title = AppTitle) = 0;
    // A file dialog; the chosen path, or empty when cancelled.
    virtual QString fileName(const FileDialogRequest& request) = 0;
};

// A save dialog that asks "File Exists, Overwrite?" (Yes: take it, No: choose again, Cancel:
// stop) before an existing file is replaced. Null when cancelled, else the chosen name exactly as
// given, blanks at its ends included (it may be empty).
QString AskSaveFileName(Prompt& prompt, const FileDialogRequest& request);

// A filter as the desktop's file dialog is to show it: "*.*" only lists names with a dot here,
// so an "All Files (*.*)" entry becomes "All Files (*)". Other patterns are kept.
QString DesktopFileFilter(const QString& filter);

// An open dialog for an existing file: null when cancelled, or, after "File Does Not Exist",
// when the name is empty or names no file; else the chosen name exactly as given.
QString AskOpenFileName(Prompt& prompt, const FileDialogRequest& request);

} // namespace kv
