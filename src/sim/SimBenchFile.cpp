/*
 * Loads the simulated bench from an INI-style ProfileDocument kept in m_doc and saves changes back
 * into that same document. load() reads the file, and parse() walks [Bench], [Faults] and each
 * [Device n] section in turn; each device reads its own keys through loadSettings. A file that
 * cannot be parsed is renamed aside and replaced by a default bench, which is written at once.
 * m_written records, per device, the settings the document holds, so save() rewrites through
 * setKey only the keys whose value changed, and setKey keeps each key's trailing comment. When the
 * file could not be opened or set aside, m_writable is false and save() leaves the file alone.
 */
#include "SimBenchFile.h"

#include "Kv5510Device.h"
#include "Kv5520Device.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace kv::sim {

namespace {

// Section and key names shared by the reading side (parse) and the writing side (startDefault,
// save), so both use the same spelling.
const QString BenchSection = QStringLiteral("Bench");
const QString FaultsSection = QStringLiteral("Faults");
const QString DevicesKey = QStringLiteral("Devices");
const QString TypeKey = QStringLiteral("Type");
const QString SeedKey = QStringLiteral("Seed");
const QString CrcErrorKey = QStringLiteral("CRC Error Rate");
const QString NoPresenceKey = QStringLiteral("No Presence Rate");
const QString ProgramFailKey = QStringLiteral("Program Fail Rate");
const QString SilentAfterPresenceKey = QStringLiteral("Silent After Presence Rate");

// Put at the top of a bench file that startDefault creates, ahead of every section, as lines that
// begin with ';'.
const QString Header =
    QStringLiteral("; Simulated bench of the kv5510 tool: the chips on a virtual single-wire bus.\n"
                   "; Edit it while the tool is closed. Devices is the number of [Device n] sections in use;\n"
                   "; each needs Type=kv5510 and a ROM ID, shown CRC byte first and family code last. Left-out\n"
                   "; pages, Status, Profile and ID ROM Locked are those of a blank chip. Rates go from 0 to 1.\n"
                   "; ROM ID=FF FF FF FF FF FF FF FF is a chip whose ID ROM is not programmed yet.\n");

QString deviceSection(int index) {
    // Sections count from 1 while indexes count from 0, so index 0 is [Device 1].
    return QStringLiteral("Device %1").arg(index + 1);
}

// Splits a value from a trailing "; comment", which the file allows after any value. The
// comment part keeps the blanks in front of it so a rewrite can put it back unchanged.
std::pair<QString, QString> splitComment(const QString& raw) {
    // The first ';' starts the comment, so a value can never hold one. For example, "12   ; note"
    // gives {"12", "   ; note"}: the loop walks back from the ';' over the three blanks.
    const auto semicolon = raw.indexOf(QLatin1Char(';'));
    if (semicolon < 0)
        return {raw.trimmed(), QString()};
    auto start = semicolon;
    while (start > 0 && raw[start - 1].isSpace())
        --start;
    return {raw.left(start).trimmed(), raw.mid(start)};
}

QString keyError(const QString& section, const QString& key, const QString& why) {
    return QStringLiteral("[%1] key \"%2\": %3").arg(section, key, why);
}

// A key's value without its trailing comment, or nothing when the key is not there.
std::optional<QString> valueOf(const ProfileDocument& doc, const QString& section, const QString& key) {
    const auto raw = doc.value(section, key);
    return raw ? std::optional(splitComment(*raw).first) : std::nullopt;
}

// How many [Device n] sections are in use.
std::optional<int> readDeviceCount(const ProfileDocument& doc, QString* error) {
    // A missing [Bench] section or Devices key fails the whole load, unlike [Faults], where every
    // key may be left out.
    if (!doc.hasSection(BenchSection)) {
        *error = QStringLiteral("no [%1] section").arg(BenchSection);
        return std::nullopt;
    }
    const auto devicesText = valueOf(doc, BenchSection, DevicesKey);
    if (!devicesText) {
        *error = QStringLiteral("[%1] has no key \"%2\"").arg(BenchSection, DevicesKey);
        return std::nullopt;
    }
    bool ok = false;
    const int deviceCount = devicesText->toInt(&ok);
    // Text that is not an integer, or a negative one, is rejected. Devices=0 passes and gives a
    // bench with no devices.
    if (!ok || deviceCount < 0) {
        *error =
            keyError(BenchSection, DevicesKey, QStringLiteral("\"%1\" is not a number of devices").arg(*devicesText));
        return std::nullopt;
    }
    return deviceCount;
}

// The [Faults] section; a key left out keeps its value in faults.
bool readFaults(const ProfileDocument& doc, FaultRates& faults, QString* error) {
    bool ok = false;
    // An absent [Faults] section simply finds no keys, so seed and rates keep the FaultRates
    // defaults.
    if (const auto seed = valueOf(doc, FaultsSection, SeedKey)) {
        faults.seed = seed->toUInt(&ok);
        if (!ok) {
            *error = keyError(FaultsSection, SeedKey, QStringLiteral("\"%1\" is not a whole number").arg(*seed));
            return false;
        }
    }
    // Each key is paired with the field it fills, so one loop reads and checks all four rates the
    // same way.
    const std::pair<QString, double*> rates[] = {{CrcErrorKey, &faults.crcError},
                                                 {NoPresenceKey, &faults.noPresence},
                                                 {ProgramFailKey, &faults.programFail},
                                                 {SilentAfterPresenceKey, &faults.silentAfterPresence}};
    for (const auto& [key, rate] : rates) {
        const auto text = valueOf(doc, FaultsSection, key);
        if (!text)
            continue;
        *rate = text->toDouble(&ok);
        // isfinite rejects infinities and NaN that the range test alone would not. The bounds are
        // inclusive: "1" passes and "1.5" fails. A failure fails parse(), so the partly filled
        // faults are dropped.
        if (!ok || !std::isfinite(*rate) || *rate < 0 || *rate > 1) {
            *error = keyError(FaultsSection, key, QStringLiteral("\"%1\" is not a rate from 0 to 1").arg(*text));
            return false;
        }
    }
    return true;
}

// The keys each device type knows, by type name.
using KnownKeys = QHash<QString, QStringList>;

// The device of section [Device index + 1].
std::unique_ptr<SimDevice> readDevice(const ProfileDocument& doc, int index, KnownKeys& knownKeys, QString* error) {
    const QString section = deviceSection(index);
    if (!doc.hasSection(section)) {
        *error = QStringLiteral("%1: no [%1] section").arg(section);
        return nullptr;
    }
    // A missing Type becomes empty text. createDevice does not know it, so it is reported as an
    // unknown type.
    const QString type = valueOf(doc, section, TypeKey).value_or(QString());
    auto device = SimBenchFile::createDevice(type);
    if (!device) {
        *error = QStringLiteral("%1, key \"%2\": unknown device type \"%3\"").arg(section, TypeKey, type);
        return nullptr;
    }
    // A misspelt key would otherwise leave its part of the chip blank without a word. The
    // keys a type knows are taken once per type.
    auto known = knownKeys.find(device->typeName());
    if (known == knownKeys.end()) {
        QStringList names = {TypeKey};
        for (const SimSetting& setting : device->settings())
            names << setting.key;
        // Type is added by hand because settings() leaves it out.
        known = knownKeys.insert(device->typeName(), names);
    }
    for (const QString& key : doc.keys(section)) {
        // Key names are compared without regard to case.
        if (!known->contains(key, Qt::CaseInsensitive)) {
            *error = QStringLiteral("%1, key \"%2\": not a key of a %3").arg(section, key, device->typeName());
            return nullptr;
        }
    }
    // The lookup strips trailing comments, so a device sees only values. It refers to doc and
    // section, so it is used only during this call.
    const QString deviceError = device->loadSettings([&](const QString& key) { return valueOf(doc, section, key); });
    if (!deviceError.isEmpty()) {
        *error = QStringLiteral("%1, %2").arg(section, deviceError);
        return nullptr;
    }
    return device;
}

} // namespace

