#pragma once

#include <QObject>

class QAction;
class QMenu;
class QMenuBar;

namespace kv {

// What a page does to the file menu: its EPROM and EEPROM file items shown, hidden or left as
// they are; its flash and RAM file items enabled or not.
enum class Show : char { Yes, No, Keep };
struct PageMenus {
    Show epromItems;
    Show eepromItems;
    bool flashItems;
    bool ramItems;
};

// The window's menus: "&File", "&View", "&Memory Size" (hidden), "&Help" and "&Engineering" (shown
// only with the hidden pages). It makes the items and sets what shows; the window connects them.
class MainMenus final : public QObject {
    Q_OBJECT
public:
    explicit MainMenus(QMenuBar* bar);

    struct FileItems {
        QAction* openOtp;
        QAction* saveOtp;
        QAction* openEeprom;
        QAction* saveEeprom;
        QAction* openData;
        QAction* saveData;
        QAction* openFlash;
        QAction* saveFlash;
        QAction* openRam;
        QAction* saveRam;
        QAction* log;
        QAction* openLogPlot;
        QAction* exit;
    };
    const FileItems& file() const { return m_file; }
    // View, "Bus Trace" (Ctrl+T).
    QAction* busTrace() const { return m_busTrace; }
    QAction* helpTopics() const { return m_helpTopics; }
    QAction* helpAbout() const { return m_helpAbout; }
    QAction* sha1Calculator() const { return m_sha1Calc; }
    QMenu* engineering() const { return m_engineeringMenu; }

    // The memory-size items mirror the setting: the current size checked and disabled.
    void showMemorySize(bool fourPages);
    // The start-up state: no page's file items show yet.
    void hidePageFileItems();
    void applyPage(const PageMenus& menus);
    // A page without a label (the RAM image) whose file items are the RAM ones.
    void enableRamItemsOnly();
    // The hidden pages shown: the Engineering menu, the flash and RAM file items and the data
    // log's items (start and close, open a plot).
    void showHiddenPageItems();
    QAction* addEngineeringItem(const char* name, const QString& caption);

Q_SIGNALS:
    // The File, View or Help menu is about to open.
    void menuOpening();

private:
    FileItems m_file{};
    QMenu* m_fileMenu = nullptr;
    QMenu* m_engineeringMenu = nullptr;
    QAction* m_spacer1 = nullptr;
    QAction* m_spacer3 = nullptr;
    QAction* m_twoPage = nullptr;
    QAction* m_fourPage = nullptr;
    QAction* m_busTrace = nullptr;
    QAction* m_helpTopics = nullptr;
    QAction* m_helpAbout = nullptr;
    QAction* m_sha1Calc = nullptr;
};

} // namespace kv
