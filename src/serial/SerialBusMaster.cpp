#include "SerialBusMaster.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

namespace kv {

namespace {

// Command-mode bytes of the line-driver chip.
constexpr std::uint8_t DataModeCommand = 0xE1;
constexpr std::uint8_t CommandModeCommand = 0xE3;
constexpr std::uint8_t TimingByte = 0xC1;
constexpr std::uint8_t ResetCommand = 0xC1;
constexpr std::uint8_t WriteZeroCommand = 0x81;
constexpr std::uint8_t WriteOneCommand = 0x91; // also the read slot
constexpr std::uint8_t ProgrammingPulseCommand = 0xFD;
constexpr std::uint8_t EndPulseCommand = 0xF1;

// Pull-down slew, write-1 low time 10 µs, sample offset 8 µs, and an open-ended 12 V pulse so
// the caller's timing holds. Each is answered with its bit 0 cleared.
constexpr std::uint8_t Configuration[] = {0x17, 0x45, 0x5B, 0x2F};

// A break longer than the chip's 2 ms, and how long a calibrated chip may take to answer a
// timing byte it took for a reset.
constexpr int BreakMs = 3;
constexpr int DrainMs = 5;

} // namespace

SerialBusMaster::SerialBusMaster(const QString& portName, int replyTimeoutMs)
    : m_portName(portName), m_replyTimeoutMs(replyTimeoutMs) {
    m_port.setPortName(portName);
}

SerialBusMaster::~SerialBusMaster() {
    if (m_pulseOn)
        setProgrammingPulse(false);
    m_port.close();
}

bool SerialBusMaster::open() {
    if (!m_port.isOpen()) {
        if (!m_port.open(QIODevice::ReadWrite))
            return false;
        if (!m_port.setBaudRate(QSerialPort::Baud9600) || !m_port.setDataBits(QSerialPort::Data8) ||
            !m_port.setParity(QSerialPort::NoParity) || !m_port.setStopBits(QSerialPort::OneStop) ||
            !m_port.setFlowControl(QSerialPort::NoFlowControl)) {
            m_port.close();
            return false;
        }
    }
    if (!synchronise())
        return false;
    reset();
    return m_inStep;
}

bool SerialBusMaster::synchronise() {
    m_inStep = false;
    m_pulseOn = false;
    m_port.clear();
    // Some ports (pseudo-terminals among them) cannot hold a break; the timing byte below still
    // brings a chip that was merely idle into step.
    if (m_port.setBreakEnabled(true)) {
        QThread::msleep(BreakMs);
        m_port.setBreakEnabled(false);
    }
    m_mode = Mode::Command;
    if (!send(QByteArray(1, char(TimingByte))))
        return false;
    // The timing byte is not answered, except by a chip that never saw the break and took it
    // for a reset: drop that answer.
    while (m_port.waitForReadyRead(DrainMs))
        m_port.readAll();
    m_port.clear(QSerialPort::Input);
    for (std::uint8_t setting : Configuration) {
        const auto answer = exchange(setting);
        if (!answer || *answer != (setting & 0xFE))
            return false;
    }
    m_inStep = true;
    return true;
}

bool SerialBusMaster::send(const QByteArray& bytes) {
    if (!m_port.isOpen() || m_port.write(bytes) != bytes.size())
        return false;
    while (m_port.bytesToWrite() > 0)
        if (!m_port.waitForBytesWritten(m_replyTimeoutMs))
            return false;
    return true;
}

std::optional<std::uint8_t> SerialBusMaster::receive() {
    QElapsedTimer timer;
    timer.start();
    while (m_port.bytesAvailable() < 1) {
        const qint64 left = m_replyTimeoutMs - timer.elapsed();
        if (left <= 0 || !m_port.waitForReadyRead(int(left))) {
            m_inStep = false;
            return std::nullopt;
        }
    }
    char c = 0;
    m_port.getChar(&c);
    return static_cast<std::uint8_t>(c);
}

std::optional<std::uint8_t> SerialBusMaster::exchange(std::uint8_t byte) {
    if (!send(QByteArray(1, char(byte)))) {
        m_inStep = false;
        return std::nullopt;
    }
    return receive();
}

bool SerialBusMaster::enterMode(Mode mode) {
    if (m_mode == mode)
        return true;
    if (!send(QByteArray(1, char(mode == Mode::Data ? DataModeCommand : CommandModeCommand)))) {
        m_inStep = false;
        return false;
    }
    m_mode = mode;
    return true;
}

bool SerialBusMaster::reset() {
    if (!m_inStep && !synchronise())
        return false;
    if (!enterMode(Mode::Command))
        return false;
    const auto answer = exchange(ResetCommand);
    if (!answer || (*answer & 0xC0) != 0xC0) {
        m_inStep = false;
        return false;
    }
    m_programmingVoltage = (*answer & 0x20) != 0;
    if (m_programmingVoltage)
        m_pulseRefused = false;
    // 00 shorted, 01 presence, 10 alarming presence, 11 none.
    const int line = *answer & 0x03;
    return line == 0x01 || line == 0x02;
}

bool SerialBusMaster::bitSlot(bool one) {
    if (!m_inStep || !enterMode(Mode::Command))
        return true;
    const auto answer = exchange(one ? WriteOneCommand : WriteZeroCommand);
    return !answer || (*answer & 0x01) != 0;
}

std::uint8_t SerialBusMaster::byteSlots(std::uint8_t value) {
    if (!m_inStep || !enterMode(Mode::Data))
        return 0xFF;
    QByteArray out(1, char(value));
    if (value == CommandModeCommand) // or the chip would take it for the switch to command mode
        out.append(char(value));
    if (!send(out)) {
        m_inStep = false;
        return 0xFF;
    }
    return receive().value_or(0xFF);
}

std::uint8_t SerialBusMaster::readByte() {
    return byteSlots(0xFF);
}

bool SerialBusMaster::readBit() {
    return bitSlot(true);
}

void SerialBusMaster::writeByte(std::uint8_t value) {
    byteSlots(value);
}

void SerialBusMaster::writeBit(bool bit) {
    bitSlot(bit);
}

void SerialBusMaster::setProgrammingPulse(bool on) {
    if (on) {
        if (m_pulseOn)
            return;
        if (!m_programmingVoltage) {
            m_pulseRefused = true;
            return;
        }
        if (!m_inStep || !enterMode(Mode::Command))
            return;
        if (!send(QByteArray(1, char(ProgrammingPulseCommand)))) {
            m_inStep = false;
            return;
        }
        m_pulseOn = true;
        return;
    }
    if (!m_pulseOn)
        return;
    m_pulseOn = false;
    const auto answer = exchange(EndPulseCommand);
    m_pulseFailed = !answer || (*answer & 0xE0) != 0xE0;
}

QString SerialBusMaster::description() const {
    const QString name = QStringLiteral("Serial adapter %1").arg(m_portName);
    if (!m_inStep)
        return name + QStringLiteral(": Not answering");
    if (m_pulseRefused)
        return name + QStringLiteral(": No programming voltage");
    if (m_pulseFailed)
        return name + QStringLiteral(": Programming pulse failed");
    return name;
}

QStringList ParseSerialPortList(const QString& text) {
    QStringList ports;
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[,;]")))) {
        const QString name = part.trimmed();
        if (!name.isEmpty() && !ports.contains(name))
            ports << name;
    }
    return ports;
}

std::vector<AdapterEntry> ScanSerialPorts(const QStringList& ports) {
    std::vector<AdapterEntry> found;
    for (const QString& port : ports) {
        {
            SerialBusMaster probe(port);
            if (!probe.open())
                continue;
        }
        found.push_back({QStringLiteral("Serial adapter %1").arg(port), AdapterKind::Hardware,
                         [port]() -> std::unique_ptr<BusMaster> {
                             auto master = std::make_unique<SerialBusMaster>(port);
                             if (!master->open())
                                 return nullptr;
                             return master;
                         }});
    }
    return found;
}

} // namespace kv
