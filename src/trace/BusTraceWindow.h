#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace kv {

class BusStepRecorder;
class BusTraceModel;
class Prompt;

// The bus trace window (frmBusTrace): every bus step the recorder keeps, grouped under the
// operation that took it, live. A timer looks at the recorder while the window shows and takes in
// what is new (nothing when its count has not moved), so a running operation is never slowed by
// one repaint per step; the view follows the newest step while it is scrolled to the bottom.
// "Pause" holds the view still (the recording goes on), "Clear" empties the recorder, the
// operation box shows one operation's steps, "Save..." writes the steps shown as text or CSV (by
// the name's extension), "Save Waveform..." the same steps as a VCD waveform.
class BusTraceWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int RefreshMilliseconds = 150;

    BusTraceWindow(BusStepRecorder& recorder, Prompt& prompt, QWidget* parent = nullptr);
    ~BusTraceWindow() override;

    // What the timer does (while the window shows and is not paused): takes in the new steps when
    // the recorder has any.
    void refresh();

    BusTraceModel& model() { return *m_model; }
    QTableView* view() const { return m_view; }
    bool paused() const { return m_paused; }
    bool refreshing() const;
    // Whether the view is scrolled to its newest step.
    bool atNewest() const;
    // The tooltip a cell shows: its full text where the column cuts it, the operation's name on
    // the rows after its first; empty where the cell shows all there is.
    QString tipAt(const QModelIndex& index) const;

    void onPauseClicked();
    void onClearClicked();
    void onSaveClicked();
    void onSaveWaveformClicked();
    struct SaveDialog {
        QString title;
        QString filter;
        QString suffix;
    };
    // Asks for a name and writes the bytes made for it whole; a failure is told, naming what.
    void saveFile(const SaveDialog& dialog, const QString& what,
                  const std::function<QByteArray(const QString& path)>& bytes);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateOperations();
    void operationChosen(int index);
    void updateCount();
    // Widens the time, step and operation columns to the rows from first on (a column the user
    // sized is left as it is); from scratch, every column goes back to its least width first.
    void fitColumns(int first, bool fromScratch = false);
    void fitNewRows(std::uint64_t seenBefore);
    int columnLeast(int column) const;
    int columnMost(int column) const;

    BusStepRecorder& m_recorder;
    Prompt& m_prompt;
    BusTraceModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QLabel* m_count = nullptr;
    QComboBox* m_operations = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_saveWaveform = nullptr;
    QTimer* m_timer = nullptr;
    bool m_paused = false;
    bool m_fitting = false;
    std::vector<bool> m_userSized;
    // The operations the box lists, by id, as last listed.
    std::vector<std::uint64_t> m_listed;
    QStringList m_listedTexts;
};

} // namespace kv
