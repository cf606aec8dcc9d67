/*
 * Builds the "Logging Options" dialog at fixed twip positions, fills its controls from the shared
 * MonitorState, and on OK writes the choice back both to that state and to the settings file.
 * loadChoices runs once, from the constructor, so the controls show the state as it stood when the
 * dialog was made. onOkClicked is the only place that changes the state; Cancel and closing the
 * window only end the modal loop.
 */
#include "LoggingOptionsDialog.h"

#include "DataLog.h"
#include "MonitorState.h"
#include "ProfileDocument.h"
#include "SettingsFile.h"
#include "Twips.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace kv {

namespace {

// The only intervals offered, in seconds; a stored interval that is not among them leaves the box
// with nothing chosen.
const QStringList Intervals = {QStringLiteral("5"),  QStringLiteral("10"), QStringLiteral("15"),
                               QStringLiteral("20"), QStringLiteral("30"), QStringLiteral("60")};
// The settings file section that onOkClicked writes every value into.
const QString Section = QStringLiteral("Logging");

} // namespace

LoggingOptionsDialog::LoggingOptionsDialog(MonitorState& state, const QString& settingsFile, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_state(state), m_settingsFile(settingsFile) {
    setObjectName(QStringLiteral("frmLogOptions"));
    setWindowTitle(QStringLiteral("Logging Options"));
    setFixedSize(TwipsSize(3900, 3300));

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("shpRegisters"));
    frame->setGeometry(TwipsRect(120, 300, 3660, 1500));
    frame->setStyleSheet(QStringLiteral("QFrame#shpRegisters { border: 1px solid red; border-radius: 8px; }"));
    // The caption belongs to the dialog, not the frame, and sits just above the frame's top edge,
    // which starts at 300 twips.
    auto* caption = new QLabel(QStringLiteral("Registers to Log"), this);
    caption->setObjectName(QStringLiteral("lblRegisters"));
    caption->setGeometry(TwipsRect(240, 60, 2400, 240));
    // The boxes go in two columns of four, in RegisterName order, with positions measured inside
    // the frame; for example i = 5 sits at x 1920 and y 120 + 1 × 330 = 450 twips.
    for (int i = 0; i < DataLog::RegisterChoices; ++i) {
        auto* box = new QCheckBox(DataLog::RegisterName(i), frame);
        box->setObjectName(QStringLiteral("chkLog(%1)").arg(i));
        box->setGeometry(TwipsRect(i < 4 ? 240 : 1920, 120 + (i % 4) * 330, 1500, 300));
        m_registerBoxes[i] = box;
    }
    auto* intervalCaption = new QLabel(QStringLiteral("Logging Interval (sec)"), this);
    intervalCaption->setObjectName(QStringLiteral("lblInterval"));
    intervalCaption->setGeometry(TwipsRect(240, 1980, 2400, 240));
    m_intervalChoice = new QComboBox(this);
    m_intervalChoice->setObjectName(QStringLiteral("cboLog"));
    m_intervalChoice->setEditable(false);
    m_intervalChoice->setGeometry(TwipsRect(240, 2250, 1200, 330));
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("cmdOK"));
    m_okButton->setGeometry(TwipsRect(1680, 2760, 1000, 380));
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    m_cancelButton->setGeometry(TwipsRect(2780, 2760, 1000, 380));
    connect(m_okButton, &QPushButton::clicked, this, &LoggingOptionsDialog::onOkClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &LoggingOptionsDialog::onCancelClicked);
    loadChoices();
}

LoggingOptionsDialog::~LoggingOptionsDialog() = default;

void LoggingOptionsDialog::loadChoices() {
    m_intervalChoice->clear();
    m_intervalChoice->addItems(Intervals);
    int index = -1;
    // Intervals are compared as numbers, so a stored 15.0 picks "15". With no stored interval, or
    // one not in the list, index stays -1 and the box shows no choice.
    if (m_state.LogInterval)
        for (int i = 0; i < Intervals.size(); ++i)
            if (Intervals[i].toDouble() == *m_state.LogInterval)
                index = i;
    m_intervalChoice->setCurrentIndex(index);
    // A box is checked when its name occurs anywhere in the tab-separated LoggedRegisters text.
    for (int i = 0; i < DataLog::RegisterChoices; ++i)
        m_registerBoxes[i]->setChecked(m_state.LoggedRegisters.contains(DataLog::RegisterName(i)));
}

// exec blocks until OK, Cancel or the close button ends it; closing the window rejects, just as
// Cancel does.
void LoggingOptionsDialog::ShowForm() {
    PlaceOver(this, parentWidget());
    exec();
}

void LoggingOptionsDialog::onOkClicked() {
    // The list is rebuilt from scratch in RegisterName order, so registers that are no longer
    // checked drop out.
    m_state.LoggedRegisters.clear();
    QList<std::pair<QString, QString>> values;
    for (int i = 0; i < DataLog::RegisterChoices; ++i) {
        const QString& name = DataLog::RegisterName(i);
        const bool chosen = m_registerBoxes[i]->isChecked();
        if (chosen)
            m_state.LoggedRegisters += DataLog::Pad(name, 8) + QLatin1Char('\t');
        // Every register is written to the file, checked or not, as "True" or "False" under its
        // own name.
        values.append({name, chosen ? QStringLiteral("True") : QStringLiteral("False")});
    }
    // When the box has no choice its text is empty: the state then gets 0 and the file an empty
    // "Log Rate".
    const QString rate = m_intervalChoice->currentText();
    m_state.LogInterval = rate.isEmpty() ? 0.0 : rate.toDouble();
    values.append({QStringLiteral("Log Rate"), rate});
    // Saved in one go, so the file never holds half of a choice.
    WriteIniValues(Section, values, m_settingsFile);
    accept();
}

void LoggingOptionsDialog::onCancelClicked() {
    reject();
}

} // namespace kv
