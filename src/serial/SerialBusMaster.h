#pragma once

#include "AdapterRegistry.h"
#include "BusMaster.h"

#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv {

// A serial bus adapter: a single-wire bus master built on a line-driver chip behind a serial
// port (9600 baud, 8N1). Every reply is waited for with a timeout on the calling thread; a reply
// that does not come marks the adapter as not answering, after which bus steps return at once
// (no presence, bytes 0xFF, bits 1) until a reset brings it back in step. So a missing adapter
// costs one timeout per reset, and the timeout can be generous: a reply normally takes a few
// milliseconds, but some USB serial converters hold short replies back for up to 16 ms and a busy
// machine has been seen to add 70 ms.
class SerialBusMaster final : public BusMaster {
public:
    static constexpr int DefaultReplyTimeoutMs = 250;

    explicit SerialBusMaster(const QString& portName, int replyTimeoutMs = DefaultReplyTimeoutMs);
    ~SerialBusMaster() override;

    // Opens the port, brings the line-driver chip into step (break, timing byte, configuration)
    // and resets the bus once. False when the port cannot be opened or the chip does not answer.
    bool open();

    bool reset() override;
    std::uint8_t readByte() override;
    bool readBit() override;
    void writeByte(std::uint8_t value) override;
    void writeBit(bool bit) override;
    // On: an open-ended 12 V pulse, not sent when the last reset saw no 12 V on the programming
    // input (the chip then stays unprogrammed and the operation's own check says so). Off: ends
    // it and checks its reply.
    void setProgrammingPulse(bool on) override;
    // "Serial adapter /dev/ttyUSB0", with what went wrong after a colon.
    QString description() const override;

    QString portName() const { return m_portName; }
    bool answering() const { return m_inStep; }
    // As the last reset reported it.
    bool programmingVoltage() const { return m_programmingVoltage; }

private:
    enum class Mode { Command, Data };

    bool synchronise();
    bool enterMode(Mode mode);
    bool send(const QByteArray& bytes);
    std::optional<std::uint8_t> receive();
    std::optional<std::uint8_t> exchange(std::uint8_t byte);
    bool bitSlot(bool one);
    std::uint8_t byteSlots(std::uint8_t value);

    QSerialPort m_port;
    QString m_portName;
    int m_replyTimeoutMs = DefaultReplyTimeoutMs;
    Mode m_mode = Mode::Command;
    bool m_inStep = false;
    bool m_programmingVoltage = false;
    bool m_pulseRefused = false; // a pulse was not sent for want of 12 V
    bool m_pulseOn = false;
    bool m_pulseFailed = false;
};

// The ports named in the settings' "Serial Ports" value: separated by "," or ";", blanks around
// each name removed, empty names left out.
QStringList ParseSerialPortList(const QString& text);

// One hardware entry for each named port that opens and whose line-driver chip answers, in the
// order named. Ports not named are never touched.
std::vector<AdapterEntry> ScanSerialPorts(const QStringList& ports);

} // namespace kv
