#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace kv {

// SIGINT, SIGTERM and SIGHUP (a terminal that closes) reach the program as a call on the event
// loop's thread, through a socket pair written by the signal handler: a handler itself may do
// next to nothing, and certainly not talk to a bus adapter. The call comes in any wait, the
// programming pulse's included, since it is not user input.
class ExitSignals final : public QObject {
    Q_OBJECT
public:
    // onSignal gets the signal's number. Only one instance may live at a time.
    explicit ExitSignals(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~ExitSignals() override;

    bool installed() const { return m_notifier != nullptr; }

private:
    void readSignal();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace kv
