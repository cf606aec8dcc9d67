/*
 * Stands in for the program's message boxes and file dialogs: each call is recorded first, then
 * answered from its own first-in-first-out queue, with a fixed answer once that queue is empty.
 */
#include "ScriptedPrompt.h"

#include "OperationGuard.h"

namespace kv::testkit {

PromptAnswer ScriptedPrompt::message(const QString& text, PromptIcon icon, PromptButtons buttons,
                                     const QString& title) {
    const Message m{title, text, icon, buttons};
    // Recorded before the hook runs, so onMessage already finds this box in messages().
    m_messages << m;
    if (onMessage) {
        EventNesting::Scope nesting; // as a real modal box, the hook runs inside its event loop
        onMessage(m);
    }
    if (!m_answers.empty()) {
        const auto a = m_answers.front();
        m_answers.pop_front();
        return a;
    }
    // With nothing queued, Ok answers the Ok and OkCancel sets and Yes answers any other set.
    return (buttons == PromptButtons::Ok || buttons == PromptButtons::OkCancel) ? PromptAnswer::Ok : PromptAnswer::Yes;
}

QString ScriptedPrompt::fileName(const FileDialogRequest& request) {
    m_fileRequests << request;
    if (m_fileNames.empty())
        return QString();
    QString name = m_fileNames.front();
    m_fileNames.pop_front();
    return name;
}

QStringList ScriptedPrompt::texts() const {
    QStringList out;
    for (const Message& m : m_messages)
        out << m.text;
    return out;
}

void ScriptedPrompt::clear() {
    m_messages.clear();
    m_fileRequests.clear();
    // Queued answers and names are dropped too, so queue new ones after clearing.
    m_answers.clear();
    m_fileNames.clear();
}

} // namespace kv::testkit
