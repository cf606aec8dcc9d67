#pragma once

#include "Version.h"

#include <QDateTime>
#include <QDialog>

class QLabel;

namespace kv {

// The program's version data, shown by the About window.
struct VersionInfo {
    QString fileDescription = QStringLiteral("kv5510 Evaluation Software");
    QString productName = QStringLiteral("kv5510");
    int major = VersionMajor;
    int minor = VersionMinor;
    int revision = VersionPatch;
    QString comments = QStringLiteral("Evaluation tool for the kv5510 1 kbit one-time-programmable EPROM on a "
                                      "single-wire bus.");
    QString copyright = QStringLiteral("Copyright \u00A9 2026 the kv5510 tool developers");
};

// The About window: the splash at start-up and the "&About" box later. It stays loaded and
// hidden after start-up, so it keeps the texts it was given then.
class AboutWindow final : public QDialog {
    Q_OBJECT
public:
    // programFile is the running program's own file, whose date shows as "Last Updated".
    explicit AboutWindow(const VersionInfo& version, const QString& programFile, QWidget* parent = nullptr);

    // The Load event: fills the texts and centres the window; runs once, on the first show.
    void Load();
    // "&About": shows the window modally until it is closed.
    void ShowModal();

    // "Last Updated " and the date as mm/dd/yyyy; the zero date 12/30/1899 when it is unknown.
    static QString LastUpdatedText(const QDate& date);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AboutOKClick();

    VersionInfo m_version;
    QString m_programFile;
    bool m_loaded = false;
    QLabel* m_image1 = nullptr;
    QLabel* m_image2 = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_revision = nullptr;
    QLabel* m_updateDate = nullptr;
    QLabel* m_copyright = nullptr;
    QLabel* m_comments = nullptr;
    QLabel* m_badPath = nullptr;
    QLabel* m_aboutOk = nullptr;
};

// Puts a window in the middle of the available area of its screen.
void CenterForm(QWidget* window);

// The application's icon: a small chip drawn on the fly.
QIcon AppIcon();

} // namespace kv
