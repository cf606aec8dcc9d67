#include "SerialBusMaster.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <termios.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>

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
constexpr std::uint8_t SearchAcceleratorOn = 0xB1;
constexpr std::uint8_t SearchAcceleratorOff = 0xA1;

// Pull-down slew, write-1 low time 10 µs, sample offset 8 µs, and a 512 µs programming pulse:
// the chip ends the pulse itself, so no delay on the host can stretch it. Each is answered with
// its bit 0 cleared.
constexpr std::uint8_t Configuration[] = {0x17, 0x45, 0x5B, 0x29};

// The chip's input buffer: how many characters may be sent ahead of the replies read.
constexpr qsizetype SendAhead = 16;

// How many answers to what came before the first setting are read past before the chip counts as
// not answering.
constexpr int MaxLeadAnswers = 64;

// The break: a null character at 2400 baud, and how long the port keeps that rate after the
// character has been handed to it: its time on the line (nine bits low, 3.75 ms, and the stop
// bit: 4.17 ms) and a margin for a port whose drain returns before the character has left.
constexpr int BreakRate = 2400;
constexpr unsigned long BreakCharacterUs = 4167 + 800;
// After a rate change is sent, how long the port keeps its old rate: the character's time at
// 9600 baud (1.04 ms) and a margin, so it leaves before the port changes.
constexpr unsigned long RateChangeUs = 1042 + 500;

// Configuration writes and the read of the baud rate parameter (0 111 vvv 1 and 0 000 111 1);
// each answered with bit 0 cleared.
constexpr std::uint8_t BaudRateWrite = 0x71;
constexpr std::uint8_t BaudRateRead = 0x0F;

int rateCode(int rate) {
    const auto* found = std::find(std::begin(SerialBusMaster::BaudRates), std::end(SerialBusMaster::BaudRates), rate);
    return int(found - std::begin(SerialBusMaster::BaudRates));
}

} // namespace

bool SerialBusMaster::IsBaudRate(int rate) {
    return rateCode(rate) < int(std::size(BaudRates));
}

SerialBusMaster::SerialBusMaster(const QString& portName, int baudRate, int replyTimeoutMs)
    : m_portName(portName), m_replyTimeoutMs(replyTimeoutMs),
      m_wantedRate(IsBaudRate(baudRate) ? baudRate : DefaultBaudRate) {
    m_port.setPortName(portName);
}

SerialBusMaster::~SerialBusMaster() {
    finishPulse();
    m_port.close();
}

bool SerialBusMaster::open() {
    if (!m_port.isOpen() && !openPort())
        return false;
    // Twice at the opening: a break or a rate change can miss the chip once (a converter that
    // sends the character at the old rate, a pseudo-terminal whose other side takes it late);
    // later, a reset that finds the adapter out of step tries once, so a missing adapter costs
    // one timeout per reset.
    if (!synchronise() && !synchronise())
        return false;
    reset();
    return m_inStep;
}

bool SerialBusMaster::openPort() {
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
    if (!m_port.setBaudRate(QSerialPort::Baud9600) || !m_port.setDataBits(QSerialPort::Data8) ||
        !m_port.setParity(QSerialPort::NoParity) || !m_port.setStopBits(QSerialPort::OneStop) ||
        !m_port.setFlowControl(QSerialPort::NoFlowControl)) {
        m_port.close();
        return false;
    }
    m_baudRate = 9600;
    return true;
}

bool SerialBusMaster::setPortRate(int rate) {
    if (!m_port.setBaudRate(rate))
        return false;
    m_baudRate = rate;
    return true;
}

bool SerialBusMaster::synchronise() {
    outOfStep();
    m_pulseAnswerDue = false;
    // A break, wherever the chip was left (another rate, data mode, a pulse): 9600 baud, waiting
    // for its timing byte.
    if (!getBackInStep())
        return false;
    if (m_wantedRate != 9600 && !switchRate(m_wantedRate) && !(getBackInStep() && switchRate(m_wantedRate))) {
        // The rate did not get across, twice: back to 9600, for good.
        m_wantedRate = 9600;
        if (!getBackInStep())
            return false;
    }
    // The other settings as one block.
    const auto settings = std::span(Configuration).subspan(1);
    std::array<std::uint8_t, std::size(Configuration) - 1> answers{};
    if (!transfer({}, settings, answers))
        return false;
    for (std::size_t i = 0; i < settings.size(); ++i)
        if (answers[i] != (settings[i] & 0xFE))
            return false;
    m_inStep = true;
    return true;
}

