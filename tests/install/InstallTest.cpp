// An installation into a temporary prefix: every file in its place, each program answering
// --version and --help without a display, the window program finding its help file there; and the
// Debian package made from the same rules.
#include "HelpFile.h"
#include "Version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// A program with no display in its environment (what prints help and version must not need one),
// with the variables given added.
Result run(const QString& program, const QStringList& arguments, const QStringList& variables = {},
           int timeoutMs = 120000) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (const QString& variable : variables)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

const QString Version = QString::fromLatin1(kv::VersionText);
const QString AppId = QStringLiteral(KV_APP_ID);

// What an installation holds, relative to its prefix.
const QStringList InstalledFiles = {
    QStringLiteral("bin/kv5510"),
    QStringLiteral("bin/kv5510-prog"),
    QStringLiteral("bin/kv5510-vbench"),
    QStringLiteral("share/kv5510/DK5510help.txt"),
    QStringLiteral("share/man/man1/kv5510.1.gz"),
    QStringLiteral("share/man/man1/kv5510-prog.1.gz"),
    QStringLiteral("share/man/man1/kv5510-vbench.1.gz"),
    QStringLiteral("share/applications/%1.desktop").arg(AppId),
    QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(AppId),
    QStringLiteral("share/metainfo/%1.metainfo.xml").arg(AppId),
    QStringLiteral("share/doc/kv5510/copyright"),
    QStringLiteral("share/doc/kv5510/changelog.gz"),
};

} // namespace

