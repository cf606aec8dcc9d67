#pragma once

#include "ProfileDocument.h"
#include "SimDevice.h"
#include "SimFaults.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kv::sim {

// The bench file: an INI file with a [Bench] section (Devices=n), an optional [Faults] section
// and one [Device i] section per device, i from 1 to n. A save sets only the keys whose value
// changed, so every other line, comments included, stays as the user wrote it.
class SimBenchFile {
public:
    struct Contents {
        std::vector<std::unique_ptr<SimDevice>> devices;
        FaultRates faults;
    };

    // The largest bench file load() reads: about 100,000 chips.
    static constexpr qint64 SizeLimit = qint64(64) << 20;

    explicit SimBenchFile(const QString& path);

    // Reads the bench. A missing file gets the default bench, written at once; a damaged one is
    // set aside as <path>.damaged (-2, -3, ... when taken) and replaced by the default bench, and
    // so is one larger than SizeLimit.
    // *message tells the user what went wrong, or is empty.
    Contents load(QString* message);

    // Writes what changed in the devices since the load or the last save; the file holds either
    // its old contents or all of the new ones. False when the file could not be written, or was
    // never to be written because it could not be read or set aside; saveError() says why.
    bool save(const std::vector<std::unique_ptr<SimDevice>>& devices);
    // Why the file does not hold the devices as they are: the reason the last save failed, or why
    // the file is not to be written at all. Empty while the file keeps up.
    QString saveError() const;

    // What the user is told when the bench cannot be saved.
    static QString notSavedMessage(const QString& reason);

    const QString& path() const { return m_path; }

    // One blank kv5510.
    static Contents defaultBench();
    // A device of the type named in the file's Type key, or nothing for an unknown type.
    static std::unique_ptr<SimDevice> createDevice(const QString& type);

private:
    std::optional<Contents> parse(QString* error) const;
    Contents startDefault(QString* message);
    QString setAside();
    void setKey(const QString& section, const QString& key, const QString& value);

    QString m_path;
    ProfileDocument m_doc;
    // Per device, its keys as the document holds them; a device beyond the end is not in it yet.
    std::vector<std::vector<SimSetting>> m_written;
    bool m_writable = true;
    QString m_saveError;
};

} // namespace kv::sim
