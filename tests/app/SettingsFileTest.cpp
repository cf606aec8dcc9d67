/*
 * Checks how settings are read from and written to the settings file, and how the config folder is
 * found. ReadIniValue is called against a file in a TempConfig scratch folder, and the tests
 * compare both the value returned and the bytes left in the file afterwards. Other tests cover
 * ParseBoolean, the setting that drops the simulated bench from the adapter list, the size limit
 * above which a user's file is left alone, and config folders whose names are not UTF-8 bytes.
 */
#include "SettingsFile.h"
#include "AdapterHost.h"
#include "AdapterSetup.h"
#include "ProfileDocument.h"
#include "SimBench.h"
#include "TempConfig.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kv;

TEST(ReadIniValue, CutsCommentsAndLongValuesAndWritesMissingDefaults) {
    // Each row gives the file before the read, the value returned and the file after it; a null
    // fileAfter means the file must be left byte for byte as it was.
    struct Row {
        const char* file;  // the settings file before the read ("" for none)
        const char* value; // what the read gives
        const char* fileAfter;
    };
    const QByteArray eighty(80, 'x');
    const std::vector<Row> rows = {
        {"", "True", "[System]\nMemory Size=True\n"},
        {"[System]\nMemory Size=\n", "True", "[System]\nMemory Size=True\n"},
        {"[System]\nMemory Size=False ; old comment\n", "False", nullptr},
        {"[SYSTEM]\nmemory size=false\n", "false", nullptr},
        {"[System]\nMemory Size=12 ;34\n", "12", nullptr},
        {"[System]\nMemory Size=12\n", "12", nullptr},
        {"[Other]\nA=1\n", "True", "[Other]\nA=1\n\n[System]\nMemory Size=True\n"},
    };
    // Cases: a missing file or empty value gets the default written; a ';' comment and the space
    // before it are dropped ("12 ;34" reads "12"); section and key match in any case but the
    // stored text comes back as it is; a missing section is added at the end after a blank line.
    for (const Row& row : rows) {
        TempConfig config;
        // An empty row.file means no settings file exists before the read.
        if (*row.file)
            config.write(SettingsFileName, row.file);
        EXPECT_EQ(ReadIniValue(QStringLiteral("System"), QStringLiteral("Memory Size"), QStringLiteral("True"),
                               SettingsFileName),
                  QString::fromLatin1(row.value))
            << row.file;
        EXPECT_EQ(config.read(SettingsFileName), QByteArray(row.fileAfter ? row.fileAfter : row.file)) << row.file;
    }
    TempConfig config;
    // A stored value of 80 characters reads back as its first 60.
    config.write(SettingsFileName, "[System]\nMemory Size=" + QByteArray(80, 'x') + "\n");
    EXPECT_EQ(
        ReadIniValue(QStringLiteral("System"), QStringLiteral("Memory Size"), QStringLiteral("True"), SettingsFileName),
        QString(60, QLatin1Char('x')));
    // An empty default is never written.
    EXPECT_EQ(ReadIniValue(QStringLiteral("Device"), QStringLiteral("Name"), QString(), SettingsFileName), QString());
    // The file written above has no Device section, and the empty default must not add one.
    EXPECT_FALSE(config.read(SettingsFileName).contains("Device"));
}

TEST(ParseBoolean, TrueFalseOrNumbers) {
    const std::vector<std::tuple<const char*, bool, bool>> rows = {
        {"True", true, true},  {"false", true, false}, {"FALSE", true, false},  {"1", true, true},
        {"0", true, false},    {"-2", true, true},     {"Maybe", false, false}, {"", false, false},
        {"nan", false, false}, {"inf", false, false},  {"-inf", false, false},  {"1e3", true, true},
    };
    for (const auto& [text, ok, value] : rows) {
        // Starting from the opposite of the expected flag shows that ParseBoolean sets the flag on
        // both success and failure.
        bool parsed = !ok;
        EXPECT_EQ(ParseBoolean(QString::fromLatin1(text), &parsed), value) << text;
        EXPECT_EQ(parsed, ok) << text;
    }
}

TEST(AdapterSetup, TheSettingsCanTakeTheSimulatedBenchOffTheList) {
    // With no file the bench is listed; "False" removes it; "true" keeps it, so the setting is
    // matched in any case.
    for (const auto& [setting, opens] : {std::pair{"", true}, std::pair{"False", false}, std::pair{"true", true}}) {
        TempConfig config;
        if (*setting)
            config.write(SettingsFileName, QByteArray("[Adapter]\nSimulated Bench=") + setting + "\n");
        AdapterRegistry registry;
        // The adapter setting is read from the settings file, and the bench is given its own file
        // in the same scratch folder.
        RegisterAdapters(registry, SettingsFileName, config.file(sim::BenchFileName));
        AdapterHost host(registry);
        EXPECT_EQ(host.OpenFirstFreeDevice(), opens) << setting;
        EXPECT_EQ(host.description(), opens ? QStringLiteral("Simulated bench: 1 chip") : QStringLiteral("No adapter"));
        EXPECT_TRUE(host.openNotice().isEmpty());
        // The key is written with its default, so a user finds it in the file.
        EXPECT_TRUE(config.read(SettingsFileName).contains("Simulated Bench="));
    }
}

