#include "SettingsFile.h"
#include "AdapterHost.h"
#include "AdapterSetup.h"
#include "TempConfig.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(ReadIniValue, CutsCommentsAndLongValuesAndWritesMissingDefaults) {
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
    for (const Row& row : rows) {
        TempConfig config;
        if (*row.file)
            config.write(SettingsFileName, row.file);
        EXPECT_EQ(ReadIniValue(QStringLiteral("System"), QStringLiteral("Memory Size"), QStringLiteral("True"),
                               SettingsFileName),
                  QString::fromLatin1(row.value))
            << row.file;
        EXPECT_EQ(config.read(SettingsFileName), QByteArray(row.fileAfter ? row.fileAfter : row.file)) << row.file;
    }
    TempConfig config;
    config.write(SettingsFileName, "[System]\nMemory Size=" + QByteArray(80, 'x') + "\n");
    EXPECT_EQ(
        ReadIniValue(QStringLiteral("System"), QStringLiteral("Memory Size"), QStringLiteral("True"), SettingsFileName),
        QString(60, QLatin1Char('x')));
    // An empty default is never written.
    EXPECT_EQ(ReadIniValue(QStringLiteral("Device"), QStringLiteral("Name"), QString(), SettingsFileName), QString());
    EXPECT_FALSE(config.read(SettingsFileName).contains("Device"));
}

TEST(ParseBoolean, TrueFalseOrNumbers) {
    const std::vector<std::tuple<const char*, bool, bool>> rows = {
        {"True", true, true},  {"false", true, false}, {"FALSE", true, false},  {"1", true, true},
        {"0", true, false},    {"-2", true, true},     {"Maybe", false, false}, {"", false, false},
        {"nan", false, false}, {"inf", false, false},  {"-inf", false, false},  {"1e3", true, true},
    };
    for (const auto& [text, ok, value] : rows) {
        bool parsed = !ok;
        EXPECT_EQ(ParseBoolean(QString::fromLatin1(text), &parsed), value) << text;
        EXPECT_EQ(parsed, ok) << text;
    }
}

TEST(AdapterSetup, TheSettingsCanTakeTheSimulatedBenchOffTheList) {
    for (const auto& [setting, opens] : {std::pair{"", true}, std::pair{"False", false}, std::pair{"true", true}}) {
        TempConfig config;
        if (*setting)
            config.write(SettingsFileName, QByteArray("[Adapter]\nSimulated Bench=") + setting + "\n");
        AdapterRegistry registry;
        QString message;
        RegisterAdapters(registry, SettingsFileName, config.file(BenchFileName), &message);
        AdapterHost host(registry);
        EXPECT_EQ(host.OpenFirstFreeDevice(), opens) << setting;
        EXPECT_EQ(host.AdapterDescription(),
                  opens ? QStringLiteral("Simulated bench: 1 chip") : QStringLiteral("No adapter"));
        EXPECT_TRUE(message.isEmpty());
        // The key is written with its default, so a user finds it in the file.
        EXPECT_TRUE(config.read(SettingsFileName).contains("Simulated Bench="));
    }
}
