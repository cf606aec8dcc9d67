// What kv5510-prog makes of its command line, run as a user runs it: file names and environment
// values as bytes (not UTF-8 included), text bound for the production log, unknown words, each
// command's help, "-" for the standard streams, --json errors and serial numbers in both bases.
#include "Harness.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

using namespace kv;

namespace {

constexpr int TimeoutMs = 60000;

struct Outcome {
    int code = -1;
    QByteArray out;
    QString err;
};

#define EXPECT_RUN(run, expectedCode)                                                                                  \
    EXPECT_EQ((run).code, expectedCode) << "stdout:\n"                                                                 \
                                        << (run).out.toStdString() << "stderr:\n"                                      \
                                        << (run).err.toStdString()

const RomId Chip = testkit::MakeRomId(0x09, 0x000000000101);
const RomId BlankId = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A name that is not UTF-8, as printf in the shell spells it and as the file system holds it.
const char OddName[] = "out\\377.hex";
const QByteArray OddBytes = QByteArrayLiteral("out\xff.hex");
// What a program that takes the name as UTF-8 text would make of it instead.
const QByteArray LookAlike = QByteArrayLiteral("out\xef\xbf\xbd.hex");

// A configuration folder holding a bench of the given chips and a data folder, in a fresh
// temporary folder that is also the working folder of every run.
class Bench {
public:
    explicit Bench(const std::vector<RomId>& chips) {
        QDir().mkpath(m_dir.filePath(QStringLiteral("cfg")));
        writeBytes(QByteArrayLiteral("cfg/DK5510bench.ini"), testkit::BenchFile(chips));
    }
    // Removed by its bytes too, which QTemporaryDir cannot do for names that are not UTF-8.
    ~Bench() {
        ::nftw(
            QFile::encodeName(m_dir.path()).constData(),
            [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16, FTW_DEPTH | FTW_PHYS);
    }

    // The path of a name in the folder, as the system's bytes.
    QByteArray bytes(const QByteArray& name) const { return QFile::encodeName(m_dir.path()) + '/' + name; }
    bool exists(const QByteArray& name) const { return ::access(bytes(name).constData(), F_OK) == 0; }
    // By its bytes: Qt would write a look-alike of a name that is not UTF-8.
    void writeBytes(const QByteArray& name, const QByteArray& contents) const {
        const int fd = ::open(bytes(name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        EXPECT_EQ(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
        ::close(fd);
    }

    // The program with these arguments; input goes to its standard input.
    Outcome run(const QStringList& arguments, const QByteArray& input = {}) const {
        QProcess process;
        prepare(process);
        process.start(QStringLiteral(KV_PROG_PROGRAM), arguments);
        return finish(process, input);
    }

    // A shell script run with $0 the program, for arguments and environment values that are not
    // UTF-8 (which QProcess cannot pass): printf spells them.
    Outcome shell(const QString& script, const char* program = KV_PROG_PROGRAM) const {
        QProcess process;
        prepare(process);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QString::fromLocal8Bit(program)});
        return finish(process, {});
    }

    void prepare(QProcess& process) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("cfg")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_dir.path());
    }

private:
    static Outcome finish(QProcess& process, const QByteArray& input) {
        process.write(input);
        process.closeWriteChannel();
        Outcome run;
        if (!process.waitForFinished(TimeoutMs) || process.exitStatus() != QProcess::NormalExit)
            return run;
        run.code = process.exitCode();
        run.out = process.readAllStandardOutput();
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    QTemporaryDir m_dir;
};

QByteArray BinImage(int address, int value) {
    QByteArray data(128, char(0xFF));
    data[address] = char(value);
    return data;
}

// Standard output as the one JSON object it must be.
QJsonObject OnlyJsonObject(const Outcome& run) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    EXPECT_TRUE(document.isObject()) << run.out.toStdString();
    return document.object();
}

TEST(CommandLine, FileNamesAndEnvironmentFoldersAreTheirBytes) {
    Bench bench({Chip});
    const Outcome read =
        bench.shell(QStringLiteral("exec \"$0\" read -o \"$(printf '%1')\"").arg(QLatin1String(OddName)));
    EXPECT_RUN(read, 0);
    EXPECT_TRUE(bench.exists(OddBytes));
    EXPECT_FALSE(bench.exists(LookAlike));

    bench.writeBytes(OddBytes, QByteArray(":010000005AA5\n:00000001FF\n"));
    const Outcome write =
        bench.shell(QStringLiteral("exec \"$0\" --yes write \"$(printf '%1')\"").arg(QLatin1String(OddName)));
    EXPECT_RUN(write, 0);
    EXPECT_EQ(bench.run({QStringLiteral("--format"), QStringLiteral("bin"), QStringLiteral("read")}).out.left(1),
              QByteArray("\x5A"));

    // The default log in the data folder the environment names, not in a look-alike one.
    const Outcome logged = bench.shell(QStringLiteral("mkdir -p \"$(printf 'd\\377')\"; XDG_DATA_HOME=\"$PWD/$(printf "
                                                      "'d\\377')\" exec \"$0\" --yes protect 3"));
    EXPECT_RUN(logged, 0);
    EXPECT_TRUE(bench.exists(QByteArrayLiteral("d\xff/kv5510/production.sqlite")));
    EXPECT_FALSE(bench.exists(QByteArrayLiteral("d\xef\xbf\xbd")));

    // A bench file by such a name, with the chip the configuration folder's bench does not hold.
    const RomId other = testkit::MakeRomId(0x09, 0x77);
    bench.writeBytes(QByteArrayLiteral("b\xff.ini"), testkit::BenchFile({other}));
    const Outcome search = bench.shell(QStringLiteral("exec \"$0\" --bench \"$(printf 'b\\377.ini')\" search"));
    EXPECT_RUN(search, 0);
    EXPECT_TRUE(search.out.contains(RomIdText(other, RomIdLayout::Digits).toLatin1())) << search.out.toStdString();

    // The virtual adapter serves that bench too.
    QProcess vbench;
    bench.prepare(vbench);
    vbench.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --bench \"$(printf 'b\\377.ini')\""),
                  QStringLiteral(KV_VBENCH_PROGRAM)});
    ASSERT_TRUE(vbench.waitForStarted(TimeoutMs));
    while (!vbench.canReadLine())
        ASSERT_TRUE(vbench.waitForReadyRead(TimeoutMs)) << vbench.readAllStandardError().toStdString();
    const QString port = QString::fromLocal8Bit(vbench.readLine()).trimmed();
    const Outcome served =
        bench.run({QStringLiteral("--adapter"), QStringLiteral("serial:") + port, QStringLiteral("search")});
    ::kill(pid_t(vbench.processId()), SIGTERM);
    vbench.waitForFinished(TimeoutMs);
    EXPECT_RUN(served, 0);
    EXPECT_TRUE(served.out.contains(RomIdText(other, RomIdLayout::Digits).toLatin1())) << served.out.toStdString();
}