bool SerialBusMaster::getBackInStep() {
    sendBreak();
    m_port.clear();
    m_mode = Mode::Command;
    return sendLeadIn();
}

void SerialBusMaster::sendBreak() {
    if (!setPortRate(BreakRate))
        return;
    const char null = 0;
    send(QByteArray(&null, 1));
    // Gone from the port's buffers, then its time on the line.
    ::tcdrain(int(m_port.handle()));
    QThread::usleep(BreakCharacterUs);
    setPortRate(9600);
}

bool SerialBusMaster::switchRate(int rate) {
    // Its answer already comes at the new rate, maybe before the port follows: it is read past,
    // and the rate read back instead.
    if (!send(QByteArray(1, char(BaudRateWrite | rateCode(rate) << 1))))
        return false;
    ::tcdrain(int(m_port.handle()));
    QThread::usleep(RateChangeUs);
    if (!setPortRate(rate))
        return false;
    m_port.clear(QSerialPort::Input);
    if (!send(QByteArray(1, char(BaudRateRead))))
        return false;
    const auto wanted = static_cast<std::uint8_t>(rateCode(rate) << 1);
    for (int dropped = 0; dropped < 2; ++dropped) {
        const auto answer = receive();
        if (!answer)
            return false;
        if (*answer == wanted)
            return true;
    }
    return false;
}

bool SerialBusMaster::sendLeadIn() {
    // After a break the chip sets its rate from the timing byte, unanswered. A chip that saw no
    // break takes it as a reset in command mode or as a byte in data mode; the 0xE3 after it then
    // leaves data mode (command mode ignores it), and the search accelerator is switched off,
    // whatever the last user of the port left on. Their answers are dropped by reading up to the
    // first setting's own answer, however late they come (a USB converter may hold a reply back
    // for tens of milliseconds).
    const char lead[] = {char(TimingByte), char(CommandModeCommand), char(SearchAcceleratorOff),
                         char(Configuration[0])};
    if (!send(QByteArray(lead, sizeof lead)))
        return false;
    for (int dropped = 0;; ++dropped) {
        const auto answer = receive();
        if (!answer || dropped > MaxLeadAnswers)
            return false;
        if (*answer == (Configuration[0] & 0xFE))
            return true;
    }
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
            outOfStep();
            return std::nullopt;
        }
    }
    char c = 0;
    m_port.getChar(&c);
    return static_cast<std::uint8_t>(c);
}

// Sends lead (commands the chip does not answer, taken at once), then the bytes, and reads the one
// reply each byte gets into replies (as many as bytes). In data mode a data 0xE3 goes twice, or
// the chip would take it for the switch to command mode.
bool SerialBusMaster::transfer(const QByteArray& lead, std::span<const std::uint8_t> bytes,
                               std::span<std::uint8_t> replies) {
    std::vector<Sent> characters;
    characters.reserve(std::size_t(lead.size()) + bytes.size());
    for (char c : lead)
        characters.push_back({c, false});
    for (std::uint8_t b : bytes) {
        if (m_mode == Mode::Data && b == CommandModeCommand)
            characters.push_back({char(b), false, true});
        characters.push_back({char(b), true});
    }
    return transfer(characters, replies);
}

// Sends the characters and reads the one reply each answered one gets into replies, in order.
// Replies are read while later characters go out, with never more than SendAhead characters
// beyond those the replies show taken (the search accelerator answers a block of 16 only once it
// has all of it). False when a reply did not come in time: the adapter is then out of step, and
// replies not received read 0xFF.
bool SerialBusMaster::transfer(const std::vector<Sent>& characters, std::span<std::uint8_t> replies) {
    QByteArray chars;
    chars.reserve(qsizetype(characters.size()));
    std::vector<qsizetype> taken; // characters the chip has taken once reply k is in
    taken.reserve(replies.size());
    qsizetype leadSize = -1; // the characters before the first answered byte
    for (const Sent& c : characters) {
        if (leadSize < 0 && (c.answered || c.escape))
            leadSize = chars.size();
        chars.append(c.character);
        if (c.answered)
            taken.push_back(chars.size());
    }
    if (leadSize < 0)
        leadSize = chars.size();
    std::fill(replies.begin(), replies.end(), std::uint8_t(0xFF));
    const std::size_t expected = std::min(taken.size(), replies.size());

    qsizetype sent = 0;
    std::size_t got = 0;
    QElapsedTimer sinceReply;
    sinceReply.start();
    do {
        const qsizetype limit = std::min(chars.size(), (got == 0 ? leadSize : taken[got - 1]) + SendAhead);
        if (limit > sent) {
            if (!send(chars.mid(sent, limit - sent))) {
                outOfStep();
                return false;
            }
            sent = limit;
        }
        if (got == expected)
            break;
        if (m_port.bytesAvailable() < 1) {
            const qint64 left = m_replyTimeoutMs - sinceReply.elapsed();
            if (left <= 0 || !m_port.waitForReadyRead(int(left))) {
                outOfStep();
                return false;
            }
            continue;
        }
        const qint64 n = m_port.read(reinterpret_cast<char*>(replies.data() + got), qint64(expected - got));
        if (n <= 0) {
            outOfStep();
            return false;
        }
        got += std::size_t(n);
        sinceReply.restart();
    } while (got < expected || sent < chars.size());
    return true;
}

