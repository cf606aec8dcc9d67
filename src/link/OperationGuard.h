#pragma once

#include <QString>

#include <functional>

namespace kv {

// Counts how deeply the program is processing events inside its own code: a settle wait, a
// message box. Input reaches a handler only through such event processing.
class EventNesting {
public:
    class Scope {
    public:
        Scope() { ++s_depth; }
        ~Scope() { --s_depth; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
    static int depth() { return s_depth; }

private:
    // Process-wide: the program has one event loop, and every nesting is in it.
    static inline int s_depth = 0;
};

// One device operation at a time. A handler that starts a device operation takes a guard and
// stops when it was refused. A click that arrives during another operation's wait or message box
// is refused; a step the running operation raises itself (a control's change action run by
// setting the control from code) is part of it and runs.
class OperationGuard {
public:
    // name: what the trace calls the operation, when not the control the user started it with (an
    // operation a timer starts, say).
    explicit OperationGuard(const QString& name = QString());
    ~OperationGuard();
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;

    explicit operator bool() const { return m_acquired; }
    // True while any device operation runs.
    static bool running() { return s_count > 0; }
    // Hears each device operation begin (true, with the name it was given) and end (false); one
    // listener, for the bus trace.
    using Listener = std::function<void(bool begins, const QString& name)>;
    static void setListener(Listener listener) { s_listener = std::move(listener); }

private:
    bool m_acquired = false;
    // Process-wide: the program has one bus, so one operation at a time across every page.
    static inline int s_count = 0;
    static inline int s_nesting = 0;
    static inline Listener s_listener;
};

} // namespace kv