TEST(CommandLine, TextBoundForTheLogRefusesControlCharactersBeforeTheChip) {
    Bench bench({Chip});
    struct Case {
        const char* name;
        QStringList arguments;
    };
    const QString protect = QStringLiteral("protect");
    const Case cases[] = {
        {"tab in --station", {QStringLiteral("--station"), QStringLiteral("line\t7"), protect, QStringLiteral("0")}},
        {"newline in --station",
         {QStringLiteral("--station"), QStringLiteral("line\n7"), protect, QStringLiteral("0")}},
        {"C0 in --station", {QStringLiteral("--station"), QStringLiteral("line\x01"), protect, QStringLiteral("0")}},
        {"DEL in --station", {QStringLiteral("--station"), QStringLiteral("line\x7f"), protect, QStringLiteral("0")}},
        {"C1 (NEL) in --station",
         {QStringLiteral("--station"), QStringLiteral("line\u0085"), protect, QStringLiteral("0")}},
        {"--station after the command",
         {protect, QStringLiteral("--station"), QStringLiteral("a\tb"), QStringLiteral("0")}},
        {"newline in the image name", {QStringLiteral("write"), QStringLiteral("image\n.bin")}},
        {"tab in the port name",
         {QStringLiteral("--adapter"), QStringLiteral("serial:/dev/tty\t1"), protect, QStringLiteral("0")}},
        {"id",
         {QStringLiteral("--station"), QStringLiteral("a\rb"), QStringLiteral("id"), QStringLiteral("--family"),
          QStringLiteral("09"), QStringLiteral("--next")}},
    };
    bench.writeBytes(QByteArrayLiteral("image\n.bin"), BinImage(0, 0x00));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = bench.run(QStringList{QStringLiteral("--yes")} << c.arguments);
        EXPECT_RUN(run, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("control character"))) << run.err.toStdString();
    }
    // Nothing reached the chip or the log.
    EXPECT_EQ(bench.run({QStringLiteral("blank")}).code, 0);
    EXPECT_FALSE(bench.exists(QByteArrayLiteral("data/kv5510/production.sqlite")));
    EXPECT_RUN(bench.run({QStringLiteral("--yes"), QStringLiteral("--station"), QStringLiteral("Line 7 — bay 2"),
                          protect, QStringLiteral("0")}),
               0);
}

