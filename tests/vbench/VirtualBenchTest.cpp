// The built kv5510-vbench program as a child process: it serves its bench file on the
// pseudo-terminal it prints, saves what the chips take, and ends cleanly on SIGTERM.
#include "ChipProtocol.h"
#include "Harness.h"
#include "LineDriverClient.h"
#include "SettingsFile.h"
#include "SimBench.h"
#include "TempConfig.h"
#include "Version.h"
#include "VirtualBenchProcess.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace kv;
using Bytes = std::vector<std::uint8_t>;

using vbench::firstLine;
using vbench::ProcessTimeoutMs;
using vbench::VirtualBench;

// Both rows serve one chip from a fresh bench file: the first passes that file by --bench under a
// name the program could not find alone, the second relies on the default name in the
// configuration folder, so only the first can print a trace.
TEST(VirtualBench, ServesItsBenchFileAndSavesWhatTheChipsTake) {
    struct Row {
        const char* name;
        bool benchOption; // --bench FILE, else the window's bench in the configuration folder
        bool trace;
    };
    const Row rows[] = {
        {"--bench FILE --trace", true, true},
        {"the window's bench", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempConfig config;
        const RomId id = testkit::MakeRomId(0x09, 0x0000A1B2C3D4);
        const QString fileName = row.benchOption ? QStringLiteral("elsewhere.ini") : kv::sim::BenchFileName;
        config.write(fileName, testkit::BenchFile({id}));
        QStringList arguments;
        if (row.benchOption)
            arguments << QStringLiteral("--bench") << config.file(fileName);
        if (row.trace)
            arguments << QStringLiteral("--trace");
        // With no output descriptor the constructor reads only the port line, leaving any trace in
        // the QProcess buffer for after terminate; an empty port means the program did not start
        // or print in time.
        VirtualBench vbench(arguments);
        ASSERT_TRUE(vbench.port.startsWith(QStringLiteral("/dev/"))) << vbench.port.toStdString();

        LineDriverClient client(vbench.port);
        ASSERT_TRUE(client.isOpen());
        client.send({0xC1}); // the timing byte
        // Read ROM.
        ASSERT_EQ(client.exchange({0xC1}, 1), Bytes{0xED});
        EXPECT_EQ(client.exchange({0xE1, protocol::ReadRom}, 1), Bytes{protocol::ReadRom});
        // Each of the eight 0xFF bytes sent comes back as one byte of the ROM id, in order.
        EXPECT_EQ(client.exchange(Bytes(8, 0xFF), 8), Bytes(id.begin(), id.end()));
        // Status byte 01 programmed to 00 with a 12 V pulse of the power-up length.
        ASSERT_EQ(client.exchange({0xE3, 0xC1}, 1), Bytes{0xED});
        const Bytes frame = {protocol::SkipRom,       protocol::WriteStatus, 0x01, 0x00, 0x00, 0xFF,
                             protocol::ProgramConfirm};
        client.send({0xE1});
        // Only the length of the echoed frame is checked, not its bytes.
        ASSERT_EQ(client.exchange(frame, frame.size()).size(), frame.size());
        EXPECT_EQ(client.exchange({0xE3, 0xFD}, 1), Bytes{0xFC});

        // The bench file is read only after a normal exit with code 0, so it holds what the
        // program saved on SIGTERM.
        EXPECT_EQ(vbench.terminate(), 0);
        // The second value is 00, matching the status byte at address 01 that the frame
        // programmed.
        EXPECT_TRUE(config.read(fileName).contains("Status=FF 00 FF FF FF FF FF 00")) << config.read(fileName).data();
        const QByteArray output = vbench.process.readAllStandardOutput();
        if (row.trace) {
            EXPECT_TRUE(output.contains("<- 33 data\n-> 33 data\n")) << output.data();
            EXPECT_TRUE(output.contains("-> ED presence, 12 V\n")) << output.data();
        } else {
            EXPECT_TRUE(output.isEmpty()) << output.data();
        }
        // Neither row may write anything to standard error.
        EXPECT_TRUE(vbench.process.readAllStandardError().isEmpty());
    }
}

// Standard output goes to a pipe whose read end the test never drains past the port, so the trace
// fills it.
TEST(VirtualBench, ATraceNobodyReadsHoldsUpNeitherTheAnswersNorTheEnd) {
    TempConfig config;
    config.write(kv::sim::BenchFileName, testkit::BenchFile({testkit::MakeRomId(0x09, 0x0000A1B2C3D4)}));
    int pipe[2] = {-1, -1};
    // O_CLOEXEC closes both ends in the child at exec; only the descriptor that dup2 places on
    // standard output survives, because dup2 does not copy that flag.
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    VirtualBench vbench({QStringLiteral("--bench"), config.file(kv::sim::BenchFileName), QStringLiteral("--trace")},
                        pipe[1]);
    ::close(pipe[1]);
    // firstLine reads one byte at a time, so nothing after the port's newline leaves the pipe.
    vbench.port = firstLine(pipe[0]);
    ASSERT_TRUE(vbench.port.startsWith(QStringLiteral("/dev/"))) << vbench.port.toStdString();

    LineDriverClient client(vbench.port);
    ASSERT_TRUE(client.isOpen());
    client.send({0xC1, 0xE1});
    // Far more trace than a pipe holds, every byte still answered.
    const Bytes block(64, 0xFF);
    // 32 blocks of 64 bytes, 2048 in all; each block must be answered in full, and i names the
    // block that was not.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(client.exchange(block, block.size()).size(), block.size()) << i;

    // Ending with code 0 while the pipe is still full shows the trace does not hold up the exit.
    EXPECT_EQ(vbench.terminate(), 0);
    ::close(pipe[0]);
}

TEST(VirtualBench, HelpAndVersionPrintAndEndWithoutServing) {
    struct Row {
        const char* argument;
        const char* printed;
    };
    const Row rows[] = {
        {"--version", VersionText},
        {"--help", "--bench <FILE>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.argument);
        QProcess process;
        process.start(QStringLiteral(KV_VBENCH_PROGRAM), {QString::fromLatin1(row.argument)});
        // These arguments must end the program within the timeout without SIGTERM.
        ASSERT_TRUE(process.waitForFinished(ProcessTimeoutMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        const QByteArray output = process.readAllStandardOutput();
        EXPECT_TRUE(output.contains(row.printed)) << output.data();
        // No pseudo-terminal path is printed, so nothing was served.
        EXPECT_FALSE(output.contains("/dev/")) << output.data();
    }
}
