#pragma once

#include "BusTrace.h"
#include "RomId.h"
#include "ScriptedPrompt.h"
#include "TempConfig.h"
#include "VirtualClock.h"

#include <QByteArray>
#include <QString>
#include <QTest>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QAction;

namespace kv {
class Application;
class Communication;
class MainWindow;
namespace sim {
class SimBench;
}
} // namespace kv

namespace kv::testkit {

// A ROM ID in bus order with a valid CRC: family code, 48-bit serial number.
RomId MakeRomId(std::uint8_t family, std::uint64_t serial);

// The text of a bench file with blank chips of the given ROM IDs, and fault rates.
struct BenchFaults {
    int seed = 1;
    double crcError = 0;
    double noPresence = 0;
    double programFail = 0;
};
QByteArray BenchFile(const std::vector<RomId>& chips, const BenchFaults& faults = {});

// The whole program offscreen: a fresh configuration folder with the given settings and bench
// files, the real main window after its start-up routine, virtual time, the recording adapter
// and the scripted prompt.
class Harness {
public:
    struct Options {
        QByteArray settings;             // DK5510.ini; empty writes no file
        std::optional<QByteArray> bench; // DK5510bench.ini; none gives the default bench
        bool startUp = true;             // run the start-up routine in the constructor
    };

    Harness();
    explicit Harness(Options options);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // The start-up routine; false when the Load event failed.
    bool startUp();

    MainWindow& window();
    Application& app() { return *m_app; }
    Communication& comm();
    sim::SimBench* bench(); // the simulated bench in use, or null
    ScriptedPrompt& prompt() { return m_prompt; }
    BusTrace& trace() { return m_trace; }
    VirtualClock& clock() { return m_clock; }
    TempConfig& config() { return m_config; }
    // How often closing the window ended the program at once (in an operation).
    int exitNowCount() const { return m_exitNow; }

    // Controls by their names, anywhere in the main window (widgets, menu items). A name that is
    // not there, or a control of another type, fails the test and stops it.
    QWidget* find(const QString& name) const;
    template <typename T> T* find(const QString& name) const {
        QWidget* control = find(name);
        if (T* typed = qobject_cast<T*>(control))
            return typed;
        wrongType(name, control, T::staticMetaObject.className());
    }
    QAction* action(const QString& name) const;
    // The same, for a test that checks a control is absent: null when there is none.
    QWidget* findOptional(const QString& name) const;
    template <typename T> T* findOptional(const QString& name) const { return qobject_cast<T*>(findOptional(name)); }
    QAction* findOptionalAction(const QString& name) const;

    // A left click in the middle of the control (a button, label, page label, option, box).
    void click(const QString& name);
    // Replaces the text of a text box as typing would.
    void type(const QString& name, const QString& text);
    void key(const QString& name, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void trigger(const QString& actionName);
    void selectPage(int index) { click(QStringLiteral("txtPage(%1)").arg(index)); }

private:
    TempConfig m_config;
    BusTrace m_trace;
    VirtualClock m_clock{&m_trace};
    ScriptedPrompt m_prompt;
    std::unique_ptr<Application> m_app;
    int m_exitNow = 0;

    [[noreturn]] static void wrongType(const QString& name, const QWidget* control, const char* type);
};

} // namespace kv::testkit