TEST(CommandLine, AnUnknownWordIsNamedAndEachCommandsHelpShowsItsGlobalOptions) {
    Bench bench({Chip});
    const Outcome erase = bench.run({QStringLiteral("erase")});
    EXPECT_RUN(erase, 2);
    EXPECT_TRUE(erase.err.contains(QStringLiteral("unknown command 'erase'"))) << erase.err.toStdString();
    EXPECT_TRUE(bench.run({QStringLiteral("--device"), QStringLiteral("E200000123456709"), QStringLiteral("erase")})
                    .err.contains(QStringLiteral("unknown command 'erase'")));

    struct Case {
        const char* command;
        QStringList shown;
        QStringList notShown;
    };
    const Case cases[] = {
        {"write", {"--yes", "--device", "--db", "--format", "--station", "--adapter", "--json", "--bench"}, {}},
        {"read", {"--device", "--format", "--adapter", "--json", "--yes"}, {"--db", "--station"}},
        {"protect", {"--yes", "--device", "--db", "--station"}, {"--format"}},
        {"id", {"--yes", "--db", "--station"}, {"--device", "--format"}},
        {"log", {"--db", "--json"}, {"--yes", "--device", "--adapter", "--format"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Outcome help = bench.run({QLatin1String(c.command), QStringLiteral("--help")});
        EXPECT_RUN(help, 0);
        for (const QString& option : c.shown)
            EXPECT_TRUE(help.out.contains((option + QLatin1Char(' ')).toLatin1())) << option.toStdString();
        for (const QString& option : c.notShown)
            EXPECT_FALSE(help.out.contains((option + QLatin1Char(' ')).toLatin1())) << option.toStdString();
    }
    // Taken after the command's name as before it.
    EXPECT_RUN(bench.run({QStringLiteral("write"), QStringLiteral("--yes"), QStringLiteral("--format"),
                          QStringLiteral("bin"), QStringLiteral("-")},
                         BinImage(5, 0x3C)),
               0);
}

// A mistyped command or option is named with the nearest one the command takes; nothing is near
// a word far from them all. --baud takes the serial adapter's four rates and nothing else.
TEST(CommandLine, AMistypedWordIsNamedWithTheNearestOne) {
    Bench bench({Chip});
    struct Case {
        QStringList arguments;
        const char* says;
    };
    const Case cases[] = {
        {{QStringLiteral("read"), QStringLiteral("--out"), QStringLiteral("x.hex")},
         "unknown option --out; did you mean --output? ("},
        {{QStringLiteral("read"), QStringLiteral("--out=x.hex")}, "unknown option --out; did you mean --output? ("},
        {{QStringLiteral("wrte"), QStringLiteral("x.hex")}, "unknown command 'wrte'; did you mean 'write'? ("},
        {{QStringLiteral("verfiy"), QStringLiteral("x.hex")}, "unknown command 'verfiy'; did you mean 'verify'? ("},
        {{QStringLiteral("erase")}, "unknown command 'erase' (the commands: adapters, search, read, verify"},
        {{QStringLiteral("write"), QStringLiteral("x.hex"), QStringLiteral("--dryrun")},
         "unknown option --dryrun; did you mean --dry-run? ("},
        // The word is named, not the FILE then missing.
        {{QStringLiteral("verify"), QStringLiteral("--out")}, "unknown option --out ("},
        {{QStringLiteral("log"), QStringLiteral("--sinse"), QStringLiteral("today")},
         "unknown option --sinse; did you mean --since? ("},
        {{QStringLiteral("--Json"), QStringLiteral("search")}, "unknown option --Json; did you mean --json? ("},
        // Only what the command takes: log has no --station.
        {{QStringLiteral("log"), QStringLiteral("--statoin"), QStringLiteral("a")}, "unknown option --statoin ("},
        {{QStringLiteral("search"), QStringLiteral("--fast")}, "unknown option --fast ("},
        {{QStringLiteral("--baud"), QStringLiteral("abc"), QStringLiteral("search")},
         "--baud \"abc\": the serial adapter takes 9600, 19200, 57600 or 115200 baud"},
        {{QStringLiteral("search"), QStringLiteral("--baud"), QString()},
         "--baud \"\": the serial adapter takes 9600, 19200, 57600 or 115200 baud"},
        {{QStringLiteral("--baud"), QStringLiteral("4800"), QStringLiteral("read")}, "--baud \"4800\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome run = bench.run(c.arguments);
        EXPECT_RUN(run, 2);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
    }
    EXPECT_FALSE(bench.exists("x.hex"));
    EXPECT_RUN(bench.run({QStringLiteral("--baud"), QStringLiteral("57600"), QStringLiteral("search")}), 0);
}

TEST(CommandLine, DashIsStandardInputAndStandardOutput) {
    Bench bench({Chip});
    // write - programs what standard input holds; read -o - gives the image on standard output;
    // verify - compares with standard input.
    EXPECT_RUN(bench.run({QStringLiteral("--yes"), QStringLiteral("--format"), QStringLiteral("bin"),
                          QStringLiteral("write"), QStringLiteral("-")},
                         BinImage(0x07, 0x12)),
               0);
    const Outcome read = bench.run({QStringLiteral("--format"), QStringLiteral("bin"), QStringLiteral("read"),
                                    QStringLiteral("-o"), QStringLiteral("-")});
    EXPECT_RUN(read, 0);
    EXPECT_EQ(read.out.left(128), BinImage(0x07, 0x12));
    EXPECT_FALSE(bench.exists("-"));
    EXPECT_RUN(
        bench.run({QStringLiteral("--format"), QStringLiteral("bin"), QStringLiteral("verify"), QStringLiteral("-")},
                  read.out),
        0);
    const Outcome differs =
        bench.run({QStringLiteral("--format"), QStringLiteral("bin"), QStringLiteral("verify"), QStringLiteral("-")},
                  BinImage(0x07, 0x10));
    EXPECT_RUN(differs, 1);
    EXPECT_TRUE(differs.err.contains(QStringLiteral("standard input"))) << differs.err.toStdString();
    // Without --format there is no name to tell the format by.
    const Outcome unknown = bench.run({QStringLiteral("verify"), QStringLiteral("-")}, read.out);
    EXPECT_RUN(unknown, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("standard input: the format cannot be told")))
        << unknown.err.toStdString();
}

TEST(CommandLine, WithJsonAnErrorIsOneJsonObjectOnStandardOutput) {
    Bench bench({Chip});
    struct Case {
        const char* name;
        QStringList arguments;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"unknown command", {QStringLiteral("erase")}, 2, "unknown command 'erase'"},
        {"unknown option", {QStringLiteral("search"), QStringLiteral("--fast")}, 2, "--fast"},
        {"missing image", {QStringLiteral("verify"), QStringLiteral("missing.bin")}, 6, "missing.bin"},
        {"no such chip",
         {QStringLiteral("--device"), RomIdText(testkit::MakeRomId(0x09, 5), RomIdLayout::Digits),
          QStringLiteral("blank")},
         3,
         "no chip with ROM ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = bench.run(QStringList{QStringLiteral("--json")} << c.arguments);
        EXPECT_RUN(run, c.code);
        const QJsonObject error = OnlyJsonObject(run);
        EXPECT_EQ(error.value(QStringLiteral("exit_code")).toInt(-1), c.code);
        EXPECT_TRUE(error.value(QStringLiteral("error")).toString().contains(QLatin1String(c.says)))
            << run.out.toStdString();
    }
    // A run that ends well prints its result only.
    const Outcome search = bench.run({QStringLiteral("--json"), QStringLiteral("search")});
    EXPECT_RUN(search, 0);
    EXPECT_FALSE(search.out.contains("exit_code"));
}

TEST(CommandLine, SerialNumbersAreTakenInEitherBaseAndShownInBoth) {
    Bench bench({BlankId});
    const Outcome id = bench.run({QStringLiteral("--yes"), QStringLiteral("id"), QStringLiteral("--family"),
                                  QStringLiteral("09"), QStringLiteral("--serial"), QStringLiteral("0x7B")});
    EXPECT_RUN(id, 0);
    EXPECT_TRUE(id.out.contains("123 (0x00000000007B)")) << id.out.toStdString();

    // The same number in decimal is the one already taken; the message names it in both bases.
    Bench second({BlankId});
    const Outcome again = bench.run({QStringLiteral("--yes"), QStringLiteral("--bench"),
                                     QFile::decodeName(second.bytes("cfg/DK5510bench.ini")), QStringLiteral("id"),
                                     QStringLiteral("--family"), QStringLiteral("09"), QStringLiteral("--serial"),
                                     QStringLiteral("123")});
    EXPECT_RUN(again, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("serial number 123 (0x00000000007B) of family 09")))
        << again.err.toStdString();
    EXPECT_RUN(bench.run({QStringLiteral("log"), QStringLiteral("--serial"), QStringLiteral("0x7b")}), 0);
}

} // namespace
