#pragma once

#include "Prompt.h"

class QWidget;

namespace kv {

// Message boxes and file dialogs of the toolkit, over the window they belong to: the prompt's
// owner while one is set, else an open modal dialog, else the given parent window.
class QtPrompt final : public Prompt {
public:
    explicit QtPrompt(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    PromptAnswer message(const QString& text, PromptIcon icon, PromptButtons buttons, const QString& title) override;
    QString fileName(const FileDialogRequest& request) override;

private:
    QWidget* dialogParent() const;

    QWidget* m_parent = nullptr;
};

} // namespace kv
