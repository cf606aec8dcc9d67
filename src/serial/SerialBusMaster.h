#pragma once

#include "AdapterRegistry.h"
#include "BusMaster.h"

#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

namespace kv {

// A serial bus adapter: a single-wire bus master built on a line-driver chip behind a serial
// port (8N1). The chip starts at 9600 baud; once in step the adapter switches it, and its port,
// to the rate asked for (115,200 baud unless told otherwise) and confirms with a configuration
// read. When that answer does not come (a converter or a cable that cannot carry the rate), it
// gets back in step at 9600 with a break and stays there. Every reply is waited for with a
// timeout on the calling thread; a reply that does not come marks the adapter as not answering,
// after which bus steps return at once (no presence, bytes 0xFF, bits 1) until a reset brings it
// back in step. So a missing adapter costs one timeout per reset, and the timeout can be
// generous: a reply normally takes a few milliseconds, but some USB serial converters hold short
// replies back for up to 16 ms and a busy machine has been seen to add 70 ms.
//
// Bytes go out in blocks: the replies are read while later bytes are still going out, never more
// than 16 characters ahead of them, so the chip's input buffer cannot overrun. A reset and the
// bytes after it can go as one block (resetAndExchange). A Search ROM pass is one block of 16
// bytes through the chip's search accelerator.
//
// The chip times the programming pulse itself (512 µs): switching it on fires it, switching it
// off collects the chip's answer. Whatever the program does in between (a dialog, a crash, a
// port that goes away), the 12 V is never on for longer.
class SerialBusMaster final : public BusMaster {
public:
    static constexpr int DefaultReplyTimeoutMs = 250;
    static constexpr int DefaultBaudRate = 115200;
    // The 12 V pulse the configuration sets the line-driver chip to.
    static constexpr double ProgrammingPulseSeconds = 512e-6;
    // The rates the line-driver chip runs at.
    static constexpr int BaudRates[] = {9600, 19200, 57600, 115200};
    static bool IsBaudRate(int rate);

    // baudRate: one of BaudRates (anything else is taken as the default).
    explicit SerialBusMaster(const QString& portName, int baudRate = DefaultBaudRate,
                             int replyTimeoutMs = DefaultReplyTimeoutMs);
    ~SerialBusMaster() override;

    // Opens the port, brings the line-driver chip into step (break, timing byte, back to command
    // mode with the search accelerator off, the rate, configuration) and resets the bus once.
    // False when the port cannot be opened or the chip does not answer.
    bool open();

    bool reset() override;
    std::uint8_t readByte() override;
    bool readBit() override;
    void writeByte(std::uint8_t value) override;
    void writeBit(bool bit) override;
    void writeBytes(std::span<const std::uint8_t> bytes) override;
    void readBytes(std::span<std::uint8_t> bytes) override;
    void exchangeBytes(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override;
    bool resetAndExchange(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override;
    // Always offered; an adapter that is not answering gives what an empty bus would.
    std::optional<SearchTriplets> searchTriplets(std::uint64_t directions) override;
    // On: fires the chip's timed 12 V pulse, not sent when the last reset saw no 12 V on the
    // programming input (the chip then stays unprogrammed and the operation's own check says so).
    // Off: takes the pulse's answer and checks it. Any other bus step takes it first as well.
    void setProgrammingPulse(bool on) override;
    // The line-driver chip ends the pulse itself after ProgrammingPulseSeconds.
    std::optional<PulseTiming> ownPulseTiming() const override;
    // "Serial adapter /dev/ttyUSB0 at 115200 baud", with what went wrong after a colon.
    QString description() const override;

    QString portName() const { return m_portName; }
    // The rate the port and the chip run at now.
    int baudRate() const { return m_baudRate; }
    bool answering() const override { return m_inStep; }
    // "serial adapter /dev/ttyUSB0"
    QString name() const override;
    // How many times the adapter has stopped answering (no reply in time, the port gone, the chip
    // out of step) since it was opened. A reset may bring it back, but what was sent meanwhile may
    // never have reached the bus: whoever must tell a lost adapter from a chip that answered
    // compares this before and after a step.
    int timesOutOfStep() const { return m_timesOutOfStep; }
    int timesLost() const override { return m_timesOutOfStep; }
    // As the last reset reported it.
    bool programmingVoltage() const { return m_programmingVoltage; }

private:
    enum class Mode { Command, Data };

    // 9600 baud, 8N1, no flow control; the port is closed again when a setting fails.
    bool openPort();
    bool synchronise();
    // A null character at 2400 baud: the line low for 3.75 ms, a break to the chip on any port
    // (a pseudo-terminal cannot hold a break condition). The chip then runs at 9600 baud and
    // waits for its timing byte.
    void sendBreak();
    // A break and the lead-in, at 9600 baud; true once the chip answers.
    bool getBackInStep();
    // The port's rate; false when the port cannot take it.
    bool setPortRate(int rate);
    // Switches the chip and the port to rate and reads the rate back; false when the answer does
    // not come (the chip may then run at either rate).
    bool switchRate(int rate);
    // Brings the chip, whatever state it was left in, to command mode with the search accelerator
    // off and sends the first setting; true once that setting's answer is in.
    bool sendLeadIn();
    // The adapter no longer answers in step; counted when it did until now.
    void outOfStep();
    // The command that takes the chip to the mode, if it is not there; the mode is taken as
    // reached once the command is sent.
    QByteArray switchTo(Mode mode);
    // One character sent and whether the chip answers it; escape: the first of a data 0xE3 sent
    // twice, part of the byte the second one stands for.
    struct Sent {
        char character;
        bool answered;
        bool escape = false;
    };
    bool transfer(const QByteArray& lead, std::span<const std::uint8_t> bytes, std::span<std::uint8_t> replies);
    bool transfer(const std::vector<Sent>& characters, std::span<std::uint8_t> replies);
    bool send(const QByteArray& bytes);
    std::optional<std::uint8_t> receive();
    std::optional<std::uint8_t> exchange(std::uint8_t byte);
    // Takes in a reset's answer; true for a presence.
    bool resetAnswer(std::uint8_t answer);
    bool bitSlot(bool one);
    void byteSlots(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> replies);
    void finishPulse();

    QSerialPort m_port;
    QString m_portName;
    int m_replyTimeoutMs = DefaultReplyTimeoutMs;
    int m_wantedRate = DefaultBaudRate;
    int m_baudRate = 9600;
    Mode m_mode = Mode::Command;
    bool m_inStep = false;
    int m_timesOutOfStep = 0;
    bool m_programmingVoltage = false;
    bool m_pulseRefused = false;   // a pulse was not sent for want of 12 V
    bool m_pulseAnswerDue = false; // a pulse was fired and its answer not yet taken
    bool m_pulseFailed = false;
};

// The ports named in the settings' "Serial Ports" value: separated by "," or ";", blanks around
// each name removed, empty names left out.
QStringList ParseSerialPortList(const QString& text);

// One hardware entry for each named port that opens and whose line-driver chip answers, in the
// order named, each to run at baudRate (see SerialBusMaster) and named with the rate it runs at.
// The entry's first opening takes over the port as the scan left it, open and in step. Ports not
// named are never touched.
std::vector<AdapterEntry> ScanSerialPorts(const QStringList& ports, int baudRate = SerialBusMaster::DefaultBaudRate);

} // namespace kv