TEST(ReadIniValue, ASettingsFileOverOneMebibyteReadsAsDefaultsAndIsKept) {
    for (const qint64 size : {ProfileDocument::DefaultSizeLimit, ProfileDocument::DefaultSizeLimit + 1}) {
        TempConfig config;
        const QByteArray head = "[System]\nMemory Size=False\n";
        // The filler makes the whole file exactly size bytes: head, ';', size - head.size() - 2
        // filler bytes and '\n'.
        const QByteArray text = head + ';' + QByteArray(size - head.size() - 2, 'x') + '\n';
        config.write(SettingsFileName, text);
        // A file at the limit is read normally; one byte over it reads as if empty, so the stored
        // "False" is not seen.
        const bool readable = size <= ProfileDocument::DefaultSizeLimit;
        EXPECT_EQ(ReadIniValue(QStringLiteral("System"), QStringLiteral("Memory Size"), QStringLiteral("True"),
                               SettingsFileName),
                  readable ? QStringLiteral("False") : QStringLiteral("True"))
            << size;
        // The default is not written over the user's file, nor anywhere beside it.
        EXPECT_EQ(ReadIniValue(QStringLiteral("System"), QStringLiteral("Show Hidden Pages"), QStringLiteral("False"),
                               SettingsFileName),
                  QStringLiteral("False"));
        const QByteArray after = config.read(SettingsFileName);
        // When readable, the new key is appended at the very end, because the ';' filler line is a
        // comment inside the [System] section.
        EXPECT_TRUE(after == (readable ? text + "Show Hidden Pages=False\n" : text)) << size;
        // Writing leaves no temporary or backup file in the folder.
        EXPECT_EQ(QDir(config.path()).entryList(QDir::Files), QStringList{SettingsFileName});
    }
}

namespace {

// Puts an environment variable back as it was when the guard goes.
class EnvRestore {
public:
    // The value is kept together with whether the variable existed at all, so the destructor can
    // tell a variable that was unset from one that was set but empty.
    explicit EnvRestore(const char* name)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {}
    ~EnvRestore() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // Copying is deleted so that each guard restores the variable exactly once.
    EnvRestore(const EnvRestore&) = delete;
    EnvRestore& operator=(const EnvRestore&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Qt cannot name these files, so the test reads, writes, lists and removes them by their bytes.
QByteArray readBytes(const QByteArray& path) {
    // A file that cannot be opened reads as an empty array.
    std::ifstream in(path.constData(), std::ios::binary);
    return in ? QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {})) : QByteArray();
}

void writeBytes(const QByteArray& path, const QByteArray& text) {
    // The file is truncated first, so the written text replaces the whole file.
    std::ofstream(path.constData(), std::ios::binary | std::ios::trunc) << text.toStdString();
}

} // namespace

TEST(ConfigFolder, AFolderNameThatIsNotUtf8IsUsedByItsBytes) {
    struct Row {
        // The environment variable that chooses the config folder in this row.
        const char* variable;
        QByteArray folder; // under the scratch folder
        // The single entry expected directly under the scratch folder: for XDG_CONFIG_HOME the
        // folder itself, for HOME the home folder that holds .config.
        QByteArray value;  // the variable's, under the scratch folder
    };
    const std::vector<Row> rows = {
        {"XDG_CONFIG_HOME", "conf\xff\xfe", "conf\xff\xfe"},
        {"HOME", "home\xff/.config", "home\xff"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.variable);
        QTemporaryDir scratch;
        // encodeName gives the scratch path as the local 8-bit bytes, so it can be joined with the
        // raw non-UTF-8 names.
        const QByteArray root = QFile::encodeName(scratch.path()) + '/';
        const QByteArray folder = root + row.folder;
        // Both guards are made before anything changes, so both variables are put back when the
        // row ends, even if a check fails.
        const EnvRestore keepHome("HOME");
        const EnvRestore keepXdg("XDG_CONFIG_HOME");
        // XDG_CONFIG_HOME is cleared so that the HOME row falls back to HOME/.config.
        qunsetenv("XDG_CONFIG_HOME");
        qputenv(row.variable, root + row.value);

        // A missing folder is made under its own name, and the default written into it.
        EXPECT_EQ(ReadIniValue(QStringLiteral("System"), QStringLiteral("Memory Size"), QStringLiteral("True"),
                               SettingsFileName),
                  QStringLiteral("True"));
        EXPECT_EQ(readBytes(folder + "/DK5510.ini"), QByteArray("[System]\nMemory Size=True\n"));
        writeBytes(folder + "/DK5510.ini", "[System]\nMemory Size=False\n");
        EXPECT_EQ(ReadIniValue(QStringLiteral("System"), QStringLiteral("Memory Size"), QStringLiteral("True"),
                               SettingsFileName),
                  QStringLiteral("False"));
        {
            // ProfilePath puts the bench file in the same config folder, under the same raw bytes.
            kv::sim::SimBench bench(ProfilePath(kv::sim::BenchFileName));
            EXPECT_EQ(bench.loadMessage(), QString());
        }
        EXPECT_TRUE(readBytes(folder + "/DK5510bench.ini").contains("Type=kv5510"));
        // Nothing was made under a look-alike name with the odd bytes replaced.
        const std::filesystem::path made(root.toStdString());
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(made))
            names.push_back(entry.path().filename().string());
        // The directory listing shows the raw byte name as the only entry, so no second folder was
        // made under a converted name.
        EXPECT_EQ(names, std::vector<std::string>{row.value.toStdString()});
        // The oddly named folder is removed by its bytes, before the QTemporaryDir of this row
        // goes out of scope.
        std::filesystem::remove_all(made / row.value.toStdString());
    }
}