TEST(Install, EveryProgramInATemporaryPrefixStartsAndFindsItsHelp) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const Result install = run(QStringLiteral(KV_CMAKE), {QStringLiteral("--install"), QStringLiteral(KV_BUILD_DIR),
                                                          QStringLiteral("--prefix"), prefix.path()});
    ASSERT_EQ(install.exitCode, 0) << install.out.toStdString() << install.err.toStdString();
    for (const QString& file : InstalledFiles)
        EXPECT_TRUE(QFileInfo(prefix.filePath(file)).isFile()) << file.toStdString();

    const QDir bin(prefix.filePath(QStringLiteral("bin")));
    for (const char* name : {"kv5510", "kv5510-prog", "kv5510-vbench"}) {
        const QString program = bin.filePath(QString::fromLatin1(name));
        SCOPED_TRACE(name);
        const Result version = run(program, {QStringLiteral("--version")});
        EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
        EXPECT_EQ(version.out.trimmed(), QStringLiteral("%1 %2").arg(QLatin1String(name), Version));
        const Result help = run(program, {QStringLiteral("--help")});
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.contains(QStringLiteral("Usage:"))) << help.out.toStdString();
    }
    // The window program takes nothing else; the toolkit's options are its own.
    const QString window = bin.filePath(QStringLiteral("kv5510"));
    const Result stray = run(window, {QStringLiteral("--verbose")}, {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    EXPECT_EQ(stray.exitCode, 2);
    EXPECT_TRUE(stray.err.contains(QStringLiteral("unknown option '--verbose'"))) << stray.err.toStdString();
    EXPECT_EQ(
        run(window, {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")}).exitCode,
        0);
    // No display and none named: the program says so. A platform named on the command line is a
    // place to draw: the window opens there (on a fresh configuration folder, and ends once shown).
    const Result noDisplay = run(window, {});
    EXPECT_EQ(noDisplay.exitCode, 2);
    EXPECT_TRUE(noDisplay.err.contains(QStringLiteral("no display found"))) << noDisplay.err.toStdString();
    QTemporaryDir config;
    const Result named =
        run(window, {QStringLiteral("-platform"), QStringLiteral("offscreen")},
            {QStringLiteral("XDG_CONFIG_HOME=") + config.path(), QStringLiteral("KV5510_STARTUP_PROBE=1")});
    EXPECT_EQ(named.exitCode, 0) << named.err.toStdString();
    EXPECT_EQ(named.out.trimmed(), QStringLiteral("shown"));

    // The installed program finds the installed guide from its own folder.
    EXPECT_EQ(QFileInfo(kv::HelpFilePath(bin.path())).canonicalFilePath(),
              QFileInfo(prefix.filePath(QStringLiteral("share/kv5510/DK5510help.txt"))).canonicalFilePath());
}

TEST(Install, HelpFileBesideTheProgramFirstThenTheDataFolder) {
    struct Case {
        const char* what;
        bool beside;
        bool installed;
        bool dataFolder;
        const char* expected; // relative to the prefix
    };
    const Case cases[] = {
        {"build folder", true, false, false, "bin/DK5510help.txt"},
        {"both: beside wins", true, true, true, "bin/DK5510help.txt"},
        {"installed", false, true, true, "share/kv5510/DK5510help.txt"},
        {"installed but removed: names the data folder", false, false, true, "share/kv5510/DK5510help.txt"},
        {"nowhere", false, false, false, "bin/DK5510help.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir prefix;
        ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
        const QString data = QDir::cleanPath(prefix.filePath(QStringLiteral("bin/" KV_DATA_FROM_BINDIR)));
        if (c.dataFolder) {
            ASSERT_TRUE(QDir().mkpath(data));
        }
        auto touch = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly);
        };
        if (c.beside) {
            ASSERT_TRUE(touch(prefix.filePath(QStringLiteral("bin/DK5510help.txt"))));
        }
        if (c.installed) {
            ASSERT_TRUE(touch(QDir(data).filePath(QStringLiteral("DK5510help.txt"))));
        }
        EXPECT_EQ(kv::HelpFilePath(prefix.filePath(QStringLiteral("bin"))),
                  QDir::cleanPath(prefix.filePath(QString::fromLatin1(c.expected))));
    }
}

TEST(Package, TheDebianPackageHoldsTheInstallationAndNamesWhatItNeeds) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess cpack;
    cpack.setWorkingDirectory(QStringLiteral(KV_BUILD_DIR));
    cpack.start(QStringLiteral(KV_CPACK),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out.path()});
    ASSERT_TRUE(cpack.waitForFinished(300000));
    ASSERT_EQ(cpack.exitCode(), 0) << cpack.readAllStandardOutput().toStdString()
                                   << cpack.readAllStandardError().toStdString();
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("kv5510_*.deb")}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << debs.join(QLatin1Char(' ')).toStdString();
    const QString deb = QDir(out.path()).filePath(debs.front());
    EXPECT_TRUE(debs.front().startsWith(QStringLiteral("kv5510_%1_").arg(Version))) << debs.front().toStdString();

    const Result field = run(QStringLiteral(KV_DPKG_DEB), {QStringLiteral("--field"), deb, QStringLiteral("Depends")});
    ASSERT_EQ(field.exitCode, 0) << field.err.toStdString();
    QStringList depends; // package names, versions left out
    for (const QString& entry : field.out.split(QLatin1Char(','), Qt::SkipEmptyParts))
        depends << entry.trimmed().section(QLatin1Char(' '), 0, 0);
    // Computed from the programs' libraries, and what they load at run time.
    for (const char* need : {"libqt6widgets6", "libqt6serialport6", "libqt6sql6", "libqt6charts6", "libqt6svg6",
                             "libc6", "fonts-comic-neue", "libqt6sql6-sqlite", "qt6-qpa-plugins"})
        EXPECT_TRUE(depends.contains(QString::fromLatin1(need))) << need << " in " << field.out.toStdString();

    const Result contents = run(QStringLiteral(KV_DPKG_DEB), {QStringLiteral("--contents"), deb});
    ASSERT_EQ(contents.exitCode, 0) << contents.err.toStdString();
    for (const QString& file : InstalledFiles)
        EXPECT_TRUE(contents.out.contains(QStringLiteral(" ./usr/") + file + QLatin1Char('\n'))) << file.toStdString();
    // Nothing outside /usr: removing the package leaves nothing of it behind.
    for (const QString& line : contents.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(line.contains(QStringLiteral(" ./usr/"))) << line.toStdString();
}
