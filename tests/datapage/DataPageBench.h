#pragma once

#include "DataPage.h"
#include "ForwardingBusMaster.h"
#include "Kv5510Device.h"
#include "PageRig.h"
#include "SimBench.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace datapage {

// The simulated bench behind a bus master that can spoil chosen byte reads (lowest bit flipped),
// counted from the moment they are asked for: the way to hit exactly one CRC answer.
class SpoilingBus final : public kv::testkit::ForwardingBusMaster {
public:
    using ForwardingBusMaster::ForwardingBusMaster;

    // The byte read n reads from now (0: the next one) comes back spoiled.
    void spoilRead(int n) { m_spoiled.insert(m_reads + n); }

    std::uint8_t readByte() override {
        std::uint8_t value = inner().readByte();
        if (m_spoiled.count(m_reads++))
            value ^= 0x01;
        return value;
    }

private:
    std::set<int> m_spoiled;
    int m_reads = 0;
};

// The DATA page shown on a simulated bench with blank chips (one by default, or none) behind the
// spoiling bus (the test kit's PageRig); onWait looks at the page in the middle of an operation
// (a flashing cell, the label shown during Write).
struct DataPageBench : kv::testkit::PageRig {
    SpoilingBus* bus = static_cast<SpoilingBus*>(master());
    kv::DataPage page{comm(), prompt()};

    explicit DataPageBench(bool fourPages = true, int chips = 1)
        : PageRig(
              [chips](kv::sim::SimBench& bench) {
                  for (int i = 0; i < chips; ++i)
                      bench.addDevice(std::make_unique<kv::sim::Kv5510Device>());
              },
              [](std::unique_ptr<kv::sim::SimBench> bench) -> std::unique_ptr<kv::BusMaster> {
                  return std::make_unique<SpoilingBus>(std::move(bench));
              }) {
        page.setFourPageMemory(fourPages);
        show(page);
        page.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&page));
    }

    kv::sim::Kv5510Device& chip() { return *bench().deviceAs<kv::sim::Kv5510Device>(0); }

    QTableWidget* eprom() const { return find<QTableWidget>(QStringLiteral("gEprom")); }
    QTableWidget* status() const { return find<QTableWidget>(QStringLiteral("gStatus")); }
    QLineEdit* epromBox() const { return find<QLineEdit>(QStringLiteral("txtEpromWrite")); }
    QLineEdit* statusBox() const { return find<QLineEdit>(QStringLiteral("txtStatusWrite")); }
    QAbstractButton* protectionBox(int page) const {
        return find<QAbstractButton>(QStringLiteral("chkWriteProtectionBits(%1)").arg(page));
    }
    bool enabled(const char* name) const { return find(QLatin1StringView(name))->isEnabled(); }

    // A mouse click in the middle of a grid cell.
    void clickCell(QTableWidget* grid, int row, int column) {
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    // Types into an open edit box and presses a key (Enter, Escape).
    void typeAndPress(QLineEdit* box, const QString& text, Qt::Key key) {
        QTest::keyClicks(box, text);
        QTest::keyClick(box, key);
    }
    // The data cell of an address, and the status data cell of a status address.
    QTableWidgetItem* dataCell(int address) const { return eprom()->item(address / 16 + 1, address % 16 + 2); }
    QString statusText(int address) const { return status()->item(address + 1, 1)->text(); }

    // Grid texts as a read would leave them.
    void fillGrid(const kv::sim::Kv5510Device::Memory& memory) {
        for (int a = 0; a < int(memory.size()); ++a)
            page.setCellText(a, QStringLiteral("%1").arg(memory[a], 2, 16, QLatin1Char('0')).toUpper());
    }
    // Sets the protection boxes as a status read would, without their click action.
    void setProtectionBoxes(std::uint8_t status0) {
        page.UpdatingProtectionBoxes = true;
        for (int p = 0; p < 4; ++p)
            protectionBox(p)->setChecked(((status0 >> p) & 1) == 0);
        page.UpdatingProtectionBoxes = false;
    }
    std::uint8_t protectionBoxes() const {
        std::uint8_t bits = 0xFF;
        for (int p = 0; p < 4; ++p)
            if (protectionBox(p)->isChecked())
                bits &= static_cast<std::uint8_t>(~(1u << p));
        return bits;
    }
};

// A memory image that is not uniform, so a byte in the wrong place shows.
inline kv::sim::Kv5510Device::Memory patternMemory(unsigned seed) {
    kv::sim::Kv5510Device::Memory memory{};
    for (int a = 0; a < int(memory.size()); ++a)
        memory[a] = static_cast<std::uint8_t>((a * 37 + seed * 101 + (a >> 3)) & 0xFF);
    return memory;
}

inline QStringList lines(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* line : list)
        out << QString::fromLatin1(line);
    return out;
}

} // namespace datapage