std::optional<std::uint8_t> SerialBusMaster::exchange(std::uint8_t byte) {
    std::uint8_t answer = 0xFF;
    if (!transfer({}, {&byte, 1}, {&answer, 1}))
        return std::nullopt;
    return answer;
}

QByteArray SerialBusMaster::switchTo(Mode mode) {
    if (m_mode == mode)
        return {};
    m_mode = mode;
    return QByteArray(1, char(mode == Mode::Data ? DataModeCommand : CommandModeCommand));
}

bool SerialBusMaster::reset() {
    finishPulse();
    if (!m_inStep && !synchronise())
        return false;
    std::uint8_t answer = 0xFF;
    if (!transfer(switchTo(Mode::Command), {&ResetCommand, 1}, {&answer, 1}) || (answer & 0xC0) != 0xC0) {
        outOfStep();
        return false;
    }
    return resetAnswer(answer);
}

bool SerialBusMaster::resetAnswer(std::uint8_t answer) {
    m_programmingVoltage = (answer & 0x20) != 0;
    if (m_programmingVoltage)
        m_pulseRefused = false;
    // 00 shorted, 01 presence, 10 alarming presence, 11 none.
    const int line = answer & 0x03;
    return line == 0x01 || line == 0x02;
}

bool SerialBusMaster::bitSlot(bool one) {
    finishPulse();
    if (!m_inStep)
        return true;
    const std::uint8_t command = one ? WriteOneCommand : WriteZeroCommand;
    std::uint8_t answer = 0xFF; // a reply that does not come reads as 1
    transfer(switchTo(Mode::Command), {&command, 1}, {&answer, 1});
    return (answer & 0x01) != 0;
}

void SerialBusMaster::byteSlots(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> replies) {
    finishPulse();
    if (!m_inStep) {
        std::fill(replies.begin(), replies.end(), std::uint8_t(0xFF));
        return;
    }
    transfer(switchTo(Mode::Data), bytes, replies);
}

std::uint8_t SerialBusMaster::readByte() {
    const std::uint8_t ones = 0xFF;
    std::uint8_t value = 0xFF;
    byteSlots({&ones, 1}, {&value, 1});
    return value;
}

bool SerialBusMaster::readBit() {
    return bitSlot(true);
}

void SerialBusMaster::writeByte(std::uint8_t value) {
    std::uint8_t echo = 0;
    byteSlots({&value, 1}, {&echo, 1});
}

void SerialBusMaster::writeBit(bool bit) {
    bitSlot(bit);
}

void SerialBusMaster::writeBytes(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> echoes(bytes.size());
    byteSlots(bytes, echoes);
}

void SerialBusMaster::readBytes(std::span<std::uint8_t> bytes) {
    const std::vector<std::uint8_t> ones(bytes.size(), 0xFF);
    byteSlots(ones, bytes);
}

void SerialBusMaster::exchangeBytes(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
    byteSlots(out, in);
}

bool SerialBusMaster::resetAndExchange(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
    finishPulse();
    std::fill(in.begin(), in.end(), std::uint8_t(0xFF));
    if (!m_inStep && !synchronise())
        return false;
    // The reset in command mode, then data mode and the bytes, all sent without waiting for the
    // reset's answer: the chip takes them in turn.
    std::vector<Sent> characters;
    characters.reserve(out.size() + 4);
    for (char c : switchTo(Mode::Command))
        characters.push_back({c, false});
    characters.push_back({char(ResetCommand), true});
    for (char c : switchTo(Mode::Data))
        characters.push_back({c, false});
    for (std::uint8_t b : out) {
        if (b == CommandModeCommand)
            characters.push_back({char(b), false, true});
        characters.push_back({char(b), true});
    }
    std::vector<std::uint8_t> replies(out.size() + 1, 0xFF);
    const bool answered = transfer(characters, replies);
    const std::uint8_t answer = replies[0];
    if (!answered || (answer & 0xC0) != 0xC0) {
        outOfStep();
        return false;
    }
    std::copy(replies.begin() + 1, replies.end(), in.begin());
    return resetAnswer(answer);
}

