#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh configuration folder for one test: XDG_CONFIG_HOME points at it while it lives.
class TempConfig {
public:
    TempConfig();
    ~TempConfig();
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // Writes a file in the folder with the given text; the test fails when it cannot.
    void write(const QString& name, const QByteArray& text) const;
    QByteArray read(const QString& name) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldValue;
    bool m_hadValue = false;
};
