/*
 * Puts Prompt's questions on the screen with QMessageBox and QFileDialog, each run modally with
 * exec() inside an EventNesting scope. dialogParent() picks the window a box or dialog belongs to:
 * the prompt owner's window while a PromptOwner lives, else an open modal dialog, else the parent
 * given at construction. The Prompt icons and button sets map one to one onto Qt's.
 */
#include "QtPrompt.h"

#include "OperationGuard.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace kv {

QWidget* QtPrompt::dialogParent() const {
    if (QWidget* window = owner())
        return window->window();
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return m_parent;
}

PromptAnswer QtPrompt::message(const QString& text, PromptIcon icon, PromptButtons buttons, const QString& title) {
    QMessageBox box(dialogParent());
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case PromptIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case PromptIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case PromptIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case PromptIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case PromptIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case PromptButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case PromptButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case PromptButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case PromptButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // Held for the whole of exec(), which runs a nested event loop.
    EventNesting::Scope nesting;
    switch (box.exec()) {
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::No:
        return PromptAnswer::No;
    case QMessageBox::Cancel:
        return PromptAnswer::Cancel;
    case QMessageBox::Ok:
        return PromptAnswer::Ok;
    default: // closed without a button
        // Example: a Yes/No box closed from its title bar reports Cancel, while an OK-only box
        // reports Ok.
        return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Cancel;
    }
}

QString QtPrompt::fileName(const FileDialogRequest& request) {
    // Made before the dialog is built, so the scope covers the dialog's whole life.
    EventNesting::Scope nesting;
    QWidget* parent = dialogParent();
    // The filter goes through DesktopFileFilter, so an "All Files (*.*)" entry lists names without
    // a dot too.
    QFileDialog dialog(parent, request.title, request.directory, DesktopFileFilter(request.filter));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // ExistingFile makes an open dialog accept only existing files; AskOpenFileName still checks
    // the name it returns.
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The program asks its own overwrite question, in its own words.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    // Over its window and whole on the screen, a small or scaled one too.
    dialog.adjustSize();
    PlaceOver(&dialog, parent);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace kv
