/*
 * Builds the whole program for a test: a fresh configuration folder with optional settings and
 * bench files, an Application wired to virtual time, the bus trace and the scripted prompt, and
 * helpers that find controls by object name and drive them with clicks, typing, keys and menu
 * actions. Every lookup that finds nothing, or finds the wrong type, adds a test failure and
 * throws, so the test stops at the step that went wrong. MakeRomId and BenchFile build the ROM IDs
 * and bench file text that a test feeds in.
 */
#include "Harness.h"

#include "Application.h"
#include "HexText.h"
#include "MainWindow.h"
#include "ProfileDocument.h"
#include "SettingsFile.h"
#include "SimBench.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kv::testkit {

// Byte 0 is the family, bytes 1 to 6 the low 48 bits of serial with the least significant first,
// and byte 7 the CRC-8 of the first seven. For example, family 0x09 with serial 0x0102 gives 09 02
// 01 00 00 00 00 and then the CRC. Serial bits above 48 are dropped.
RomId MakeRomId(std::uint8_t family, std::uint64_t serial) {
    RomId id{};
    id[0] = family;
    for (int i = 0; i < 6; ++i)
        id[1 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    id[7] = Crc8(std::span<const std::uint8_t>(id.data(), 7));
    return id;
}

QByteArray BenchFile(const std::vector<RomId>& chips, const BenchFaults& faults) {
    ProfileDocument doc;
    doc.setValue(QStringLiteral("Bench"), QStringLiteral("Devices"), QString::number(chips.size()));
    doc.setValue(QStringLiteral("Faults"), QStringLiteral("Seed"), QString::number(faults.seed));
    doc.setValue(QStringLiteral("Faults"), QStringLiteral("CRC Error Rate"), QString::number(faults.crcError));
    doc.setValue(QStringLiteral("Faults"), QStringLiteral("No Presence Rate"), QString::number(faults.noPresence));
    doc.setValue(QStringLiteral("Faults"), QStringLiteral("Program Fail Rate"), QString::number(faults.programFail));
    for (size_t i = 0; i < chips.size(); ++i) {
        const QString section = QStringLiteral("Device %1").arg(i + 1);
        QString shown;
        // The ID is written with byte 7 first, so the CRC leads and the family comes last, with
        // spaces between the bytes.
        for (int k = 7; k >= 0; --k)
            shown += Hex2(chips[i][k]) + (k ? QStringLiteral(" ") : QString());
        doc.setValue(section, QStringLiteral("Type"), QStringLiteral("kv5510"));
        doc.setValue(section, QStringLiteral("ROM ID"), shown);
    }
    return doc.toText().toUtf8();
}

Harness::Harness() : Harness(Options{}) {}

Harness::Harness(Options options) {
    // An empty settings text writes no file at all.
    if (!options.settings.isEmpty())
        m_config.write(SettingsFileName, options.settings);
    if (options.bench)
        m_config.write(kv::sim::BenchFileName, *options.bench);
    m_app = std::make_unique<Application>(Application::Services{&m_clock, &m_prompt, &m_trace, QString()});
    // Ending the program at once is replaced by a count that tests read through exitNowCount().
    m_app->form().setExitNow([this] { ++m_exitNow; });
    // The guide as the build copies it beside the program, not beside the test.
    m_app->form().setHelpFolder(QStringLiteral(KV_TESTKIT_HELP_FOLDER));
    if (options.startUp)
        startUp();
}

Harness::~Harness() {
    // Override cursors stack. The first restore is unconditional and the loop removes any that
    // remain, so the next test starts with the normal cursor. The Application is destroyed only
    // after that.
    QApplication::restoreOverrideCursor();
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    m_app.reset();
}

bool Harness::startUp() {
    return m_app->StartUp();
}

MainWindow& Harness::window() {
    return m_app->form();
}

Communication& Harness::comm() {
    return m_app->comm();
}

// The result is null when the host's bus master is not itself a SimBench, for example when a
// LosableAdapter stands in front of it.
sim::SimBench* Harness::bench() {
    return dynamic_cast<sim::SimBench*>(m_app->host().master());
}

QWidget* Harness::findOptional(const QString& name) const {
    MainWindow& form = m_app->form();
    // The window itself is matched by its name too, because findChild searches only its
    // descendants.
    if (form.objectName() == name)
        return &form;
    return form.findChild<QWidget*>(name);
}

QWidget* Harness::find(const QString& name) const {
    QWidget* control = findOptional(name);
    if (!control) {
        ADD_FAILURE() << "no control named " << name.toStdString() << " in the main window";
        // Throwing after the failure ends the test at this step, so no caller ever gets a null
        // control.
        throw std::runtime_error("no control named " + name.toStdString());
    }
    return control;
}

QAction* Harness::findOptionalAction(const QString& name) const {
    return m_app->form().findChild<QAction*>(name);
}

QAction* Harness::action(const QString& name) const {
    QAction* item = findOptionalAction(name);
    if (!item) {
        ADD_FAILURE() << "no menu item named " << name.toStdString() << " in the main window";
        throw std::runtime_error("no menu item named " + name.toStdString());
    }
    return item;
}

void Harness::wrongType(const QString& name, const QWidget* control, const char* type) {
    ADD_FAILURE() << "the control named " << name.toStdString() << " is a " << control->metaObject()->className()
                  << ", not a " << type;
    throw std::runtime_error("control of another type named " + name.toStdString());
}

void Harness::click(const QString& name) {
    QWidget* w = find(name);
    // Buttons go through click(), which emits their signals without a mouse event. Any other
    // widget gets a left mouse click at the centre of its rect.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->click();
        return;
    }
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void Harness::type(const QString& name, const QString& text) {
    QWidget* w = find(name);
    // A line edit is focused, cleared and fed key by key, as a user would type. Rich and plain
    // text boxes just have their whole text set.
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setFocus();
        e->clear();
        QTest::keyClicks(e, text);
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
        t->setPlainText(text);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        p->setPlainText(text);
    } else {
        // wrongType throws, so a control of another type receives no text.
        wrongType(name, w, "text box");
    }
}

void Harness::key(const QString& name, Qt::Key k, Qt::KeyboardModifiers modifiers) {
    QWidget* w = find(name);
    QTest::keyClick(w, k, modifiers);
}

void Harness::trigger(const QString& actionName) {
    // action() fails and throws on an unknown name, so trigger is never called on null.
    action(actionName)->trigger();
}

} // namespace kv::testkit
