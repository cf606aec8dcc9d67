#pragma once

#include "EpromDataFile.h"

namespace kv {

class Communication;
class Prompt;
class DataPage;

// The File menu's EPROM data file items: open fills the EPROM grid from a file (it programs
// nothing), save stores the grid. Both go through the prompt for their dialogs and messages.
class EpromFileCommands {
public:
    // The memory size (1 kbit or 512 bits) is the page's.
    EpromFileCommands(DataPage& page, Communication& comm, Prompt& prompt)
        : m_page(page), m_comm(comm), m_prompt(prompt) {}

    void OpenFile(const EpromDataFile::Format& format);
    void SaveFile(const EpromDataFile::Format& format);

    void onOpenEpromFileTriggered() { OpenFile(EpromDataFile::Epr()); }
    void onSaveEpromFileTriggered() { SaveFile(EpromDataFile::Epr()); }
    void onOpenDataFileTriggered() { OpenFile(EpromDataFile::Text()); }
    void onSaveDataFileTriggered() { SaveFile(EpromDataFile::Text()); }

private:
    DataPage& m_page;
    Communication& m_comm;
    Prompt& m_prompt;
};

} // namespace kv