SimBenchFile::SimBenchFile(const QString& path) : m_path(path) {}

std::unique_ptr<SimDevice> SimBenchFile::createDevice(const QString& type) {
    // Type names match without regard to case; any other name gives nullptr, which readDevice
    // reports.
    if (type.compare(QStringLiteral("kv5510"), Qt::CaseInsensitive) == 0)
        return std::make_unique<Kv5510Device>();
    if (type.compare(QStringLiteral("kv5520"), Qt::CaseInsensitive) == 0)
        return std::make_unique<Kv5520Device>();
    return nullptr;
}

// Faults keep the FaultRates defaults: seed 1 and every rate 0.
SimBenchFile::Contents SimBenchFile::defaultBench() {
    Contents contents;
    contents.devices.push_back(std::make_unique<Kv5510Device>());
    return contents;
}

SimBenchFile::Contents SimBenchFile::load(QString* message) {
    // Cleared first, so an empty message after return means there is nothing to tell the user.
    message->clear();
    const QString shown = QDir::toNativeSeparators(m_path);
    if (!QFileInfo::exists(m_path))
        return startDefault(message);
    ProfileDocument::LoadError loadError = ProfileDocument::LoadError::None;
    QString error;
    if (!m_doc.load(m_path, SizeLimit, &loadError)) {
        if (loadError != ProfileDocument::LoadError::TooLarge) {
            // The file is left as it is and every later save() refuses to run, so a file that
            // could not be opened is never overwritten.
            m_writable = false;
            *message = QStringLiteral("The simulated bench file %1 could not be opened. A default bench was started; "
                                      "its changes will not be kept.")
                           .arg(shown);
            return defaultBench();
        }
        // Far beyond any bench the tool writes: damaged, like any other file it cannot take.
        error = QStringLiteral("it is larger than %1 MiB").arg(SizeLimit >> 20);
    } else if (auto contents = parse(&error)) {
        for (const auto& device : contents->devices)
            m_written.push_back(device->settings());
        return std::move(*contents);
    }
    // This is reached only for a file that is too large or one that failed to parse; both are
    // renamed before the default bench is written in its place.
    const QString keptAs = setAside();
    if (keptAs.isEmpty()) {
        // Writing the default bench now would destroy the only copy of the user's file.
        m_writable = false;
        *message = QStringLiteral("The simulated bench file %1 could not be read (%2). It could not be renamed "
                                  "either, so a default bench was started whose changes will not be kept.")
                       .arg(shown, error);
        return defaultBench();
    }
    QString created;
    auto contents = startDefault(&created);
    *message = QStringLiteral("The simulated bench file %1 could not be read (%2). It was kept as %3 and a default "
                              "bench was started.")
                   .arg(shown, error, QDir::toNativeSeparators(keptAs));
    if (!created.isEmpty())
        *message += QLatin1Char(' ') + created;
    return contents;
}

