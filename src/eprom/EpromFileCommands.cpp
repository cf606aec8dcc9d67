/*
 * Handles the File menu's open and save of EPROM data files for a DataPage. OpenFile asks for a
 * path and reads it with EpromDataFile::Read, up to a last address set by the format and the
 * page's memory size. It then fills the grid cells and reports on the page's status line, naming
 * what the file held that was passed over. SaveFile gathers all 128 cell texts, refuses an .epr
 * save while any cell is empty, asks for a path and writes with EpromDataFile::Write. Failures go
 * to the prompt as warnings under FileErrorTitle. A WaitCursor covers the file work and is
 * restored before any message.
 */
#include "EpromFileCommands.h"

#include "Communication.h"
#include "DataPage.h"
#include "Prompt.h"
#include "WaitCursor.h"

#include <QFileInfo>

namespace kv {

namespace {
const QString FileErrorTitle = QStringLiteral("DK5510 File Error");

// The test compares object addresses, so only the instance Epr() returns counts, not a Format with
// equal fields.
bool isEpr(const EpromDataFile::Format& format) {
    return &format == &EpromDataFile::Epr();
}
} // namespace

void EpromFileCommands::OpenFile(const EpromDataFile::Format& format) {
    FileDialogRequest request;
    request.save = false;
    request.title = QStringLiteral("Open EPROM Data File");
    request.filter = format.dialogFilter;
    request.defaultSuffix = format.defaultSuffix;
    const QString path = AskOpenFileName(m_prompt, request);
    if (path.isNull())
        return; // cancelled, or no such file (said so)

    WaitCursor hourglass;
    const bool half = format.followsMemorySize && !m_page.fourPageMemory();
    // A format that follows the memory size on a 512-bit part reads up to 0x3F; otherwise up to
    // 0x7F.
    const int last = half ? EpromDataFile::HalfMemory - 1 : EpromDataFile::Addresses - 1;
    QStringList values;
    QString error;
    QStringList unused;
    if (!EpromDataFile::Read(path, format, last, &values, &error, &unused)) {
        // The hourglass is restored before the message box opens.
        hourglass.restore();
        m_prompt.message(QStringLiteral("Error Opening Eprom Data File: ") + error, PromptIcon::Warning,
                         PromptButtons::Ok, FileErrorTitle);
        return;
    }
    if (half)
        for (int a = EpromDataFile::HalfMemory; a < EpromDataFile::Addresses; ++a)
            m_page.setCellText(a, QStringLiteral("XX"));
    for (int a = 0; a <= last; ++a)
        m_page.setCellText(a, values.value(a));
    hourglass.restore();
    m_comm.WaitSeconds(Communication::SettleWait);
    m_page.closeEpromEditBox();
    // Opening programs nothing: the grid holds the file until "Write". Files written by other
    // programs may say more than the grid takes; what was passed over is named, so that a
    // misspelt section is not mistaken for one that was taken.
    const QString name = QFileInfo(path).fileName();
    if (unused.isEmpty()) {
        m_page.status().succeeded(QStringLiteral("Opened %1 into the grid; nothing was programmed.").arg(name));
        return;
    }
    // A status line has room for a few; the count tells the rest.
    constexpr int Named = 3;
    // Example lists: one part gives "A"; three give "A, B and C"; five give "A, B, C and 2 more".
    const qsizetype count = unused.size();
    QString parts;
    if (count == 1)
        parts = unused.front();
    else if (count <= Named)
        parts = unused.mid(0, count - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + unused.back();
    else
        parts = unused.mid(0, Named).join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(count - Named);
    m_page.status().succeeded(QStringLiteral("Opened %1; %2 %3 not used: nothing was programmed.")
                                  .arg(name, parts, count == 1 ? QStringLiteral("was") : QStringLiteral("were")));
}

void EpromFileCommands::SaveFile(const EpromDataFile::Format& format) {
    QStringList cells;
    for (int a = 0; a < EpromDataFile::Addresses; ++a)
        cells << m_page.cellText(a);
    // Only the .epr format needs every cell filled. The text format saves empty cells as they are.
    if (isEpr(format) && cells.contains(QString())) {
        m_prompt.message(QStringLiteral("Invalid or incomplete data on EPROM table. Can not save a valid data file."));
        return;
    }

    FileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("Store EPROM Data File");
    request.filter = format.dialogFilter;
    request.defaultSuffix = format.defaultSuffix;
    const QString path = AskSaveFileName(m_prompt, request);
    // A null path means the dialog was cancelled. An empty but non-null path also ends the save
    // without a message.
    if (path.isNull())
        return; // cancelled
    if (path.isEmpty())
        return;

    WaitCursor hourglass;
    QString error;
    // The page's memory size decides whether addresses from 0x40 are written as "FF".
    if (!EpromDataFile::Write(path, format, cells, m_page.fourPageMemory(), &error)) {
        hourglass.restore();
        m_prompt.message(QStringLiteral("Error Saving Eprom Data File: ") + error, PromptIcon::Warning,
                         PromptButtons::Ok, FileErrorTitle);
        return;
    }
    m_page.status().succeeded(QStringLiteral("Saved %1.").arg(QFileInfo(path).fileName()));
}

} // namespace kv
