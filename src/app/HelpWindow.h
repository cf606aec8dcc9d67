#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kv {

// The user guide in a window of the program's own: its text, read only, and a find bar (Ctrl+F;
// Return or F3 the next match, Shift+F3 the one before; Escape closes the bar, then the window).
// One window, shown again by every Help, Topics.
class HelpWindow final : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent);

    // Reads the guide at path into the window; false when it cannot be read, the window as it was.
    bool load(const QString& path);
    // Shows the window in front, restored if it was minimized.
    void present();

    void showFindBar();
    void hideFindBar();
    // Selects the next (or previous) match of the find box's text, going round at either end;
    // false, and "Not found" in the bar, when there is none.
    bool findNext(bool backward = false);

private:
    void findAsTyped();
    void escape();
    bool findFrom(int position, bool backward);
    void setFindStatus(const QString& status, bool failed = false);

    QPlainTextEdit* m_text = nullptr;
    QWidget* m_findBar = nullptr;
    QLineEdit* m_find = nullptr;
    QLabel* m_findStatus = nullptr;
    QString m_path;
    bool m_placed = false;
};

} // namespace kv
