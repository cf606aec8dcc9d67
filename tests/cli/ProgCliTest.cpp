// The built kv5510-prog program, run as a user runs it: a bench file in a fresh configuration
// folder, the production log in a fresh data folder, the exit code, standard output and standard
// error read back, and the bench file read to see what the chips took.
#include "ChipImage.h"
#include "Harness.h"
#include "HexText.h"
#include "Kv5510Device.h"
#include "LineDriverEmulator.h"
#include "ProfileDocument.h"
#include "ProgRun.h"
#include "SettingsFile.h"
#include "SimBench.h"
#include "VirtualBenchProcess.h"
#include "WaveformReadBack.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <future>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

using namespace kv;

namespace {

constexpr int TimeoutMs = 60000;

// "E200000123456709": the ROM ID as the programmer writes it, CRC byte first.
QString Digits(const RomId& id) {
    // Walks the ID from index 7 down to index 0, two hex digits a byte with no separator, so index
    // 0 comes last: for First, whose family is 09, the text ends in 09, as in the 3600000000010109
    // the bus-failure case below expects.
    QString text;
    for (int k = 7; k >= 0; --k)
        text += Hex2(id[k]);
    return text;
}

// Two hex digits a value, joined by single spaces: {0x12, 0xFF} gives "12 FF", the form the page,
// status and ROM ID keys of the bench file are compared in.
QString Bytes(const std::vector<int>& values) {
    QStringList parts;
    for (int v : values)
        parts << Hex2(v);
    return parts.join(QLatin1Char(' '));
}

// A configuration folder with a bench, a data folder for the production log, and the program.
class Station {
public:
    // Builds the bench text from the chips and faults, parses it and saves it at once, so the file
    // is there before the first run; an empty chip list gives a bench on which no chip answers.
    explicit Station(const std::vector<RomId>& chips, const testkit::BenchFaults& faults = {}) {
        m_bench = ProfileDocument::fromText(QString::fromUtf8(testkit::BenchFile(chips, faults)));
        saveBench();
    }

    // Names resolve inside the temporary folder, which QTemporaryDir removes with the Station, so
    // each test starts from nothing and leaves nothing behind.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString folder() const { return m_dir.path(); }
    // The bench lives under cfg/, the folder start() hands the program as XDG_CONFIG_HOME, so the
    // program finds it as its own configuration.
    QString benchPath() const { return m_dir.filePath(QStringLiteral("cfg/") + kv::sim::BenchFileName); }

    // Sets a key of chip n (1, 2, ...) in the bench file.
    void setChip(int n, const QString& key, const QString& value) {
        // Reloads first, because runs of the program rewrite the file as chips are programmed;
        // editing the copy parsed at construction would write back what the chips held then and
        // undo what they took since.
        m_bench.load(benchPath());
        // Chips are numbered from 1 in the order given to the constructor, each in its own "Device
        // n" section.
        m_bench.setValue(QStringLiteral("Device %1").arg(n), key, value);
        saveBench();
    }
    // A key of chip n as the bench file holds it now.
    QString chip(int n, const QString& key) const {
        // A fresh document for each call, so the answer is what the last run left; a key the file
        // lacks gives an empty string, which the tests read as a page never programmed.
        ProfileDocument now;
        now.load(benchPath());
        return now.value(QStringLiteral("Device %1").arg(n), key, QString());
    }

    // The program run to its end; standard output goes to outputFile when one is named.
    ProgRun run(const QStringList& arguments, const QString& outputFile = {}) const {
        // FinishRun waits at most TimeoutMs and returns the exit code and both output streams,
        // which EXPECT_RUN then checks.
        QProcess process;
        start(process, arguments, outputFile);
        return FinishRun(process, TimeoutMs);
    }

    void start(QProcess& process, const QStringList& arguments, const QString& outputFile = {}) const {
        // Starts from the test's own environment and overrides only the two XDG folders, so the
        // bench and the production log the program uses are this station's and two stations never
        // share them.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("cfg")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        process.setProcessEnvironment(env);
        // Relative file names among the arguments resolve in the station's folder, which is also
        // where writeFile puts them.
        process.setWorkingDirectory(m_dir.path());
        // With a file named, standard output goes there and the run's out stays empty; the
        // /dev/full case uses this to make writing the result fail.
        if (!outputFile.isEmpty())
            process.setStandardOutputFile(outputFile);
        process.start(QStringLiteral(KV_PROG_PROGRAM), arguments);
        // The program gets end of file on standard input at once, so a question it might ask reads
        // no answer instead of waiting for the timeout.
        process.closeWriteChannel();
    }

