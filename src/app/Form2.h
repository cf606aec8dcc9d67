#pragma once

#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace kv {

class BusAdapter;
class Communication;
class Prompt;
class PageLabel;
class Shape;
class frmAbout;
class picAuthentication;
class picRomCommand;
class pic2022;
class picProgram;
class EpromFileCommands;
class picFlash;
class picRam;
class ImageFileCommands;
class picRegisters;
class DataLogCommands;

// Raised inside the Load event; shown as "Error #: <number>  <description>" and start-up ends.
struct LoadError {
    int number = 0;
    QString description;
};

// The main window: menus, the page column at its left, the page panels and the status bar. It
// composes the pages and holds none of their logic.
class Form2 final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int WidthTwips = 12000;
    static constexpr int HeightTwips = 9000;
    static constexpr int PanelLeft = 1670;

    Form2(BusAdapter& adapter, Communication& comm, Prompt& prompt, frmAbout& about, QWidget* parent = nullptr);
    ~Form2() override;

    // The Load event, in its fixed order. False when it failed: the error has been shown and the
    // program is to end.
    bool Load();

    // Shared start values and settings read at load.
    bool FourPageMemory = true;
    QString SettingsFile;

    // Shows page index as a click on its label does.
    void txtPageClick(int index);
    void ResetPageLabelColors();

    // The "&Engineering" menu, shown after "&Help" only with the hidden pages opt-in; pages that
    // have no page label add their items to it.
    QMenu* engineeringMenu() const { return m_engineeringMenu; }
    // Shows a panel in the page area as a page without a label: every other panel hidden and no
    // page label selected.
    void showPanelAsPage(QWidget* panel);

    // When the bench file had to be replaced, the reason to show after the adapter opened.
    void setBenchMessage(const QString* message) { m_benchMessage = message; }
    // The first status-bar panel shows what the adapter says of itself now.
    void updateAdapterPanel();
    // Ends the program as closing the window does: at once inside an operation, else through the
    // event loop; an active programming pulse is switched off first.
    void EndProgram();
    // How the program ends at once when the window is closed in the middle of an operation; the
    // tests replace it.
    void setExitNow(std::function<void()> exitNow) { m_exitNow = std::move(exitNow); }

    QWidget* panel(const QString& name) const;
    picRomCommand* romCommandPage() const { return m_romCommand; }
    pic2022* dataPage() const { return m_data; }
    picProgram* programPage() const { return m_program; }
    EpromFileCommands& epromFiles() { return *m_epromFiles; }
    picFlash* flashPage() const { return m_flash; }
    picRam* ramPage() const { return m_ram; }
    ImageFileCommands& imageFiles() { return *m_imageFiles; }
    picRegisters* registersPage() const { return m_registers; }
    DataLogCommands& dataLog() { return *m_dataLog; }
    // The hidden pages were shown on purpose ("System", "Show Hidden Pages").
    bool ShowHiddenPages = false;
    QTimer* timer1() const { return m_timer1; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildPageColumn();
    void buildPanels();
    void buildStatusBar();
    void loadSteps();
    void applyFixedSize();
    void updateClock();
    void fileOrHelpMenuShown();
    void helpTopics();
    void helpAbout();
    void chkScanClick();
    void changePage(std::function<void()> change);
    void setRegisterViewShown(bool shown);
    void formMouseMove();

    BusAdapter& m_adapter;
    Communication& m_comm;
    Prompt& m_prompt;
    frmAbout& m_about;
    const QString* m_benchMessage = nullptr;
    std::function<void()> m_exitNow;

    QWidget* m_client = nullptr;
    std::array<PageLabel*, 6> m_pageLabels{};
    std::array<Shape*, 6> m_pageShapes{};
    std::array<Shape*, 3> m_blockers{};
    QPushButton* m_cmdFocus = nullptr;
    QCheckBox* m_chkScan = nullptr;
    QLabel* m_lblScan = nullptr;
    picAuthentication* m_auth = nullptr;
    QTimer* m_timer1 = nullptr;
    // A page change asked for while a scan tick held the bus; run when the tick ends.
    std::function<void()> m_pageChangeAfterScan;
    QTimer* m_clockTimer = nullptr;
    picRomCommand* m_romCommand = nullptr;
    pic2022* m_data = nullptr;
    picProgram* m_program = nullptr;
    std::unique_ptr<EpromFileCommands> m_epromFiles;
    picFlash* m_flash = nullptr;
    picRam* m_ram = nullptr;
    std::unique_ptr<ImageFileCommands> m_imageFiles;
    picRegisters* m_registers = nullptr;
    DataLogCommands* m_dataLog = nullptr;
    std::vector<QWidget*> m_panels;
    QSize m_fixedClientSize;

    QMenu* m_fileMenu = nullptr;
    QMenu* m_memoryMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_engineeringMenu = nullptr;
    QAction* m_mnuOpenOtpFile = nullptr;
    QAction* m_mnuSaveOtpFile = nullptr;
    QAction* m_mnuOpenEepromFile = nullptr;
    QAction* m_mnuSaveEepromFile = nullptr;
    QAction* m_mnuOpenDataFile = nullptr;
    QAction* m_mnuSaveDataFile = nullptr;
    QAction* m_mnuFileOpenFlash = nullptr;
    QAction* m_mnuFileSaveFlashAs = nullptr;
    QAction* m_mnuFileOpenRam = nullptr;
    QAction* m_mnuFileSaveRamAs = nullptr;
    QAction* m_mnuTwoPage = nullptr;
    QAction* m_mnuFourPage = nullptr;
    QLabel* m_panel1 = nullptr;
    QLabel* m_panel2 = nullptr;
    QLabel* m_panel3 = nullptr;
};

} // namespace kv
