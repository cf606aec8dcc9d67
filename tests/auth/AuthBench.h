#pragma once

#include "AuthPage.h"
#include "ForwardingBusMaster.h"
#include "KeyProgrammingPage.h"
#include "Kv5520Device.h"
#include "PageRig.h"
#include "SimBench.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace authpage {

// The simulated bench behind a bus master that can spoil one byte read (lowest bit flipped):
// the n-th read (0: the first) after the next write of a given run of bytes (a single byte, or
// a whole command so that random message bytes cannot set it off). That hits exactly one CRC or
// echo answer whatever came before it.
class SpoilingBus final : public kv::testkit::ForwardingBusMaster {
public:
    using ForwardingBusMaster::ForwardingBusMaster;

    void spoilReadAfter(std::uint8_t written, int n) { spoilReadAfter(std::vector<std::uint8_t>{written}, n); }
    void spoilReadAfter(std::vector<std::uint8_t> written, int n) {
        m_trigger = std::move(written);
        m_armed = true;
        m_countdown = -1;
        m_offset = n;
    }

    std::uint8_t readByte() override {
        std::uint8_t value = inner().readByte();
        if (m_countdown == 0)
            value ^= 0x01;
        if (m_countdown >= 0)
            --m_countdown;
        return value;
    }
    void writeByte(std::uint8_t value) override {
        m_written.push_back(value);
        if (m_armed && m_written.size() >= m_trigger.size() &&
            std::equal(m_trigger.rbegin(), m_trigger.rend(), m_written.rbegin())) {
            m_armed = false;
            m_countdown = m_offset;
        }
        inner().writeByte(value);
    }

private:
    std::vector<std::uint8_t> m_trigger;
    std::vector<std::uint8_t> m_written;
    bool m_armed = false;
    int m_countdown = -1;
    int m_offset = 0;
};

// The AUTH and KEY PGM pages in one window beside stand-ins for the DATA page's memory buttons,
// on a simulated bench with one battery-monitor chip behind the spoiling bus (the test kit's
// PageRig).
struct AuthBench : kv::testkit::PageRig {
    SpoilingBus* bus = static_cast<SpoilingBus*>(master());
    QWidget window;
    kv::AuthPage* auth = nullptr;
    kv::KeyProgrammingPage* keys = nullptr;

    AuthBench()
        : PageRig([](kv::sim::SimBench& bench) { bench.addDevice(std::make_unique<kv::sim::Kv5520Device>()); },
                  [](std::unique_ptr<kv::sim::SimBench> bench) -> std::unique_ptr<kv::BusMaster> {
                      return std::make_unique<SpoilingBus>(std::move(bench));
                  }) {
        // Stand-ins for the DATA page's memory buttons, wired as the main window wires the page.
        std::vector<QPushButton*> memoryButtons;
        for (const char* name : {"cmdWriteMemory", "cmdReadMemory", "cmdEepromWrite", "cmdReadEeprom"}) {
            auto* b = new QPushButton(&window);
            b->setObjectName(QLatin1StringView(name));
            b->setEnabled(false);
            memoryButtons.push_back(b);
        }
        auth = new kv::AuthPage(comm(), prompt(), &window);
        QObject::connect(auth, &kv::AuthPage::memoryButtonsReleased, &window, [memoryButtons] {
            for (QPushButton* b : memoryButtons)
                b->setEnabled(true);
        });
        keys = new kv::KeyProgrammingPage(comm(), prompt(), *auth, &window);
        keys->move(0, auth->height());
        window.resize(auth->width(), auth->height() + keys->height());
        show(window);
        trace().clear();
    }

    kv::sim::Kv5520Device& chip() { return *bench().deviceAs<kv::sim::Kv5520Device>(0); }

    QLineEdit* box(const char* name, int index = -1) const {
        return find<QLineEdit>(index < 0 ? QLatin1StringView(name) : QStringLiteral("%1(%2)").arg(name).arg(index));
    }
    QLabel* label(const char* name) const { return find<QLabel>(QLatin1StringView(name)); }
    QAbstractButton* button(const char* name) const { return find<QAbstractButton>(QLatin1StringView(name)); }

    void setMessage(const QString& highFirst) {
        for (int a = 0; a < 20; ++a)
            box("txtMessage", a)->setText(highFirst.mid(38 - 2 * a, 2));
    }
    QString digestText() const {
        QString out;
        for (int a = 19; a >= 0; --a)
            out += box("txtDigest", a)->text();
        return out;
    }
    // The control writes and reads on the bus, in order: "W00" for a write of 0x00, "R" a read.
    QStringList controlSteps() const {
        QStringList steps;
        const QStringList c = trace().commands();
        for (int i = 0; i < c.size(); ++i) {
            if (c[i] == QStringLiteral("write 88"))
                steps << QStringLiteral("R");
            else if (c[i] == QStringLiteral("write 77") && i + 3 < c.size())
                steps << QStringLiteral("W") + c[i + 3].mid(6);
        }
        return steps;
    }
    // The chip transactions in order, whatever random bytes the messages hold: "M" a message
    // write, "W80" a control write of 0x80, "R" a control read, "D" a digest read, "P" a
    // programming pulse. The command is the first byte after reset and Skip ROM.
    QStringList transactions() const {
        QStringList out;
        bool expectCommand = false;
        int controlDataAt = -1;
        const QStringList c = trace().commands();
        for (int i = 0; i < c.size(); ++i) {
            if (c[i] == QStringLiteral("reset")) {
                expectCommand = true;
            } else if (c[i] == QStringLiteral("pulse on")) {
                out << QStringLiteral("P");
            } else if (c[i].startsWith(QStringLiteral("write ")) && c[i] != QStringLiteral("write CC") &&
                       expectCommand) {
                expectCommand = false;
                const QString command = c[i].mid(6);
                if (command == QStringLiteral("77"))
                    controlDataAt = i + 3;
                else
                    out << (command == QStringLiteral("22")   ? QStringLiteral("M")
                            : command == QStringLiteral("88") ? QStringLiteral("R")
                            : command == QStringLiteral("DD") ? QStringLiteral("D")
                                                              : command);
            }
            if (i == controlDataAt)
                out << QStringLiteral("W") + c[i].mid(6);
        }
        return out;
    }
};

inline kv::sim::Kv5520Device::Key keyFromText(const QString& text) {
    kv::sim::Kv5520Device::Key key{};
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<std::uint8_t>(text.mid(2 * qsizetype(i), 2).toUInt(nullptr, 16));
    return key;
}

} // namespace authpage
