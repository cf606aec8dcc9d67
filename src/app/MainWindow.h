#pragma once

#include "WindowSettings.h"

#include <QMainWindow>

#include <QMargins>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QTimer;

namespace kv {

class AdapterHost;
class ElidedLabel;
class Communication;
class MainMenus;
class PageSet;
class Prompt;
class AboutWindow;
class HelpWindow;

// The main window: its menus, the page column at its left, the page area and the status bar, a
// fixed size, and how the program ends when it closes. The pages and what joins them are the
// PageSet's.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int WidthTwips = 12000;
    static constexpr int HeightTwips = 9000;

    MainWindow(AdapterHost& adapters, Communication& comm, Prompt& prompt, AboutWindow& about,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The Load event, in its fixed order. False when it failed: the error has been shown and the
    // program is to end.
    bool Load();
    // The settings as read at load.
    const WindowSettings& settings() const { return m_settings; }

    // Shows page index as a click on its label does.
    void txtPageClick(int index);

    // The first status-bar panel shows what the adapter says of itself now.
    void updateAdapterPanel();
    // Ends the program as closing the window does: at once inside an operation, else through the
    // event loop; an active programming pulse is switched off first.
    void EndProgram();
    // How the program ends at once when the window is closed in the middle of an operation; the
    // tests replace it.
    void setExitNow(std::function<void()> exitNow) { m_exitNow = std::move(exitNow); }

    // The folder Help, Topics finds the guide from, as HelpFilePath takes it: the program's own
    // unless told otherwise.
    void setHelpFolder(const QString& folder) { m_helpFolder = folder; }

    PageSet& pages() { return *m_pages; }
    MainMenus& menus() { return *m_menus; }
    QTimer* timer1() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildStatusBar();
    void loadSteps();
    void applyFixedSize();
    void scrollClient(bool scrolls, QSize inner);
    void followScreen();
    void fitScreen();
    void refitFrame();
    void updateClock();
    // The message panel: a step of the running operation, or for a few seconds how one ended.
    void showOperationStatus(const QString& text, bool result);
    void helpTopics();
    void helpAbout();

    AdapterHost& m_adapters;
    Prompt& m_prompt;
    AboutWindow& m_about;
    std::function<void()> m_exitNow;
    WindowSettings m_settings;

    QWidget* m_client = nullptr;
    // Around the client only while the screen is too small for the window.
    QScrollArea* m_scroll = nullptr;
    bool m_screenWatched = false;
    QMetaObject::Connection m_screenArea;
    HelpWindow* m_help = nullptr;
    QString m_helpFolder;
    MainMenus* m_menus = nullptr;
    std::unique_ptr<PageSet> m_pages;
    QSize m_fixedClientSize;
    // The window manager's frame the window was last fitted for.
    std::optional<QMargins> m_fitFrame;
    bool m_centreOnFrame = false;
    QTimer* m_clockTimer = nullptr;
    ElidedLabel* m_messagePanel = nullptr;
    QTimer* m_messageTimer = nullptr;
    ElidedLabel* m_adapterPanel = nullptr;
    ElidedLabel* m_datePanel = nullptr;
    ElidedLabel* m_timePanel = nullptr;
};

} // namespace kv
