/*
 * Points XDG_CONFIG_HOME at a fresh temporary folder while the object lives; on destruction it
 * restores the earlier value, or unsets the variable when it had none.
 */
#include "TempConfig.h"

#include "TestFiles.h"

TempConfig::TempConfig() {
    m_hadValue = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldValue = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
}

TempConfig::~TempConfig() {
    if (m_hadValue)
        qputenv("XDG_CONFIG_HOME", m_oldValue);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

void TempConfig::write(const QString& name, const QByteArray& text) const {
    writeFile(file(name), text);
}

QByteArray TempConfig::read(const QString& name) const {
    return readFile(file(name));
}
