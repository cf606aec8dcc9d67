#pragma once

#include <QString>

class QWidget;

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

    // The window the dialogs asked for now belong to, set by a PromptOwner; null for the window
    // the prompt was made for.
    QWidget* owner() const { return m_owner; }

private:
    friend class PromptOwner;
    QWidget* m_owner = nullptr;
};

// While one lives, the prompt's message boxes and file dialogs belong to `window` (the window
// that asks, e.g. the bus trace window saving its steps) and open over it.
class PromptOwner {
public:
    PromptOwner(Prompt& prompt, QWidget* window) : m_prompt(prompt), m_previous(prompt.m_owner) {
        prompt.m_owner = window;
    }
    ~PromptOwner() { m_prompt.m_owner = m_previous; }
    PromptOwner(const PromptOwner&) = delete;
    PromptOwner& operator=(const PromptOwner&) = delete;

private:
    Prompt& m_prompt;
    QWidget* m_previous;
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
