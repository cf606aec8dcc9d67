#pragma once

#include "Prompt.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

namespace kv::testkit {

// Answers every message box and file dialog from a script and records them
// in order. A message box without a scripted answer gets its first button (OK or Yes); a file
// dialog without a scripted name is cancelled.
class ScriptedPrompt final : public Prompt {
public:
    struct Message {
        QString title;
        QString text;
        PromptIcon icon = PromptIcon::None;
        PromptButtons buttons = PromptButtons::Ok;
    };

    PromptAnswer message(const QString& text, PromptIcon icon, PromptButtons buttons, const QString& title) override;
    QString fileName(const FileDialogRequest& request) override;

    void queueAnswer(PromptAnswer answer) { m_answers.push_back(answer); }
    void queueFileName(const QString& path) { m_fileNames.push_back(path); }

    const QList<Message>& messages() const { return m_messages; }
    // The texts of the message boxes shown so far, in order.
    QStringList texts() const;
    const QList<FileDialogRequest>& fileRequests() const { return m_fileRequests; }
    void clear();

    // Runs while a message box is "open", e.g. to click another control during it.
    std::function<void(const Message&)> onMessage;

private:
    QList<Message> m_messages;
    QList<FileDialogRequest> m_fileRequests;
    std::deque<PromptAnswer> m_answers;
    std::deque<QString> m_fileNames;
};

} // namespace kv::testkit
