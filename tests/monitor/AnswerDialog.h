#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <functional>

namespace kv::testkit {

// Answers a modal dialog of type Dialog while it is open: each time one shows, answer runs in the
// dialog's own event loop (to tick its boxes and press OK, or Cancel). opened() counts how often
// one showed, so a test knows the dialog came.
template <typename Dialog> class AnswerDialog final : public QObject {
public:
    explicit AnswerDialog(std::function<void(Dialog&)> answer) : m_answer(std::move(answer)) {
        qApp->installEventFilter(this);
    }

    int opened() const { return m_opened; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<Dialog*>(watched)) {
                ++m_opened;
                QTimer::singleShot(0, dialog, [this, dialog] { m_answer(*dialog); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(Dialog&)> m_answer;
    int m_opened = 0;
};

} // namespace kv::testkit
