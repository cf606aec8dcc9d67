// The serial adapter's reply handling: SerialBusMaster runs unchanged on a pseudo-terminal whose
// other side answers every byte it sends from the fuzz input, so any reply, a missing one, or
// extra bytes can come back at any point.
//
// Input: byte 0 gives the number of bus steps (0..15), then one byte per step (two for a byte
// write; bit 3 turns a byte read into a block read and a bit read into a search pass, bit 4 a
// byte read into a reset with a block after it), then the
// reply script. Each byte the adapter sends takes one script entry: a header
// byte whose low two bits say how many reply bytes follow it (0..3), then those bytes. When the
// script runs out the other side hangs up, and from then on the adapter must read as an empty
// bus that is not answering.
#include "FuzzSupport.h"
#include "SerialBusMaster.h"

#include <QCoreApplication>

#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace kv;
using namespace kv::fuzz;

namespace {

// Short, so that a reply the script leaves out costs little; a reply that comes in time is
// handled the same whatever the timeout.
constexpr int ReplyTimeoutMs = 20;

// The line-driver side: the pseudo-terminal's master end and a thread that answers from the script.
class ScriptedLineDriver {
public:
    explicit ScriptedLineDriver(std::vector<std::uint8_t> script) : m_script(std::move(script)) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        KV_FUZZ_CHECK(m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0, "pseudo-terminal");
        m_portName = QString::fromLocal8Bit(::ptsname(m_master));
        // Raw from the start, so nothing is echoed before the adapter sets the port up.
        const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        KV_FUZZ_CHECK(slave >= 0, "pseudo-terminal slave opens");
        termios tio{};
        if (::tcgetattr(slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(slave, TCSANOW, &tio);
        }
        ::close(slave);
        KV_FUZZ_CHECK(::pipe2(m_wake, O_CLOEXEC) == 0, "wake pipe");
        m_thread = std::thread([this] { run(); });
    }

    ~ScriptedLineDriver() {
        hangUp();
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

    QString portName() const { return m_portName; }

    // Stops answering and closes the master end: the adapter's port sees a hang-up.
    void hangUp() {
        if (m_thread.joinable()) {
            const char stop = 0;
            (void)!::write(m_wake[1], &stop, 1);
            m_thread.join();
        }
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
    }

private:
    void run() {
        std::size_t at = 0;
        for (;;) {
            pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            std::uint8_t sent[64];
            const ssize_t n = ::read(m_master, sent, sizeof sent);
            if (n <= 0)
                return;
            for (ssize_t i = 0; i < n; ++i) {
                if (at >= m_script.size()) {
                    ::close(m_master);
                    m_master = -1;
                    return;
                }
                const int count = m_script[at++] & 0x03;
                for (int k = 0; k < count && at < m_script.size(); ++k, ++at)
                    (void)!::write(m_master, &m_script[at], 1);
            }
        }
    }

    std::vector<std::uint8_t> m_script;
    int m_master = -1;
    int m_wake[2] = {-1, -1};
    QString m_portName;
    std::thread m_thread;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    std::size_t at = 1;
    const int steps = data[0] % 16;
    std::vector<std::uint8_t> ops;
    for (int s = 0; s < steps && at < size; ++s) {
        ops.push_back(data[at++]);
        if ((ops.back() & 0x07) == 3 && at < size) // a byte write carries its byte
            ops.push_back(data[at++]);
    }
    ScriptedLineDriver driver(std::vector<std::uint8_t>(data + at, data + size));

    {
        SerialBusMaster master(driver.portName(), SerialBusMaster::DefaultBaudRate, ReplyTimeoutMs);
        if (master.open()) {
            for (std::size_t i = 0; i < ops.size(); ++i) {
                switch (ops[i] & 0x07) {
                case 0:
                    (void)master.reset();
                    break;
                case 1:
                    if (ops[i] & 0x10) { // a reset and a block after it, without waiting
                        const std::uint8_t out[3] = {0xCC, 0xE3, 0xFF};
                        std::uint8_t in[3];
                        (void)master.resetAndExchange(out, in);
                    } else if (ops[i] & 0x08) { // a block, longer than the adapter sends ahead
                        std::uint8_t block[20];
                        master.readBytes(block);
                    } else {
                        (void)master.readByte();
                    }
                    break;
                case 2:
                    if (ops[i] & 0x08)
                        (void)master.searchTriplets(std::uint64_t(ops[i] >> 4) << 60);
                    else
                        (void)master.readBit();
                    break;
                case 3:
                    master.writeByte(i + 1 < ops.size() ? ops[++i] : 0);
                    break;
                case 4:
                    master.writeBit((ops[i] & 0x08) != 0);
                    break;
                case 5:
                    master.setProgrammingPulse(true);
                    break;
                case 6:
                    master.setProgrammingPulse(false);
                    break;
                case 7:
                    (void)master.open();
                    break;
                }
                (void)master.description();
            }
        }
        // With the other side gone the adapter reads as an empty bus and says it is not answering.
        driver.hangUp();
        KV_FUZZ_CHECK(!master.reset(), "no presence without an adapter");
        KV_FUZZ_CHECK(master.readByte() == 0xFF, "bytes read FF without an adapter");
        KV_FUZZ_CHECK(master.readBit(), "bits read 1 without an adapter");
        KV_FUZZ_CHECK(!master.answering(), "an adapter that is gone is not answering");
        KV_FUZZ_CHECK(master.description().endsWith(QStringLiteral(": Not answering")), "and says so");
    }
    return 0;
}
