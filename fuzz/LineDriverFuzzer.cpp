// The line-driver emulator's input: any bytes a host sends to the virtual adapter, over its
// pseudo-terminal at 9600 baud. Whatever they left (data mode, a half search block, a pulse left
// on, another rate, other settings), the way back in step that every program opening the port
// uses (a break, then 0xC1 0xE3 0xA1) must work: the reset sent after it is answered with the
// presence of the bench's one chip, and every byte the emulator says it sent arrives.
#include "FuzzSupport.h"
#include "Kv5510Device.h"
#include "LineDriverEmulator.h"
#include "SimBench.h"
#include "SimDevice.h"

#include <QCoreApplication>

#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace kv;
using namespace kv::fuzz;

namespace {

// Long enough for any pulse the input can ask for; only a hang runs into it.
constexpr std::chrono::seconds AnswerWait{20};

struct Line {
    sim::SimBench bench;
    sim::LineDriverEmulator emulator{bench};
    int fd = -1;
    std::mutex mutex;
    int receivedLines = 0;
    int sentLines = 0;
    int sentSinceLastReceived = 0;

    Line() {
        bench.addDevice(
            std::make_unique<sim::Kv5510Device>(sim::SimDevice::makeRomId(sim::Kv5510Device::FamilyCode, 1)));
        emulator.setPaced(false);
        emulator.setTrace([this](const QString& line) {
            std::lock_guard lock(mutex);
            if (line.endsWith(QLatin1String(", lost")) || line.contains(QLatin1String(", lost:")))
                return; // sent at a rate the port does not read: never arrives
            if (line.startsWith(QLatin1String("<-"))) {
                ++receivedLines;
                sentSinceLastReceived = 0;
            } else {
                ++sentLines;
                ++sentSinceLastReceived;
            }
        });
        KV_FUZZ_CHECK(emulator.start(), "the emulator starts");
        fd = ::open(emulator.portName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        KV_FUZZ_CHECK(fd >= 0, "the port opens");
        termios tio{};
        KV_FUZZ_CHECK(::tcgetattr(fd, &tio) == 0, "the port is a terminal");
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B9600);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &tio);
    }

    void setSpeed(speed_t speed) {
        termios tio{};
        KV_FUZZ_CHECK(::tcgetattr(fd, &tio) == 0 && ::cfsetspeed(&tio, speed) == 0 &&
                          ::tcsetattr(fd, TCSANOW, &tio) == 0,
                      "the port takes the rate");
    }

    // A null character at 2400 baud: the line low for 3.75 ms, a break to the chip. Sent alone,
    // and the port back at 9600 only once the emulator has taken it.
    void sendBreak() {
        const int taken = emulator.takenCount();
        setSpeed(B2400);
        const std::uint8_t null = 0;
        send(&null, 1);
        KV_FUZZ_CHECK(emulator.waitUntil([&] { return emulator.takenCount() > taken; }, AnswerWait),
                      "the emulator takes the break");
        setSpeed(B9600);
    }

    void send(const std::uint8_t* bytes, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, bytes + done, size - done);
            KV_FUZZ_CHECK(n > 0, "the port takes the bytes");
            done += std::size_t(n);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Line line;
    int receivedBefore = 0;
    int sentBefore = 0;
    {
        std::lock_guard lock(line.mutex);
        receivedBefore = line.receivedLines;
        sentBefore = line.sentLines;
    }
    // After the break 0xC1 is the timing byte; the last is a reset.
    static constexpr std::uint8_t BackInStep[] = {0xC1, 0xE3, 0xA1, 0xC1};
    // Only once the input is all taken, so none of it is sent after the break.
    const int taken = line.emulator.takenCount() + int(size);
    line.send(data, size);
    KV_FUZZ_CHECK(line.emulator.waitUntil([&] { return line.emulator.takenCount() >= taken; }, AnswerWait),
                  "the emulator takes the input");
    line.sendBreak();
    line.send(BackInStep, sizeof BackInStep);
    const int received = receivedBefore + int(size + 1 + sizeof BackInStep);
    // Done once the last byte, the reset, has been taken and every answer, its own last, has
    // arrived. Short polls: the trace may hear of a byte sent just after it arrives.
    std::vector<std::uint8_t> answers;
    int afterReset = 0;
    for (int waited = 0;; waited += 10) {
        {
            std::lock_guard lock(line.mutex);
            if (line.receivedLines == received && line.sentSinceLastReceived > 0 &&
                int(answers.size()) == line.sentLines - sentBefore) {
                afterReset = line.sentSinceLastReceived;
                break;
            }
        }
        KV_FUZZ_CHECK(waited < int(std::chrono::milliseconds(AnswerWait).count()),
                      "the reset after the way back in step is answered");
        pollfd p{line.fd, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
            std::uint8_t buffer[256];
            const ssize_t n = ::read(line.fd, buffer, sizeof buffer);
            KV_FUZZ_CHECK(n > 0, "the port reads");
            answers.insert(answers.end(), buffer, buffer + n);
        }
    }
    KV_FUZZ_CHECK(afterReset == 1, "the reset gets one answer");
    const std::uint8_t reset = answers.back();
    KV_FUZZ_CHECK((reset & 0xC0) == 0xC0 && (reset & 0x03) == 0x01, "the reset answers with a presence");
    return 0;
}
