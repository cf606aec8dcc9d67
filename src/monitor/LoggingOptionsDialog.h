#pragma once

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace kv {

struct MonitorState;

// "Logging Options": the registers to log and the interval. OK stores the choice in the shared
// state and in the settings file's "Logging" section; Cancel changes nothing.
class LoggingOptionsDialog final : public QDialog {
    Q_OBJECT

public:
    // settingsFile as the main window names it (a name without a folder is the configuration
    // folder).
    LoggingOptionsDialog(MonitorState& state, const QString& settingsFile, QWidget* parent = nullptr);
    ~LoggingOptionsDialog() override;

    // Places the dialog at its fixed spot and shows it modally.
    void ShowForm();

    void onOkClicked();
    void onCancelClicked();

private:
    void loadChoices();

    MonitorState& m_state;
    QString m_settingsFile;
    std::array<QCheckBox*, 8> m_registerBoxes{};
    QComboBox* m_intervalChoice = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace kv