    void writeFile(const QString& name, const QByteArray& bytes) const {
        // Writes into the station's folder; a failed open ends this helper through its fatal
        // assertion, which gtest reports for the test.
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private:
    void saveBench() {
        // A fresh temporary folder has no cfg/ yet, and saving into a missing folder would fail.
        QDir().mkpath(m_dir.filePath(QStringLiteral("cfg")));
        ASSERT_TRUE(m_bench.save(benchPath()));
    }

    // Holds cfg/ and data/ as well as the images the tests write and the files the program writes
    // out.
    QTemporaryDir m_dir;
    // The bench as last parsed or saved here; setChip reloads it before each edit.
    ProfileDocument m_bench;
};

// An image of the given data bytes (the rest FF), written in bin form.
QByteArray BinImage(const std::map<int, int>& bytes) {
    // 128 bytes of FF, the chip's address count (the beyond.epr case's message names 128
    // addresses) with every other byte left FF; {{0x00, 0x12}} gives 12 followed by 127 bytes of
    // FF.
    QByteArray data(128, char(0xFF));
    for (auto [address, value] : bytes)
        data[address] = char(value);
    return data;
}

// First and Second share family 09 and differ only in serial number, so a bench with both needs
// --device to pick one.
const RomId First = testkit::MakeRomId(0x09, 0x000000000101);
const RomId Second = testkit::MakeRomId(0x09, 0x000000000202);
// All eight bytes FF: the id tests set a chip's ROM ID to this to make its ID ROM read as not yet
// programmed.
const RomId Blank = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// One bench with two chips serves every case; none reaches a chip, which the log check after the
// loop depends on.
TEST(ProgCli, SearchListsEveryChipAndAChipCommandNeedsOneOrADeviceThatAnswers) {
    Station station({First, Second});
    const ProgRun search = station.run({QStringLiteral("search")});
    EXPECT_RUN(search, 0);
    // SkipEmptyParts keeps the final newline from counting as a line, so two chips give exactly
    // two lines.
    EXPECT_EQ(search.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
    EXPECT_TRUE(search.out.contains(Digits(First)) && search.out.contains(Digits(Second))) << search.out.toStdString();
    const ProgRun adapters = station.run({QStringLiteral("adapters")});
    EXPECT_RUN(adapters, 0);
    // Compared whole: the simulated bench is the only adapter listed, and the star marks the one
    // in use.
    EXPECT_EQ(adapters.out, QStringLiteral("* Simulated bench\n"));
    // The JSON record for First must appear as this exact text, so a change to its key order or
    // spacing fails the check.
    EXPECT_TRUE(
        station.run({QStringLiteral("--json"), QStringLiteral("search")})
            .out.contains(QStringLiteral("{\"crc_ok\":true,\"family\":\"09\",\"rom_id\":\"%1\"}").arg(Digits(First))));

    // code is the exit code the run must end with and says a text standard error must contain.
    struct Case {
        const char* name;
        QStringList arguments;
        int code;
        const char* says;
    };
    // Only the first digit changes, part of the CRC byte as Digits orders the ID: the text keeps
    // its 16 digits but the CRC-8 no longer matches the other seven bytes.
    QString badCrc = Digits(First);
    badCrc[0] = badCrc[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    // A chip named with --device is not searched for: its first answer shows it is there.
    const QString absent = Digits(testkit::MakeRomId(0x09, 7));
    // The cases keep pointers from constData into this array, so it is built once here and must
    // live until the loop below has run.
    const QByteArray noSuchChip =
        QStringLiteral("no chip with ROM ID %1 answers on the bus: `kv5510-prog search` lists them")
            .arg(absent)
            .toUtf8();
    // Only the write cases read this image; they are refused before anything is programmed.
    station.writeFile(QStringLiteral("image.bin"), BinImage({{0x00, 0x12}}));
    const Case cases[] = {
        {"two chips, no --device", {QStringLiteral("blank")}, 2, "2 chips are on the bus: choose one with --device"},
        // A read programs nothing: what it would get instead is what is wrong with it.
        {"two chips, a read",
         {QStringLiteral("read")},
         2,
         "since reading all at once would get every chip's bytes ANDed together (the bus is a wired-AND)"},
        {"two chips, a write",
         {QStringLiteral("--yes"), QStringLiteral("write"), QStringLiteral("image.bin")},
         2,
         "since addressing all at once would program every chip alike"},
        {"--device of a chip on the bus", {QStringLiteral("--device"), Digits(Second), QStringLiteral("blank")}, 0, ""},
        {"--device of no chip here",
         {QStringLiteral("--device"), absent, QStringLiteral("blank")},
         3,
         noSuchChip.constData()},
        {"write to no chip here",
         {QStringLiteral("--yes"), QStringLiteral("--device"), absent, QStringLiteral("write"),
          QStringLiteral("image.bin")},
         3,
         noSuchChip.constData()},
        {"protect no chip here",
         {QStringLiteral("--yes"), QStringLiteral("--device"), absent, QStringLiteral("protect"), QStringLiteral("0")},
         3,
         noSuchChip.constData()},
        {"--device failing its CRC",
         {QStringLiteral("--device"), badCrc, QStringLiteral("blank")},
         2,
         "fails its CRC-8"},
        {"--device not 16 digits",
         {QStringLiteral("--device"), QStringLiteral("12345"), QStringLiteral("blank")},
         2,
         "is not a ROM ID"},
        {"unknown adapter",
         {QStringLiteral("--adapter"), QStringLiteral("usb"), QStringLiteral("search")},
         2,
         "--adapter"},
        {"serial port with no adapter",
         {QStringLiteral("--adapter"), QStringLiteral("serial:/dev/null"), QStringLiteral("search")},
         3,
         "no bus adapter answers on /dev/null"},
    };
    // SCOPED_TRACE adds the case's name to any failure inside this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgRun run = station.run(c.arguments);
        EXPECT_RUN(run, c.code);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
    }
    // Nothing reached a chip, so nothing is logged, as when a search finds none.
    EXPECT_EQ(station.run({QStringLiteral("log")}).out.count(QLatin1Char('\n')), 1) << "the header row alone";

    // A bench with no chip: the search itself now ends with 3, the code the cases above give a
    // named chip that does not answer.
    Station empty({});
    const ProgRun none = empty.run({QStringLiteral("search")});
    EXPECT_RUN(none, 3);
    EXPECT_TRUE(none.err.contains(QStringLiteral("no chip answers"))) << none.err.toStdString();
}

TEST(ProgCli, ReadWritesEveryFormatAndVerifyAndBlankCompare) {
    Station station({First});
    // Page n holds the 32 addresses from 32 × n, so page 1 is 0x20 to 0x3F: the dump line "20:",
    // data[0x20] and data[0x1F] below all rest on that.
    station.setChip(1, QStringLiteral("Page 1"), Bytes(std::vector<int>(32, 0x5A)));
    // The status is set too, so each format is also checked for carrying the status bytes, through
    // index 2 holding 12.
    station.setChip(1, QStringLiteral("Status"), QStringLiteral("FE FF 12 FF FF FF FF 00"));

    const ProgRun dump = station.run({QStringLiteral("read")});
    EXPECT_RUN(dump, 0);
    EXPECT_TRUE(dump.out.contains(QStringLiteral("20:  5A 5A"))) << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains(QStringLiteral("status 00-07: FE FF 12 FF FF FF FF 00"))) << dump.out.toStdString();

    // The format comes from each file's extension; the dereference of ImageFormatFromPath expects
    // all four to be known.
    for (const char* name : {"chip.epr", "chip.bin", "chip.hex", "chip.json"}) {
        SCOPED_TRACE(name);
        const QString file = station.path(QLatin1String(name));
        EXPECT_RUN(station.run({QStringLiteral("read"), QStringLiteral("-o"), file}), 0);
        ImageFileError error;
        const auto image = ReadChipImage(file, *ImageFormatFromPath(file), &error);
        ASSERT_TRUE(image) << error.text().toStdString();
        EXPECT_EQ(image->data[0x20], 0x5A);
        EXPECT_EQ(image->data[0x1F], 0xFF);
        ASSERT_TRUE(image->status);
        EXPECT_EQ((*image->status)[2], 0x12);
        // Verifying the chip against the file just read from it must pass, so every format carries
        // data and status the chip matches.
        const ProgRun verify = station.run({QStringLiteral("verify"), file});
        EXPECT_RUN(verify, 0);
    }

    // Against this chip the image differs at 0x00 (FF against 00), at 0x7F (FF against 01) and at
    // all 32 bytes of page 1 (5A against FF): 2 + 32 lines.
    station.writeFile(QStringLiteral("other.bin"), BinImage({{0x00, 0x00}, {0x7F, 0x01}}));
    const ProgRun differs = station.run({QStringLiteral("verify"), station.path(QStringLiteral("other.bin"))});
    EXPECT_RUN(differs, 1);
    EXPECT_EQ(differs.out.count(QLatin1Char('\n')), 2 + 32); // the two bytes and page 1
    EXPECT_TRUE(differs.out.contains(QStringLiteral("data 0x7F: chip FF, image 01"))) << differs.out.toStdString();

    // The chip now holds page 1 and status bytes, so it is not blank and blank ends with 1.
    EXPECT_RUN(station.run({QStringLiteral("blank")}), 1);

    // A result that cannot be written out is no success.
    const ProgRun full = station.run({QStringLiteral("--format"), QStringLiteral("hex"), QStringLiteral("read")},
                                     QStringLiteral("/dev/full"));
    // Writing to /dev/full fails with ENOSPC, and the run ends with 6, the code the help text
    // lists as a file error.
    EXPECT_RUN(full, 6);
    EXPECT_TRUE(full.err.contains(QStringLiteral("standard output: No space left on device")))
        << full.err.toStdString();

    // A second station with the same chip untouched is blank, so the same command ends with 0.
    Station blank({First});
    EXPECT_RUN(blank.run({QStringLiteral("blank")}), 0);
}

TEST(ProgCli, CheckAndWriteRefuseAnImageTheChipCannotTake) {
    Station station({First});
    // Page 0 holds 0F everywhere; the image keeps that except at 0x03.
    station.setChip(1, QStringLiteral("Page 0"), Bytes(std::vector<int>(32, 0x0F)));
    station.setChip(1, QStringLiteral("Status"), QStringLiteral("FB FF FF FF FF FF FF 00")); // page 2 protected
    const QString before = station.chip(1, QStringLiteral("Page 0"));
    std::map<int, int> bytes;
    // Page 0 as the chip holds it, so only the three bytes below differ.
    for (int a = 0; a < 32; ++a)
        bytes[a] = 0x0F;
    // Chip 0F against image 1F: 0F XOR 1F is 10, one bit an EPROM cannot set back from 0, hence
    // "bits 10" in the expected line.
    bytes[0x03] = 0x1F; // a bit from 0 to 1
    // 0x45 lies in page 2 (0x40 to 0x5F), the page the status above protects.
    bytes[0x45] = 0x00; // in the protected page
    // 0x61 is in page 3, which is blank and not protected, so the byte alone could be programmed.
    bytes[0x61] = 0x00; // fine
    station.writeFile(QStringLiteral("image.bin"), BinImage(bytes));
    const QString image = station.path(QStringLiteral("image.bin"));

    const ProgRun check = station.run({QStringLiteral("check"), image});
    EXPECT_RUN(check, 1);
    EXPECT_TRUE(
        check.out.contains(QStringLiteral("data 0x03: chip 0F, image 1F: bits 10 would have to go from 0 to 1")))
        << check.out.toStdString();
    EXPECT_TRUE(check.out.contains(QStringLiteral("data 0x45: chip FF, image 00: page 2 is write-protected")))
        << check.out.toStdString();
    // Two lines exactly: the byte at 0x61 and the unchanged page 0 bytes give none.
    EXPECT_EQ(check.out.count(QLatin1Char('\n')), 2);

    const ProgRun write = station.run({QStringLiteral("--yes"), QStringLiteral("write"), image});
    // One conflict refuses the whole write, so even 0x61 stays unprogrammed; exit 1 as for check.
    EXPECT_RUN(write, 1);
    EXPECT_TRUE(station.chip(1, QStringLiteral("Page 3")).isEmpty()); // still blank: 0x61 not programmed
    // The refusal is still logged, as a write naming the chip.
    const ProgRun log = station.run({QStringLiteral("log"), QStringLiteral("--result"), QStringLiteral("refused")});
    EXPECT_TRUE(log.out.contains(QStringLiteral("\twrite\t%1\t").arg(Digits(First)))) << log.out.toStdString();
}

TEST(ProgCli, WriteProgramsVerifiesAndLogsTheImage) {
    Station station({First});
    // The chip's page 0 holds 0F; the image keeps that except at 0x05.
    station.setChip(1, QStringLiteral("Page 0"), Bytes(std::vector<int>(32, 0x0F)));
    std::map<int, int> bytes;
    for (int a = 0; a < 32; ++a)
        bytes[a] = 0x0F;
    bytes[0x05] = 0x01;
    bytes[0x7E] = 0x3C;
    // The image is encoded in hex form with status bytes, so the write programs status as well as
    // data.
    QByteArray hexImage = EncodeChipImage(
        [&] {
            ChipImage image;
            for (auto [a, v] : bytes)
                image.data[a] = std::uint8_t(v);
            // Against the chip's FF status bytes, index 0 goes to F7 and index 2 to FD.
            image.status = StatusBytes{0xF7, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            return image;
        }(),
        ImageFormat::Hex);
    station.writeFile(QStringLiteral("image.hex"), hexImage);
    const QString image = station.path(QStringLiteral("image.hex"));

    EXPECT_RUN(station.run({QStringLiteral("check"), image}), 0);
    const ProgRun write =
        station.run({QStringLiteral("--station"), QStringLiteral("line-3"), QStringLiteral("write"), image});
    EXPECT_RUN(write, 0);
    // Four bytes: data 0x05 (0F to 01), data 0x7E (FF to 3C) and status bytes 0 and 2.
    EXPECT_TRUE(write.out.contains(QStringLiteral("4 byte(s) programmed and verified"))) << write.out.toStdString();
    std::vector<int> page0(32, 0x0F);
    page0[5] = 0x01;
    EXPECT_EQ(station.chip(1, QStringLiteral("Page 0")), Bytes(page0));
    // 0x7E is the next-to-last address of page 3 (0x60 to 0x7F), so that page ends "3C FF".
    EXPECT_TRUE(station.chip(1, QStringLiteral("Page 3")).endsWith(QStringLiteral("3C FF")));
    // Status index 7 reads 00 as the bench held it before; only indexes 0 and 2 changed.
    EXPECT_EQ(station.chip(1, QStringLiteral("Status")), QStringLiteral("F7 FF FD FF FF FF FF 00"));
    EXPECT_RUN(station.run({QStringLiteral("verify"), image}), 0);

    // Programming the same image again changes nothing and says so.
    const ProgRun again = station.run({QStringLiteral("write"), image});
    EXPECT_RUN(again, 0);
    EXPECT_TRUE(again.out.contains(QStringLiteral("already holds"))) << again.out.toStdString();

    const ProgRun log =
        station.run({QStringLiteral("--json"), QStringLiteral("log"), QStringLiteral("--rom"), Digits(First)});
    EXPECT_RUN(log, 0);
    // The log keeps the SHA-256 of the image file's bytes as read, here the encoded hex text
    // itself.
    const QByteArray sha = QCryptographicHash::hash(hexImage, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(log.out.contains(QStringLiteral("\"image_sha256\":\"%1\"").arg(QString::fromLatin1(sha))))
        << log.out.toStdString();
    EXPECT_TRUE(log.out.contains(QStringLiteral("\"result\":\"programmed\""))) << log.out.toStdString();
    EXPECT_TRUE(log.out.contains(QStringLiteral("\"result\":\"unchanged\""))) << log.out.toStdString();
    EXPECT_TRUE(log.out.contains(QStringLiteral("\"station\":\"line-3\""))) << log.out.toStdString();
    EXPECT_TRUE(log.out.contains(QStringLiteral("\"image\":\"image.hex\""))) << "the name without its folder";
    // A date alone in 2000 keeps both records, programmed and unchanged; a full time far ahead
    // keeps none, and each output still begins with its header row.
    for (auto [since, records] : {std::pair{"2000-01-01", 2}, std::pair{"2999-01-01T00:00:00Z", 0}}) {
        const ProgRun filtered = station.run({QStringLiteral("log"), QStringLiteral("--since"), QLatin1String(since)});
        EXPECT_RUN(filtered, 0);
        EXPECT_EQ(filtered.out.count(QLatin1Char('\n')), 1 + records) << since; // the header row first
    }
}

TEST(ProgCli, FailuresOnTheBusEndWithTheirOwnCodesAndAreLogged) {
    // Like the case of the first test, with the faults each case's bench is built with.
    struct Case {
        const char* name;
        testkit::BenchFaults faults;
        QStringList arguments;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"programming does not take",
         {1, 0, 0, 1},
         {QStringLiteral("write"), QStringLiteral("image.bin")},
         5,
         "programming did not take at data 0x00 of chip 3600000000010109: it reads back FF where 12 was programmed"},
        {"every CRC-8 answer wrong", {1, 1, 0, 0}, {QStringLiteral("read")}, 4, "could not be read"},
        {"status byte does not take",
         {1, 0, 0, 1},
         {QStringLiteral("protect"), QStringLiteral("1")},
         5,
         "programming did not take at status 0x00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh station for each case, so its faults and its log are its own.
        Station station({First}, c.faults);
        station.writeFile(QStringLiteral("image.bin"), BinImage({{0x00, 0x12}}));
        const ProgRun run = station.run(c.arguments);
        EXPECT_RUN(run, c.code);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
        // Only the programming commands are checked for a failed record; the read case's log is
        // not looked at.
        if (c.arguments.front() != QLatin1String("read")) {
            const ProgRun log =
                station.run({QStringLiteral("log"), QStringLiteral("--result"), QStringLiteral("failed")});
            EXPECT_EQ(log.out.count(QLatin1Char('\n')), 2) << log.out.toStdString(); // the header and the run
        }
    }
}

TEST(ProgCli, ProtectAndRedirectProgramStatusBytesAndRefuseWhatCannotBe) {
    Station station({First});
    // Pages are bits of status byte 0: clearing bits 1 and 3 of FF gives FF − 02 − 08 = F5.
    const ProgRun protect = station.run({QStringLiteral("protect"), QStringLiteral("3"), QStringLiteral("1")});
    EXPECT_RUN(protect, 0);
    EXPECT_EQ(protect.out,
              QStringLiteral("chip %1: pages 1 and 3 write-protected, verified (status 00 = F5)\n").arg(Digits(First)));
    EXPECT_EQ(station.chip(1, QStringLiteral("Status")), QStringLiteral("F5 FF FF FF FF FF FF 00"));
    // Page n's redirection byte is status byte n + 1, so page 2's FD lands at index 3.
    EXPECT_RUN(station.run({QStringLiteral("redirect"), QStringLiteral("2"), QStringLiteral("FD")}), 0);
    EXPECT_EQ(station.chip(1, QStringLiteral("Status")), QStringLiteral("F5 FF FF FD FF FF FF 00"));
    const ProgRun programmed =
        station.run({QStringLiteral("log"), QStringLiteral("--result"), QStringLiteral("programmed")});
    // Each programmed record shows the status byte with its old and new value.
    EXPECT_TRUE(programmed.out.contains(QStringLiteral("status 0x00 FF -> F5")) &&
                programmed.out.contains(QStringLiteral("status 0x03 FF -> FD")))
        << programmed.out.toStdString();

    // FD to FE would set bit 02, which only erasing could do: NOT FD AND FE is 02, so the run is
    // refused with 1 and the byte stays FD.
    const ProgRun back = station.run({QStringLiteral("redirect"), QStringLiteral("2"), QStringLiteral("FE")});
    EXPECT_RUN(back, 1);
    EXPECT_TRUE(back.err.contains(QStringLiteral("would take bits 02 from 0 to 1"))) << back.err.toStdString();
    EXPECT_EQ(station.chip(1, QStringLiteral("Status")), QStringLiteral("F5 FF FF FD FF FF FF 00"));

    // A page beyond 3, a value that is not a byte and a protect with no page: each is a usage
    // error, ending with 2.
    for (const QStringList& bad : {QStringList{QStringLiteral("protect"), QStringLiteral("4")},
                                   QStringList{QStringLiteral("redirect"), QStringLiteral("0"), QStringLiteral("1FF")},
                                   QStringList{QStringLiteral("protect")}}) {
        SCOPED_TRACE(bad.join(QLatin1Char(' ')).toStdString());
        EXPECT_RUN(station.run(bad), 2);
    }
    // Two programmed records (protect and redirect) and one refused (the FE redirect); the usage
    // errors above leave none.
    const ProgRun log = station.run({QStringLiteral("log")});
    EXPECT_EQ(log.out.count(QStringLiteral("\tprogrammed\t")), 2) << log.out.toStdString();
    EXPECT_EQ(log.out.count(QStringLiteral("\trefused\t")), 1) << log.out.toStdString();
}

TEST(ProgCli, IdProgramsBlankChipsWithTheNextSerialNumbersAndRefusesTheRest) {
    // With an empty log, --next gives family 09 its first number, 1.
    Station station({Blank});
    const ProgRun first =
        station.run({QStringLiteral("id"), QStringLiteral("--family"), QStringLiteral("09"), QStringLiteral("--next")});
    EXPECT_RUN(first, 0);
    const RomId one = testkit::MakeRomId(0x09, 1);
    // The bench stores the ROM ID from index 7 down to index 0, the order Digits prints it in.
    EXPECT_EQ(station.chip(1, QStringLiteral("ROM ID")),
              Bytes({one[7], one[6], one[5], one[4], one[3], one[2], one[1], one[0]}));
    EXPECT_TRUE(first.out.contains(Digits(one))) << first.out.toStdString();

    // The same chip again: refused before anything is programmed.
    const ProgRun again =
        station.run({QStringLiteral("id"), QStringLiteral("--family"), QStringLiteral("09"), QStringLiteral("--next")});
    EXPECT_RUN(again, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("already programmed"))) << again.err.toStdString();

    // A number already in the log is not programmed again by hand.
    station.setChip(1, QStringLiteral("ROM ID"), QStringLiteral("FF FF FF FF FF FF FF FF"));
    const ProgRun taken = station.run({QStringLiteral("id"), QStringLiteral("--family"), QStringLiteral("09"),
                                       QStringLiteral("--serial"), QStringLiteral("1")});
    EXPECT_RUN(taken, 1);
    EXPECT_TRUE(taken.err.contains(
        QStringLiteral("serial number 1 (0x000000000001) of family 09 is already in the production log")))
        << taken.err.toStdString();
    // The refusal left the ID ROM as it was.
    EXPECT_EQ(station.chip(1, QStringLiteral("ROM ID")), QStringLiteral("FF FF FF FF FF FF FF FF"));

    // The next chip in the socket gets 2, and is inhibited.
    const ProgRun second = station.run({QStringLiteral("id"), QStringLiteral("--family"), QStringLiteral("09"),
                                        QStringLiteral("--next"), QStringLiteral("--inhibit")});
    EXPECT_RUN(second, 0);
    EXPECT_TRUE(second.out.contains(Digits(testkit::MakeRomId(0x09, 2)))) << second.out.toStdString();
    EXPECT_EQ(station.chip(1, QStringLiteral("Profile")), QStringLiteral("55"));

    // An inhibited chip whose ID ROM reads blank is refused too.
    station.setChip(1, QStringLiteral("ROM ID"), QStringLiteral("FF FF FF FF FF FF FF FF"));
    const ProgRun inhibited = station.run({QStringLiteral("id"), QStringLiteral("--family"), QStringLiteral("09"),
                                           QStringLiteral("--serial"), QStringLiteral("0x10")});
    EXPECT_RUN(inhibited, 1);
    EXPECT_TRUE(inhibited.err.contains(QStringLiteral("inhibited"))) << inhibited.err.toStdString();

    // Filtered by serial number, the log holds the record for 2.
    const ProgRun log = station.run({QStringLiteral("log"), QStringLiteral("--serial"), QStringLiteral("2")});
    // The serial number in both bases.
    EXPECT_TRUE(log.out.contains(
        QStringLiteral("\tid\t%1\t2 (0x000000000002)\tprogrammed").arg(Digits(testkit::MakeRomId(0x09, 2)))))
        << log.out.toStdString();
}

TEST(ProgCli, ASerialNumberSpoiledByAFailedIdIsNeverHandedOutAgain) {
    // Under these faults the ID ROM takes nothing, so each attempt fails with 5 and the chip still
    // answers as all FF.
    Station station({Blank}, {1, 0, 0, 1});
    const QStringList next = {QStringLiteral("id"), QStringLiteral("--family"), QStringLiteral("2D"),
                              QStringLiteral("--next")};
    // The bench is set blank before each attempt, so both runs reach programming: the first spoils
    // 1, the second 2, and neither hands the spoiled number out again.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        station.setChip(1, QStringLiteral("ROM ID"), QStringLiteral("FF FF FF FF FF FF FF FF"));
        EXPECT_RUN(station.run(next), 5);
    }
    // --wide shows the extra text with the ROM ID meant, checked below.
    const ProgRun spoiled = station.run(
        {QStringLiteral("log"), QStringLiteral("--wide"), QStringLiteral("--result"), QStringLiteral("spoiled")});
    // Each record names the chip as it answers (its ID ROM took nothing) and the ROM ID meant.
    for (int serial : {1, 2})
        EXPECT_TRUE(spoiled.out.contains(QStringLiteral("\tid\tFFFFFFFFFFFFFFFF\t%1 (0x%2)\tspoiled")
                                             .arg(serial)
                                             .arg(serial, 12, 16, QLatin1Char('0'))) &&
                    spoiled.out.contains(QStringLiteral("ROM ID meant: ") + Digits(testkit::MakeRomId(0x2D, serial))))
            << spoiled.out.toStdString();
    // The all-FF ROM ID the spoiled records carry is accepted as a --rom filter, and the run ends
    // with 0.
    EXPECT_RUN(station.run({QStringLiteral("log"), QStringLiteral("--rom"), QStringLiteral("FFFFFFFFFFFFFFFF")}), 0);
}

TEST(ProgCli, BadInputIsRefusedBeforeAnythingIsSent) {
    Station station({First});
    // 200 bytes, more than the chip's 128 addresses.
    station.writeFile(QStringLiteral("big.bin"), QByteArray(200, char(0xFF)));
    station.writeFile(QStringLiteral("bad.hex"), ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\n:0400000001020304FF\n");
    // A .txt extension gives no format, so --format must name one.
    station.writeFile(QStringLiteral("image.txt"), "hello");
    QByteArray beyond = EncodeChipImage(ChipImage(), ImageFormat::Epr);
    beyond.append("80=12\n");
    station.writeFile(QStringLiteral("beyond.epr"), beyond);
    // Misspelt: the status bytes (which write-protect page 0) would be passed over.
    QByteArray typo = EncodeChipImage(ChipImage(), ImageFormat::Json);
    typo.replace("\n}", ",\n    \"Status\": [254, 255, 255, 255, 255, 255, 255, 255]\n}");
    station.writeFile(QStringLiteral("typo.json"), typo);
    station.writeFile(QStringLiteral("typo.epr"),
                      EncodeChipImage(ChipImage(), ImageFormat::Epr) + "[Status Date]\n0=FE\n");
    struct Case {
        const char* name;
        QStringList arguments;
        int code;
        const char* says;
    };
    // Usage errors end with 2 and file errors with 6; every case is refused before a chip is
    // reached.
    const Case cases[] = {
        {"missing file", {QStringLiteral("write"), QStringLiteral("nowhere.bin")}, 6, "nowhere.bin"},
        {"larger than the chip", {QStringLiteral("write"), QStringLiteral("big.bin")}, 6, "big.bin"},
        {"bad record", {QStringLiteral("verify"), QStringLiteral("bad.hex")}, 6, "bad.hex:2:"},
        {"format not told", {QStringLiteral("check"), QStringLiteral("image.txt")}, 2, "--format"},
        {"unknown format",
         {QStringLiteral("--format"), QStringLiteral("s19"), QStringLiteral("check"), QStringLiteral("image.txt")},
         2,
         "--format s19"},
        {"family not a byte",
         {QStringLiteral("id"), QStringLiteral("--family"), QStringLiteral("123"), QStringLiteral("--next")},
         2,
         "--family"},
        {"serial beyond 48 bits",
         {QStringLiteral("id"), QStringLiteral("--family"), QStringLiteral("09"), QStringLiteral("--serial"),
          QStringLiteral("281474976710656")},
         2,
         "--serial"},
        {"both --serial and --next",
         {QStringLiteral("id"), QStringLiteral("--family"), QStringLiteral("09"), QStringLiteral("--serial"),
          QStringLiteral("1"), QStringLiteral("--next")},
         2,
         ""},
        {"unknown command", {QStringLiteral("erase")}, 2, "--help"},
        {"address beyond the chip",
         {QStringLiteral("check"), QStringLiteral("beyond.epr")},
         6,
         "beyond.epr:133: key 80 of section [EPROM Data] is beyond the chip's 128 addresses"},
        {"a key the JSON format does not define",
         {QStringLiteral("--yes"), QStringLiteral("write"), QStringLiteral("typo.json")},
         2,
         "typo.json:13: unknown key \"Status\"; the keys are \"device\", \"rom_id\", \"data\", \"status\""},
        {"a section the .epr format does not define",
         {QStringLiteral("check"), QStringLiteral("typo.epr")},
         2,
         "typo.epr:133: unknown section [Status Date]"},
        {"log --result not a result",
         {QStringLiteral("log"), QStringLiteral("--result"), QStringLiteral("spoilt")},
         2,
         "programmed, unchanged"},
        {"a password in a stray argument",
         {QStringLiteral("log"), QStringLiteral("postgresql://u:SECRET@h/db")},
         2,
         "postgresql://u:***@h/db"},
        {"log --since not a date",
         {QStringLiteral("log"), QStringLiteral("--since"), QStringLiteral("2026-13-01")},
         2,
         "--since"},
    };
    // Page 0 before the cases; it is compared after them to show none reached the chip.
    const QString bench = station.chip(1, QStringLiteral("Page 0"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgRun run = station.run(c.arguments);
        EXPECT_RUN(run, c.code);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
    }
    EXPECT_EQ(station.chip(1, QStringLiteral("Page 0")), bench);
    // No case left a record either.
    EXPECT_EQ(station.run({QStringLiteral("log")}).out.count(QLatin1Char('\n')), 1); // the header row alone
}

// At 9600 baud and at 115,200 the same write and read leave the same chip and the same records
// (but for their times and the adapter's name).
TEST(ProgCli, ReadsAndWritesThroughTheSerialAdapterAlikeAtEveryRate) {
    struct Outcome {
        QStringList pages;
        QByteArray read;
        QJsonArray records;
    };
    // One outcome for each rate, compared once both have run.
    std::vector<Outcome> outcomes;
    for (const int rate : {9600, 115200}) {
        SCOPED_TRACE(rate);
        Station station({First});
        // The adapter serves the same bench file the station reads, so station.chip shows what it
        // programmed; its port is a device under /dev/.
        vbench::VirtualBench adapter({QStringLiteral("--bench"), station.benchPath()});
        ASSERT_TRUE(adapter.port.startsWith(QStringLiteral("/dev/"))) << adapter.port.toStdString();
        // The adapter and the rate go before every command of this rate.
        const QStringList serial = {QStringLiteral("--adapter"), QStringLiteral("serial:") + adapter.port,
                                    QStringLiteral("--baud"), QString::number(rate)};

        const ProgRun adapters = station.run(serial + QStringList{QStringLiteral("adapters")});
        EXPECT_RUN(adapters, 0);
        EXPECT_TRUE(
            adapters.out.startsWith(QStringLiteral("* Serial adapter %1 at %2 baud").arg(adapter.port).arg(rate)))
            << adapters.out.toStdString();

        // Each address holds its own number, 0 to 127, all unlike the blank FF, so all 128 bytes
        // are programmed.
        station.writeFile(QStringLiteral("image.json"), EncodeChipImage(
                                                            [] {
                                                                ChipImage image;
                                                                for (int a = 0; a < 128; ++a)
                                                                    image.data[a] = std::uint8_t(a);
                                                                return image;
                                                            }(),
                                                            ImageFormat::Json));
        const ProgRun write =
            station.run(serial + QStringList{QStringLiteral("write"), station.path(QStringLiteral("image.json"))});
        EXPECT_RUN(write, 0);
        EXPECT_TRUE(write.out.contains(QStringLiteral("128 byte(s) programmed and verified")))
            << write.out.toStdString();
        const ProgRun read = station.run(
            serial + QStringList{QStringLiteral("--format"), QStringLiteral("bin"), QStringLiteral("read")});
        EXPECT_RUN(read, 0);
        // The adapter is stopped, and must end with 0, before the bench file is read back.
        EXPECT_EQ(adapter.terminate(), 0);

        Outcome outcome;
        for (int page = 0; page < 4; ++page)
            outcome.pages << station.chip(1, QStringLiteral("Page %1").arg(page));
        // The bin read is raw bytes on standard output; toLatin1 gives them back byte for byte.
        outcome.read = read.out.toLatin1();
        const ProgRun log = station.run({QStringLiteral("--json"), QStringLiteral("log")});
        EXPECT_RUN(log, 0);
        // Time and adapter differ between the two rates by their nature, so they are dropped
        // before the records are compared.
        for (QJsonValue value : QJsonDocument::fromJson(log.out.toUtf8()).array()) {
            QJsonObject record = value.toObject();
            record.remove(QStringLiteral("time"));
            record.remove(QStringLiteral("adapter"));
            outcome.records.append(record);
        }
        outcomes.push_back(outcome);
    }
    ASSERT_EQ(outcomes.size(), 2u);
    // The read must hold the image's bytes, so that the two reads being equal proves more than
    // equal failures.
    EXPECT_EQ(outcomes[0].read.left(4), QByteArray("\x00\x01\x02\x03", 4));
    EXPECT_EQ(outcomes[0].read, outcomes[1].read);
    EXPECT_EQ(outcomes[0].pages, outcomes[1].pages);
    EXPECT_FALSE(outcomes[0].records.isEmpty());
    EXPECT_EQ(outcomes[0].records, outcomes[1].records);
}

// A signal in the middle of a write. The line-driver emulator hears the first programming pulse
// command on its worker thread and answers it only after that has sent SIGTERM, so the signal
// always comes while the first group is being programmed: the program finishes that group,
// stops, and says so in its exit code, its message and the log, where the run reads interrupted.
TEST(ProgCli, ASignalMidWriteFinishesTheGroupAndStops) {
    // No chip in the station's bench: the chip lives on the emulator's own bench, reached through
    // its serial port.
    Station station({});
    sim::SimBench bench;
    // Each address holds its own number, so writing zeros programs every address and every group
    // needs a pulse.
    sim::Kv5510Device::Memory counting{};
    for (int a = 0; a < protocol::MemorySize; ++a)
        counting[a] = std::uint8_t(a);
    auto chip = std::make_unique<sim::Kv5510Device>(First);
    chip->setMemory(counting);
    bench.addDevice(std::move(chip));
    sim::LineDriverEmulator emulator(bench);
    // Started unpaced, the emulator answers without waiting in real time.
    emulator.setPaced(false);
    ASSERT_TRUE(emulator.start());

    // The write's pid travels from this thread to the trace callback on the emulator's worker
    // thread; the callback waits for it at most 10 seconds.
    std::promise<pid_t> started;
    std::shared_future<pid_t> program = started.get_future().share();
    std::atomic<int> pulses{0};
    // pulses++ == 0 is true only on the first pulse command, so just one signal is sent; a pid of
    // 0 marks a start that failed, and kill() is skipped then, since kill with 0 would signal the
    // test's own process group.
    emulator.setTrace([&](const QString& line) {
        if (line.startsWith(QLatin1String("<- ")) && line.contains(QLatin1String("12 V pulse")) && pulses++ == 0 &&
            program.wait_for(std::chrono::seconds(10)) == std::future_status::ready && program.get() > 0)
            ::kill(program.get(), SIGTERM);
    });

    station.writeFile(QStringLiteral("zero.bin"), QByteArray(128, 0));
    QProcess write;
    station.start(write, {QStringLiteral("--adapter"), QStringLiteral("serial:") + emulator.portName(),
                          QStringLiteral("write"), station.path(QStringLiteral("zero.bin"))});
    // The value is set even when the start fails, so the callback is not left waiting for it.
    started.set_value(write.waitForStarted(TimeoutMs) ? pid_t(write.processId()) : 0);
    ASSERT_TRUE(write.waitForFinished(TimeoutMs));
    // The callback captures locals by reference; clearing it keeps the worker thread from calling
    // it once they are gone.
    emulator.setTrace({});
    // A normal exit with 5 shows the program caught SIGTERM rather than being ended by it.
    EXPECT_EQ(write.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(write.exitCode(), 5);
    const QString stopped = QString::fromUtf8(write.readAllStandardError());
    EXPECT_TRUE(stopped.contains(QStringLiteral("interrupted after 1 of 16 programming steps")))
        << stopped.toStdString();
    EXPECT_TRUE(station.run({QStringLiteral("log"), QStringLiteral("--result"), QStringLiteral("interrupted")})
                    .out.contains(QStringLiteral("interrupted after 1 of 16")));

    // The first group took its pulse, and no other group was given one.
    EXPECT_EQ(pulses, 1);
    EXPECT_EQ(emulator.pulseCount(), 1);
    // Only the first group of addresses reads zero; the rest keep their counting values.
    sim::Kv5510Device::Memory expected = counting;
    std::fill(expected.begin(), expected.begin() + protocol::GroupSize, 0);
    EXPECT_EQ(emulator.withBench([](sim::SimBench& b) { return b.deviceAs<sim::Kv5510Device>(0)->memory(); }),
              expected);
}

// Two stations of a line, one PostgreSQL log (PGHOST and the rest from the environment, as
// pg_virtualenv sets them): each chip gets its own number. Skipped without a server, unless
// KV_REQUIRE_POSTGRESQL says one must be there.
TEST(ProgCliPostgreSQL, StationsSharingOneLogGetTheirOwnSerialNumbers) {
    // Without PGHOST or PGPORT no server is assumed, and the test is skipped unless
    // KV_REQUIRE_POSTGRESQL is set to a nonzero number, which turns the skip into a failure.
    if (qEnvironmentVariableIsEmpty("PGHOST") && qEnvironmentVariableIsEmpty("PGPORT")) {
        if (qEnvironmentVariableIntValue("KV_REQUIRE_POSTGRESQL") != 0)
            FAIL() << "KV_REQUIRE_POSTGRESQL is set but neither PGHOST nor PGPORT is";
        GTEST_SKIP() << "no PostgreSQL server: set PGHOST/PGPORT (or run under pg_virtualenv)";
    }
    Station first({Blank});
    Station second({Blank});
    const QStringList id = {QStringLiteral("--db"), QStringLiteral("postgresql://"),
                            QStringLiteral("id"),   QStringLiteral("--family"),
                            QStringLiteral("6C"),   QStringLiteral("--next")};
    QProcess one;
    QProcess two;
    // Both are started before either is waited for, so the two stations ask the shared log for the
    // next number of family 6C at the same time.
    first.start(one, QStringList{QStringLiteral("--station"), QStringLiteral("st1")} + id);
    second.start(two, QStringList{QStringLiteral("--station"), QStringLiteral("st2")} + id);
    ASSERT_TRUE(one.waitForFinished(TimeoutMs) && two.waitForFinished(TimeoutMs));
    EXPECT_EQ(one.exitCode(), 0) << one.readAllStandardError().data();
    EXPECT_EQ(two.exitCode(), 0) << two.readAllStandardError().data();
    // Either station may get either number, so the test only asks that the two hold 1 and 2
    // between them.
    const QStringList ids = {first.chip(1, QStringLiteral("ROM ID")), second.chip(1, QStringLiteral("ROM ID"))};
    const auto shown = [](std::uint64_t serial) {
        const RomId id = testkit::MakeRomId(0x6C, serial);
        // In the bench's byte order, index 7 first, as Station::chip returns it.
        return Bytes({id[7], id[6], id[5], id[4], id[3], id[2], id[1], id[0]});
    };
    EXPECT_TRUE(ids.contains(shown(1)) && ids.contains(shown(2))) << ids.join(QLatin1Char('|')).toStdString();

    // The log read through the first station holds records from both.
    const ProgRun log = first.run({QStringLiteral("--db"), QStringLiteral("postgresql://"), QStringLiteral("log"),
                                   QStringLiteral("--result"), QStringLiteral("programmed")});
    EXPECT_RUN(log, 0);
    EXPECT_TRUE(log.out.contains(QStringLiteral("st1\tid\t")) && log.out.contains(QStringLiteral("st2\tid\t")))
        << log.out.toStdString();
}

// A run by a person at a terminal: standard input and standard error on a pseudo-terminal, in the
// station's folder; what the terminal showed.
struct TerminalRun {
    // Stays -1 unless the program ended normally.
    int code = -1;
    // Everything the terminal showed: the program's standard error and the typed answer it echoed.
    QByteArray seen;
};

// answer is typed once the question ("[y/N] ") comes; with no answer none is waited for, and a
// question would go unanswered until the run times out.
void RunAtTerminal(const Station& station, const QStringList& arguments, const char* answer, TerminalRun* run) {
    // The program gets the slave end as its terminal; the test reads and types through the master
    // end.
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The same cfg folder Station::start hands the program, reached through the bench's path.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QFileInfo(station.benchPath()).path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), station.path(QStringLiteral("data")));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(station.folder());
    // Only standard input and standard error go to the terminal; standard output stays a QProcess
    // pipe, so the question and progress show while the result does not.
    process.setChildProcessModifier([slave] {
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDERR_FILENO);
    });
    process.start(QStringLiteral(KV_PROG_PROGRAM), arguments);
    // The parent closes its copy of the slave once the child holds its own, so that reads from the
    // master end when the program exits.
    ASSERT_TRUE(process.waitForStarted());
    ::close(slave);
    char buffer[256];
    // Reads until the question appears; each poll waits at most TimeoutMs, and an end of output
    // before the question fails the run.
    while (answer && !run->seen.contains("[y/N] ")) {
        pollfd in{master, POLLIN, 0};
        ASSERT_GT(::poll(&in, 1, TimeoutMs), 0) << run->seen.data();
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        ASSERT_GT(n, 0) << run->seen.data();
        run->seen.append(buffer, int(n));
    }
    if (answer) {
        // The answer and a newline, as a person typing it would send.
        ASSERT_EQ(::write(master, answer, std::strlen(answer)), ssize_t(std::strlen(answer)));
        ASSERT_EQ(::write(master, "\n", 1), 1);
    }
    ASSERT_TRUE(process.waitForFinished(TimeoutMs)) << run->seen.data();
    // The rest of what the terminal showed after the answer; the loop ends when read returns 0 or,
    // once the slave is gone, -1.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        run->seen.append(buffer, int(n));
    ::close(master);
    run->code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(ProgCli, APersonAtATerminalIsAskedFirstAndSeesTheProgress) {
    Station station({First});
    // Two bytes on two pages, which the question counts as "2 bytes".
    station.writeFile(QStringLiteral("image.bin"), BinImage({{0x00, 0x12}, {0x40, 0x34}}));
    const QStringList write = {QStringLiteral("write"), station.path(QStringLiteral("image.bin"))};
    // A dry run asks nothing.
    TerminalRun dry;
    // No answer is given: a question would go unanswered and time out, so ending with 0 shows none
    // was asked.
    ASSERT_NO_FATAL_FAILURE(RunAtTerminal(station, write + QStringList{QStringLiteral("--dry-run")}, nullptr, &dry));
    EXPECT_EQ(dry.code, 0) << dry.seen.data();
    EXPECT_FALSE(dry.seen.contains("[y/N]")) << dry.seen.data();
    // "n" comes first, so the chip is still blank when "y" programs it.
    for (const char* answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        TerminalRun run;
        ASSERT_NO_FATAL_FAILURE(RunAtTerminal(station, write, answer, &run));
        EXPECT_TRUE(run.seen.contains("This programs 2 bytes permanently. Continue? [y/N] ")) << run.seen.data();
        if (*answer == 'n') {
            EXPECT_EQ(run.code, 2);
            EXPECT_TRUE(run.seen.contains("nothing was programmed")) << run.seen.data();
            // Declining ends with 2 and page 0 stays absent from the bench.
            EXPECT_TRUE(station.chip(1, QStringLiteral("Page 0")).isEmpty()); // still blank
        } else {
            EXPECT_EQ(run.code, 0) << run.seen.data();
            EXPECT_TRUE(run.seen.contains("programming [")) << run.seen.data();
            EXPECT_TRUE(station.chip(1, QStringLiteral("Page 0")).startsWith(QStringLiteral("12 FF")));
        }
    }
}

// read -o over a file that is there: a person at a terminal is asked first, before the chip is
// read (a bench without a chip shows that: the no ends with exit 2, not 3); --yes and a script,
// with no terminal, replace it as they always did.
TEST(ProgCli, ReadAsksAPersonBeforeItReplacesAFile) {
    // there says whether chip.hex exists before the run, more adds arguments, terminal chooses a
    // terminal run over a scripted one, asked and replaced are what must follow.
    struct Case {
        const char* name;
        std::vector<RomId> chips;
        bool there;
        QStringList more;
        bool terminal;
        const char* answer;
        int code;
        bool asked;
        bool replaced;
    };
    const Case cases[] = {
        {"no", {}, true, {}, true, "n", 2, true, false},
        {"yes", {First}, true, {}, true, "y", 0, true, true},
        {"--yes", {First}, true, {QStringLiteral("--yes")}, true, nullptr, 0, false, true},
        {"a new file", {First}, false, {}, true, nullptr, 0, false, true},
        {"a script", {First}, true, {}, false, nullptr, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station(c.chips);
        const QByteArray kept("kept\n");
        if (c.there)
            station.writeFile(QStringLiteral("chip.hex"), kept);
        const QStringList arguments =
            QStringList{QStringLiteral("read"), QStringLiteral("-o"), QStringLiteral("chip.hex")} + c.more;
        TerminalRun run;
        if (c.terminal) {
            ASSERT_NO_FATAL_FAILURE(RunAtTerminal(station, arguments, c.answer, &run));
        } else {
            const ProgRun script = station.run(arguments);
            // The script's standard error goes where a terminal run keeps what it showed, so the
            // same checks apply to both.
            run = {script.code, script.err.toUtf8()};
        }
        EXPECT_EQ(run.code, c.code) << run.seen.data();
        EXPECT_EQ(run.seen.contains("chip.hex exists; replace it? [y/N] "), c.asked) << run.seen.data();
        QFile file(station.path(QStringLiteral("chip.hex")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray now = file.readAll();
        if (c.replaced) {
            ImageFileError error;
            // The file was replaced only if it now decodes as a hex image, which "kept\n" would
            // not.
            EXPECT_TRUE(DecodeChipImage(now, ImageFormat::Hex, QStringLiteral("chip.hex"), &error))
                << error.text().toStdString();
        } else {
            EXPECT_EQ(now, kept);
            EXPECT_TRUE(run.seen.contains("chip.hex was kept; nothing was written")) << run.seen.data();
        }
    }
}

// --dry-run does what check does for each programming command: it programs nothing, asks
// nothing, keeps no record, and ends 0 when the command could program, 1 when it would be refused.
TEST(ProgCli, ADryRunSaysWhatWouldBeProgrammedAndProgramsNothing) {
    Station station({First});
    // Page 0 holds 0F everywhere, as the images below hold it too.
    station.setChip(1, QStringLiteral("Page 0"), Bytes(std::vector<int>(32, 0x0F)));
    // Page 2 write-protected, page 0's redirection byte F0.
    station.setChip(1, QStringLiteral("Status"), QStringLiteral("FB F0 FF FF FF FF FF 00"));
    std::map<int, int> page0;
    for (int a = 0; a < 32; ++a)
        page0[a] = 0x0F;
    std::map<int, int> fits = page0;
    // 0F to 0E only clears bit 0; 0x60 goes from FF to 12 in page 3. Two bytes, neither a
    // conflict.
    fits[0x00] = 0x0E;
    fits[0x60] = 0x12;
    std::map<int, int> conflicts = page0;
    // 0F to 1F would set bit 4: one conflict.
    conflicts[0x03] = 0x1F;
    station.writeFile(QStringLiteral("fits.bin"), BinImage(fits));
    station.writeFile(QStringLiteral("page0.bin"), BinImage(page0));
    station.writeFile(QStringLiteral("conflict.bin"), BinImage(conflicts));
    const QString chip = Digits(First);

    struct Case {
        QStringList arguments;
        int code;
        QString says;
    };
    // A dry run of a command that could program ends with 0 and says so on standard output; one
    // that would be refused ends with 1 on standard error.
    const Case cases[] = {
        {{QStringLiteral("write"), QStringLiteral("fits.bin")},
         0,
         QStringLiteral("dry run: write would program 2 byte(s) of fits.bin into chip %1; nothing was programmed")
             .arg(chip)},
        {{QStringLiteral("write"), QStringLiteral("page0.bin")},
         0,
         QStringLiteral("dry run: write would change nothing: chip %1 already holds page0.bin").arg(chip)},
        {{QStringLiteral("write"), QStringLiteral("conflict.bin")},
         1,
         QStringLiteral("dry run: conflict.bin cannot be programmed over chip %1: 1 conflict(s)").arg(chip)},
        {{QStringLiteral("protect"), QStringLiteral("1"), QStringLiteral("0")},
         0,
         QStringLiteral("dry run: chip %1: pages 0 and 1 would be write-protected (status 00 FB -> F8); nothing "
                        "was programmed")
             .arg(chip)},
        {{QStringLiteral("protect"), QStringLiteral("2")},
         0,
         QStringLiteral("chip %1: page 2 is already write-protected (status 00 = FB)").arg(chip)},
        {{QStringLiteral("redirect"), QStringLiteral("1"), QStringLiteral("FD")},
         0,
         QStringLiteral("dry run: chip %1: status 0x02 would go from FF to FD; nothing was programmed").arg(chip)},
        {{QStringLiteral("redirect"), QStringLiteral("0"), QStringLiteral("FF")},
         1,
         QStringLiteral("dry run: status 0x01 of chip %1 holds F0: programming FF would take bits 0F from 0 to 1; "
                        "nothing was programmed")
             .arg(chip)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgRun run = station.run(c.arguments + QStringList{QStringLiteral("--dry-run")});
        EXPECT_RUN(run, c.code);
        // Text of runs ending with 0 comes on standard output, that of refusals on standard error.
        EXPECT_TRUE((c.code == 0 ? run.out : run.err).contains(c.says))
            << run.out.toStdString() << run.err.toStdString();
    }
    const ProgRun json = station.run(
        {QStringLiteral("--json"), QStringLiteral("write"), QStringLiteral("fits.bin"), QStringLiteral("--dry-run")});
    EXPECT_RUN(json, 0);
    // With --json the dry run's result is one JSON object marked dry_run and naming the chip.
    const QJsonObject result = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_TRUE(result.value(QStringLiteral("dry_run")).toBool()) << json.out.toStdString();
    EXPECT_EQ(result.value(QStringLiteral("rom_id")).toString(), chip);

    // The chip is as it was set up and the log has only its header: the dry runs programmed and
    // recorded nothing.
    EXPECT_EQ(station.chip(1, QStringLiteral("Page 0")), Bytes(std::vector<int>(32, 0x0F)));
    EXPECT_TRUE(station.chip(1, QStringLiteral("Page 3")).isEmpty());
    EXPECT_EQ(station.chip(1, QStringLiteral("Status")), QStringLiteral("FB F0 FF FF FF FF FF 00"));
    EXPECT_EQ(station.run({QStringLiteral("log")}).out.count(QLatin1Char('\n')), 1) << "the header row alone";

    // id: the number the log would hand out, which is still the next one after the dry run.
    Station blank({Blank});
    const QStringList id = {QStringLiteral("id"), QStringLiteral("--family"), QStringLiteral("09")};
    const QStringList dryNext = id + QStringList{QStringLiteral("--next"), QStringLiteral("--dry-run")};
    const auto would = [](int serial) {
        return QStringLiteral("would become chip %1: family 09, serial %2 (0x%3), the family's next number now")
            .arg(Digits(testkit::MakeRomId(0x09, std::uint64_t(serial))))
            .arg(serial)
            .arg(serial, 12, 16, QLatin1Char('0'));
    };
    // A dry run names 1, the next number, and leaves the ID ROM blank.
    const ProgRun first = blank.run(dryNext);
    EXPECT_RUN(first, 0);
    EXPECT_TRUE(first.out.contains(would(1))) << first.out.toStdString();
    EXPECT_EQ(blank.chip(1, QStringLiteral("ROM ID")), QStringLiteral("FF FF FF FF FF FF FF FF"));
    // The real run takes number 1.
    EXPECT_RUN(blank.run(id + QStringList{QStringLiteral("--next")}), 0);
    const ProgRun programmed = blank.run(dryNext);
    EXPECT_RUN(programmed, 1);
    EXPECT_TRUE(programmed.err.contains(QStringLiteral("dry run: the chip's ID ROM is already programmed")))
        << programmed.err.toStdString();
    // Blank again, while number 1 stays in the log.
    blank.setChip(1, QStringLiteral("ROM ID"), QStringLiteral("FF FF FF FF FF FF FF FF"));
    const ProgRun taken =
        blank.run(id + QStringList{QStringLiteral("--serial"), QStringLiteral("1"), QStringLiteral("--dry-run")});
    EXPECT_RUN(taken, 1);
    EXPECT_TRUE(taken.err.contains(
        QStringLiteral("dry run: serial number 1 (0x000000000001) of family 09 is already in the production log")))
        << taken.err.toStdString();
    // The dry runs did not take a number, so the next is still 2.
    const ProgRun second = blank.run(dryNext);
    EXPECT_RUN(second, 0);
    EXPECT_TRUE(second.out.contains(would(2))) << second.out.toStdString();
    // The real id's "allocated" and "programmed" records alone.
    EXPECT_EQ(blank.run({QStringLiteral("log")}).out.count(QLatin1Char('\n')), 3);
}

// The bus steps --verbose printed ("    12.345 ms  write CC  | Skip ROM"), back as the recorder's
// steps; the program's other lines are left out.
std::vector<BusStep> VerboseSteps(const QString& err) {
    // A step line is a time with three decimals, " ms  ", the step, and an optional "  | " note
    // that the lazy group leaves out; lines not of this form are the program's other output and
    // are skipped.
    static const QRegularExpression line(QStringLiteral(R"(^ *\d+\.\d{3} ms  (.*?)(?:  \| .*)?$)"));
    static const QRegularExpression byte(QStringLiteral(R"(^(write|read ->) ([0-9A-F]{2})$)"));
    static const QRegularExpression bit(QStringLiteral(R"(^(write|read) bit ([01])$)"));
    static const QRegularExpression search(
        QStringLiteral(R"(^search pass [0-9A-F]{16} -> written ([0-9A-F]{16}) equal ([0-9A-F]{16})$)"));
    static const QRegularExpression wait(QStringLiteral(R"(^(settle wait|pulse held|pulse off after) ([\d.]+) ms$)"));
    std::vector<BusStep> steps;
    // Each line is matched on its own; steps keep the order they were printed in.
    for (const QString& text : err.split(QLatin1Char('\n'))) {
        const auto l = line.match(text);
        if (!l.hasMatch())
            continue;
        const QString what = l.captured(1);
        BusStep step;
        QRegularExpressionMatch m;
        if (what.startsWith(QLatin1String("reset: "))) {
            step.kind = BusStep::Kind::Reset;
            // A reset with presence only when the text reads exactly "reset: presence"; any other
            // "reset: " text is a reset nobody answered.
            step.presence = what == QLatin1String("reset: presence");
        } else if ((m = byte.match(what)).hasMatch()) {
            step.kind = m.captured(1) == QLatin1String("write") ? BusStep::Kind::WriteByte : BusStep::Kind::ReadByte;
            // Two hex digits, so the value fits the byte.
            step.value = std::uint8_t(m.captured(2).toUInt(nullptr, 16));
        } else if ((m = bit.match(what)).hasMatch()) {
            step.kind = m.captured(1) == QLatin1String("write") ? BusStep::Kind::WriteBit : BusStep::Kind::ReadBit;
            step.value = std::uint8_t(m.captured(2).toUInt());
        } else if ((m = search.match(what)).hasMatch()) {
            step.kind = BusStep::Kind::SearchPass;
            // The 16 hex digits of each field make a 64-bit value.
            step.written = m.captured(1).toULongLong(nullptr, 16);
            step.equalReads = m.captured(2).toULongLong(nullptr, 16);
        } else if (what == QLatin1String("pulse on")) {
            step.kind = BusStep::Kind::PulseOn;
        } else if ((m = wait.match(what)).hasMatch()) {
            // Settle waits and held pulses are both waits; value is 1 only for a held pulse, which
            // tells the two apart.
            step.kind =
                m.captured(1) == QLatin1String("pulse off after") ? BusStep::Kind::PulseOff : BusStep::Kind::Wait;
            step.value = m.captured(1) == QLatin1String("pulse held");
            // Milliseconds to seconds: "2.500 ms" gives 0.0025.
            step.seconds = m.captured(2).toDouble() / 1000;
        } else {
            // A step line none of the forms above takes fails the test, so a step --verbose gains
            // cannot go unchecked.
            ADD_FAILURE() << "a step --verbose printed that is no step: " << text.toStdString();
            continue;
        }
        steps.push_back(step);
    }
    return steps;
}

// --trace writes the run's bus steps as a waveform that sigrok-cli reads back as the very steps
// --verbose printed, a read's and a write's with its programming pulse; --verbose leaves the
// result on standard output as it was.
TEST(ProgCli, TraceIsTheWaveformOfTheStepsVerbosePrints) {
    // The image sets 0x00 in page 0 and 0x21 in page 1, one group on each of two pages.
    Station station({First});
    station.writeFile(QStringLiteral("image.bin"), BinImage({{0x00, 0x12}, {0x21, 0x80}}));
    const QString image = station.path(QStringLiteral("image.bin"));
    const QString trace = station.path(QStringLiteral("trace.vcd"));
    // The read without --verbose, whose output the verbose read must equal.
    const ProgRun plain = station.run({QStringLiteral("read")});
    EXPECT_RUN(plain, 0);

    for (const QStringList& command :
         {QStringList{QStringLiteral("read")}, QStringList{QStringLiteral("write"), image, QStringLiteral("--yes")}}) {
        SCOPED_TRACE(command.join(QLatin1Char(' ')).toStdString());
        // Each command overwrites the same trace file, which is read back before the next command
        // runs.
        const ProgRun run =
            station.run(command + QStringList{QStringLiteral("--verbose"), QStringLiteral("--trace"), trace});
        EXPECT_RUN(run, 0);
        if (command.front() == QLatin1String("read")) {
            EXPECT_EQ(run.out, plain.out);
        }
        // The checks a block's answers got are printed with them, though made once the block was in.
        for (const char* expected : {"write F0  | Search ROM", "write 55  | Match ROM", "write C3  | page read command",
                                     "| page read 0xC3 at 20", "| command CRC byte: good", "| page 2 CRC byte: good"})
            EXPECT_TRUE(run.err.contains(QLatin1String(expected))) << expected << "\n" << run.err.toStdString();
        if (command.front() == QLatin1String("write")) {
            EXPECT_TRUE(run.err.contains(QLatin1String("; group 1 of 16 programmed and read back")));
        }
        const std::vector<BusStep> steps = VerboseSteps(run.err);
        const auto pulses = std::count_if(steps.begin(), steps.end(),
                                          [](const BusStep& s) { return s.kind == BusStep::Kind::PulseOn; });
        // The write pulses once for each of its two groups; the read not at all.
        EXPECT_EQ(pulses, command.front() == QLatin1String("write") ? 2 : 0); // a group on each of two pages

        // sigrok-cli reads the file back; ExpectWaveformOf compares it with the steps parsed from
        // --verbose, and the link decoder is checked against them too.
        const waveform::ReadBack back = waveform::ReadBackWithSigrok(trace);
        ASSERT_TRUE(back.error.isEmpty()) << back.error.toStdString();
        waveform::ExpectWaveformOf(steps, back);
        waveform::ExpectLinkDecoderAgrees(steps, trace);
    }
}

// A command that fails still leaves the trace of its steps up to the failure; a trace that cannot
// be written is an error of its own.
TEST(ProgCli, TraceOfAFailedRunAndATraceThatCannotBeWritten) {
    Station station({First});
    const QString trace = station.path(QStringLiteral("absent.vcd"));
    // Second is not on this bench, so the run ends with 3, yet the trace holds the steps up to
    // there.
    const ProgRun absent = station.run(
        {QStringLiteral("read"), QStringLiteral("--device"), Digits(Second), QStringLiteral("--trace"), trace});
    EXPECT_RUN(absent, 3);
    const waveform::ReadBack back = waveform::ReadBackWithSigrok(trace);
    ASSERT_TRUE(back.error.isEmpty()) << back.error.toStdString();
    // The trace holds at least one low, so the steps before the failure were written.
    EXPECT_FALSE(back.lows.empty());

    const QString nowhere = station.path(QStringLiteral("no-such-folder/trace.vcd"));
    // The folder does not exist: exit 6, an error naming the --trace path, and no file left
    // behind.
    const ProgRun unwritable = station.run({QStringLiteral("read"), QStringLiteral("--trace"), nowhere});
    EXPECT_EQ(unwritable.code, 6);
    EXPECT_TRUE(unwritable.err.contains(QStringLiteral("--trace ") + nowhere)) << unwritable.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

TEST(ProgCli, HelpAndVersionPrintAndEndWell) {
    Station station({First});
    const ProgRun help = station.run({QStringLiteral("--help")});
    EXPECT_RUN(help, 0);
    // The help lists the exit codes, among them 6 for a file error.
    EXPECT_TRUE(help.out.contains(QStringLiteral("6  file error"))) << help.out.toStdString();
    const ProgRun writeHelp = station.run({QStringLiteral("write"), QStringLiteral("--help")});
    EXPECT_RUN(writeHelp, 0);
    // Help for one command names its FILE argument.
    EXPECT_TRUE(writeHelp.out.contains(QStringLiteral("FILE"))) << writeHelp.out.toStdString();
    const ProgRun version = station.run({QStringLiteral("--version")});
    EXPECT_RUN(version, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("kv5510-prog "))) << version.out.toStdString();
}

} // namespace