SimBenchFile::Contents SimBenchFile::startDefault(QString* message) {
    m_doc = ProfileDocument::fromText(Header);
    // With m_written empty, save() writes the Type and every setting of each device.
    m_written.clear();
    m_writable = true;
    auto contents = defaultBench();
    const FaultRates off;
    // Fault values go in as numbers, so rate 0 is written as "0".
    m_doc.setValue(BenchSection, DevicesKey, QString::number(contents.devices.size()));
    m_doc.setValue(FaultsSection, SeedKey, QString::number(off.seed));
    m_doc.setValue(FaultsSection, CrcErrorKey, QString::number(off.crcError));
    m_doc.setValue(FaultsSection, NoPresenceKey, QString::number(off.noPresence));
    m_doc.setValue(FaultsSection, ProgramFailKey, QString::number(off.programFail));
    m_doc.setValue(FaultsSection, SilentAfterPresenceKey, QString::number(off.silentAfterPresence));
    if (!save(contents.devices))
        *message = notSavedMessage(m_saveError);
    return contents;
}

QString SimBenchFile::setAside() {
    QString target = m_path + QStringLiteral(".damaged");
    // Takes the first free name: when <path>.damaged exists it tries .damaged-2, then .damaged-3,
    // and so on.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = m_path + QStringLiteral(".damaged-%1").arg(n);
    // An empty result tells load() that the rename failed.
    return QFile::rename(m_path, target) ? target : QString();
}

std::optional<SimBenchFile::Contents> SimBenchFile::parse(QString* error) const {
    // Order matters: the count, then the faults, then the devices from 0 to count-1. The first
    // error stops parsing and leaves its text in *error. Sections past the count are never read.
    const std::optional<int> deviceCount = readDeviceCount(m_doc, error);
    if (!deviceCount)
        return std::nullopt;
    Contents contents;
    if (!readFaults(m_doc, contents.faults, error))
        return std::nullopt;
    KnownKeys knownKeys;
    for (int i = 0; i < *deviceCount; ++i) {
        auto device = readDevice(m_doc, i, knownKeys, error);
        if (!device)
            return std::nullopt;
        contents.devices.push_back(std::move(device));
    }
    return contents;
}

void SimBenchFile::setKey(const QString& section, const QString& key, const QString& value) {
    // Keeps the old trailing comment: "3 ; three chips" becomes "4 ; three chips". An absent key
    // gets no comment.
    const QString comment = splitComment(m_doc.value(section, key).value_or(QString())).second;
    m_doc.setValue(section, key, value + comment);
}

bool SimBenchFile::save(const std::vector<std::unique_ptr<SimDevice>>& devices) {
    if (!m_writable)
        return false;
    if (devices.size() != m_written.size())
        setKey(BenchSection, DevicesKey, QString::number(devices.size()));
    // Added devices get empty entries, so their Type and every key are written. Removed devices
    // keep their sections in the document, but those lie beyond Devices and parse does not read
    // them.
    m_written.resize(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const QString section = deviceSection(int(i));
        auto& written = m_written[i];
        if (written.empty())
            setKey(section, TypeKey, devices[i]->typeName());
        const auto now = devices[i]->settings();
        for (std::size_t k = 0; k < now.size(); ++k) {
            // Settings are compared by position, so a device's settings() must list the same keys
            // in the same order on every call.
            if (k < written.size() && written[k].value == now[k].value)
                continue;
            setKey(section, now[k].key, now[k].value);
        }
        written = now;
    }
    // A failed save keeps the new values in the document, so the next save writes them too.
    if (!m_doc.save(m_path, &m_saveError))
        return false;
    // Cleared only on success, so saveError() keeps the reason until a save works.
    m_saveError.clear();
    return true;
}

QString SimBenchFile::saveError() const {
    // This comes first, because m_saveError is never set once saving has been refused.
    if (!m_writable)
        return QStringLiteral("the bench file could not be read, so it is not replaced");
    return m_saveError;
}

QString SimBenchFile::notSavedMessage(const QString& reason) {
    return QStringLiteral("The simulated bench could not be saved: %1. Changes to the chips last only until the "
                          "program ends.")
        .arg(reason);
}

} // namespace kv::sim
