#pragma once

#include "AdapterHost.h"
#include "AdapterRegistry.h"
#include "BusTrace.h"
#include "Clock.h"
#include "Communication.h"
#include "RecordingBusMaster.h"
#include "ScriptedPrompt.h"
#include "SimDevice.h"
#include "VirtualClock.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace kv::sim {
class SimBench;
}

namespace kv::testkit {

// The bus stack of one page without the main window: an adapter opened on a simulated bench of
// the given chips (or on any bus master), the recording bus master and virtual time sharing one
// trace, Communication over them, and the scripted prompt. A test builds its page on comm() and
// prompt(), hands it to show(), and then finds and clicks the page's controls by their names.
class PageRig {
public:
    // Puts the chips on the bench, in bus order.
    using Chips = std::function<void(sim::SimBench&)>;
    // Puts another bus master around the bench (one that spoils reads, or stops answering).
    using Wrap = std::function<std::unique_ptr<BusMaster>(std::unique_ptr<sim::SimBench>)>;
    // Makes the bus master the adapter opens.
    using Open = std::function<std::unique_ptr<BusMaster>()>;

    // kv5510 chips of the given ROM IDs; none gives a bench with no chip on it.
    explicit PageRig(const std::vector<RomId>& chips, Wrap wrap = {});
    // Chips of any kind.
    explicit PageRig(const Chips& chips, Wrap wrap = {});
    // Any bus master in place of the bench. An empty Open opens nothing: the bus is then the
    // pulled-up line of a closed adapter (no presence, reads all 1).
    explicit PageRig(Open open);
    ~PageRig();
    PageRig(const PageRig&) = delete;
    PageRig& operator=(const PageRig&) = delete;

    Communication& comm() { return m_comm; }
    ScriptedPrompt& prompt() { return m_prompt; }
    BusTrace& trace() { return m_trace; }
    const BusTrace& trace() const { return m_trace; }
    VirtualClock& clock() { return m_clock; }
    // The bus master the adapter opened (the wrapper, when there is one), or null.
    BusMaster* master() const { return m_host.master(); }
    // The simulated bench, also behind a wrapper; fails the test when there is none.
    sim::SimBench& bench() const;

    // Runs before every wait of Communication, before the wait shows in the trace: the way to
    // look at a page in the middle of an operation.
    std::function<void(double seconds)> onWait;

    // Shows a page and adds it to the ones find() looks in, in the order given.
    void show(QWidget& page);
    // A control of the shown pages by its name; fails the test and stops it when there is none.
    template <typename T = QWidget> T* find(const QString& name) const {
        for (const QWidget* page : m_pages)
            if (T* control = page->findChild<T*>(name))
                return control;
        missing(name, T::staticMetaObject.className());
    }
    void click(const QString& name) { find<QAbstractButton>(name)->click(); }
    // The trace's resets so far.
    int resets() const { return int(m_trace.commands().count(QStringLiteral("reset"))); }

private:
    // Calls onWait, then passes the wait on to virtual time.
    class WatchedClock final : public Clock {
    public:
        explicit WatchedClock(PageRig& rig) : m_rig(rig) {}
        void WaitSeconds(double seconds) override;
        void WaitSecondsHoldingInput(double seconds) override;

    private:
        PageRig& m_rig;
    };

    AdapterRegistry m_registry;
    AdapterHost m_host{m_registry};
    BusTrace m_trace;
    RecordingBusMaster m_recorder{m_host.bus(), m_trace};
    VirtualClock m_clock{&m_trace};
    WatchedClock m_watched{*this};
    Communication m_comm{m_recorder, m_watched};
    ScriptedPrompt m_prompt;
    sim::SimBench* m_bench = nullptr;
    std::vector<QWidget*> m_pages;

    void openBench(Chips chips, Wrap wrap);
    void openFirst();
    [[noreturn]] void missing(const QString& name, const char* type) const;
};

} // namespace kv::testkit
