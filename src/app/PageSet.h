#pragma once

#include "PageSelector.h"

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

namespace kv {

class Communication;
class DataLogCommands;
class DataLogPlotWindow;
class EpromFileCommands;
class ImageFileCommands;
class MainMenus;
class Prompt;
class RegisterScanSwitch;
class Sha1CalculatorWindow;
class AuthPage;
class FlashPage;
class KeyProgrammingPage;
class ProgramPage;
class RamPage;
class RegisterViewPage;
class RomCommandPage;
class DataPage;

// The pages of the main window and everything that joins them: the page selector, the register
// scan, the file commands, the data log and its plot windows, wired to each other and to the menus here and
// nowhere else. Pages know no other page's controls; they meet through the signals and
// accessors connected in this class.
class PageSet final : public QObject {
    Q_OBJECT
public:
    // The pages are made on area, the page column's controls too; window owns the dialogs, the
    // data log's caption and Timer1. exitNow ends the program at once (the calculator's QUIT).
    // The window owns the page set and ends it before the pages go.
    PageSet(Communication& comm, Prompt& prompt, MainMenus& menus, QWidget* area, QWidget* window,
            std::function<void()> exitNow);
    ~PageSet() override;

    RomCommandPage* romCommand() const { return m_romCommand; }
    DataPage* data() const { return m_data; }
    ProgramPage* program() const { return m_program; }
    AuthPage* auth() const { return m_auth; }
    FlashPage* flash() const { return m_flash; }
    RamPage* ram() const { return m_ram; }
    RegisterViewPage* registers() const { return m_registers; }
    PageSelector& selector() { return *m_selector; }
    RegisterScanSwitch& scan() { return *m_scan; }
    EpromFileCommands& epromFiles() { return *m_epromFiles; }
    ImageFileCommands& imageFiles() { return *m_imageFiles; }
    DataLogCommands& dataLog() { return *m_dataLog; }
    // The plot the Register View's "Plot" opens, which follows the running log; null until then.
    DataLogPlotWindow* livePlot() const { return m_livePlot; }

    // What "Plot" asks when no data log runs and none is on show: how a log is started, and
    // whether to start one now.
    static const QString NoLogToPlot;

    // The hidden pages, shown on purpose: their labels (the register view's among them), the
    // Program page's hidden frames, and the Engineering menu's items (Register View, Logging
    // Options, RAM Image, a page without a label).
    void showHiddenPages();
    // Page changes wait for a scan tick that holds the bus.
    void selectPage(int index);
    void showPanelAsPage(QWidget* panel);

Q_SIGNALS:
    // What a page's operation is doing, or how it ended well (result), for the status bar.
    void operationStatus(const QString& text, bool result);

private:
    void pageChanging(QWidget* shown);
    void showSha1Calculator();
    void showLivePlot();
    void followLog(const QString& path);
    void openLogPlot();

    Prompt& m_prompt;
    MainMenus& m_menus;
    QWidget* m_window;
    std::function<void()> m_exitNow;
    RomCommandPage* m_romCommand = nullptr;
    DataPage* m_data = nullptr;
    QWidget* m_status = nullptr;
    AuthPage* m_auth = nullptr;
    KeyProgrammingPage* m_keyGeneration = nullptr;
    ProgramPage* m_program = nullptr;
    RegisterViewPage* m_registers = nullptr;
    RamPage* m_ram = nullptr;
    FlashPage* m_flash = nullptr;
    Sha1CalculatorWindow* m_sha1Calc = nullptr;
    PageSelector* m_selector = nullptr;
    RegisterScanSwitch* m_scan = nullptr;
    std::unique_ptr<EpromFileCommands> m_epromFiles;
    std::unique_ptr<ImageFileCommands> m_imageFiles;
    DataLogCommands* m_dataLog = nullptr;
    DataLogPlotWindow* m_livePlot = nullptr;
};

} // namespace kv