std::optional<SearchTriplets> SerialBusMaster::searchTriplets(std::uint64_t directions) {
    finishPulse();
    // Two bits for each ROM bit n, lowest first, four ROM bits to a byte: the chip ignores the
    // lower one and takes the upper one as the direction. It answers with whether both reads were
    // equal in the lower bit and the bit it wrote in the upper one.
    std::array<std::uint8_t, 16> request{};
    for (int n = 0; n < 64; ++n)
        if ((directions >> n) & 1)
            request[n / 4] = static_cast<std::uint8_t>(request[n / 4] | (1u << (2 * (n % 4) + 1)));
    std::array<std::uint8_t, 16> answer;
    answer.fill(0xFF); // all equal and all 1: what an empty bus gives
    if (m_inStep) {
        QByteArray lead = switchTo(Mode::Command);
        lead.append(char(SearchAcceleratorOn));
        lead.append(switchTo(Mode::Data));
        if (transfer(lead, request, answer)) {
            QByteArray tail = switchTo(Mode::Command);
            tail.append(char(SearchAcceleratorOff));
            if (!send(tail))
                outOfStep();
        } else {
            answer.fill(0xFF); // a block cut short tells nothing: the empty bus's answer
        }
    }
    SearchTriplets triplets;
    for (int n = 0; n < 64; ++n) {
        const int pair = answer[n / 4] >> (2 * (n % 4));
        if (pair & 1)
            triplets.equalReads |= std::uint64_t(1) << n;
        if (pair & 2)
            triplets.written |= std::uint64_t(1) << n;
    }
    return triplets;
}

void SerialBusMaster::setProgrammingPulse(bool on) {
    if (!on) {
        finishPulse();
        return;
    }
    if (m_pulseAnswerDue)
        return;
    if (!m_programmingVoltage) {
        m_pulseRefused = true;
        return;
    }
    if (!m_inStep)
        return;
    QByteArray fire = switchTo(Mode::Command);
    fire.append(char(ProgrammingPulseCommand));
    if (!send(fire)) {
        outOfStep();
        return;
    }
    m_pulseAnswerDue = true;
}

std::optional<BusMaster::PulseTiming> SerialBusMaster::ownPulseTiming() const {
    return PulseTiming{ProgrammingPulseSeconds, QStringLiteral("the line driver")};
}

void SerialBusMaster::finishPulse() {
    if (!m_pulseAnswerDue)
        return;
    m_pulseAnswerDue = false;
    const auto answer = receive();
    m_pulseFailed = !answer || (*answer & 0xE0) != 0xE0;
}

void SerialBusMaster::outOfStep() {
    if (m_inStep)
        ++m_timesOutOfStep;
    m_inStep = false;
}

QString SerialBusMaster::name() const {
    return QStringLiteral("serial adapter %1").arg(m_portName);
}

QString SerialBusMaster::description() const {
    QString name = QStringLiteral("Serial adapter %1 at %2 baud").arg(m_portName).arg(m_baudRate);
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

std::vector<AdapterEntry> ScanSerialPorts(const QStringList& ports, int baudRate) {
    std::vector<AdapterEntry> found;
    for (const QString& port : ports) {
        // The probe stays open for the entry's first opening, so a port is opened and brought
        // into step once, not twice; it closes with the last copy of the entry.
        auto probe =
            std::make_shared<std::unique_ptr<SerialBusMaster>>(std::make_unique<SerialBusMaster>(port, baudRate));
        if (!(*probe)->open())
            continue;
        // The rate the probe got to is the one to ask for again: a port that fell back to 9600
        // would only fall back again.
        const int rate = (*probe)->baudRate();
        found.push_back({QStringLiteral("Serial adapter %1 at %2 baud").arg(port).arg(rate), AdapterKind::Hardware,
                         [port, rate, probe]() -> std::unique_ptr<BusMaster> {
                             if (*probe)
                                 return std::move(*probe);
                             auto master = std::make_unique<SerialBusMaster>(port, rate);
                             if (!master->open())
                                 return nullptr;
                             return master;
                         }});
    }
    return found;
}

} // namespace kv
