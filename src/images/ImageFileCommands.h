#pragma once

#include "ImageFile.h"

#include <functional>

namespace kv {

class Prompt;
class FlashPage;
class RamPage;

// The File menu's flash and RAM items: open fills a grid from a file, save stores a grid. Both
// go through the prompt for their dialogs and messages.
class ImageFileCommands {
public:
    // commandStart runs first in every command (the main window restarts its scan timer there).
    ImageFileCommands(FlashPage& flash, RamPage& ram, Prompt& prompt, std::function<void()> commandStart = {})
        : m_flash(flash), m_ram(ram), m_prompt(prompt), m_commandStart(std::move(commandStart)) {}

    void onOpenFlashFileTriggered();
    void onSaveFlashFileAsTriggered();
    void onOpenRamFileTriggered();
    void onSaveRamFileAsTriggered();

private:
    struct Image;
    void OpenFile(const Image& image);
    void SaveFile(const Image& image);
    Image flashImage();
    Image ramImage();

    FlashPage& m_flash;
    RamPage& m_ram;
    Prompt& m_prompt;
    std::function<void()> m_commandStart;
};

} // namespace kv
