/*
 * Runs the Open and Save As commands for the flash and RAM images. Each command builds an Image
 * naming the format, dialog titles, error prefixes and callbacks bound to FlashPage or RamPage,
 * and passes it to OpenFile or SaveFile. Both run m_commandStart first when it is set, ask Prompt
 * for a path, and report an ImageFile failure in a warning box under one shared title. Opening
 * fills the page's cells and then enables its Write button; saving reads the cells out and enables
 * Write only for flash.
 */
#include "ImageFileCommands.h"

#include "FlashPage.h"
#include "Prompt.h"
#include "RamPage.h"
#include "WaitCursor.h"

#include <QFileInfo>

namespace kv {

namespace {
const QString FileErrorTitle = QStringLiteral("kv5520 File Error");
const QString DialogFilter = QStringLiteral("Flash/Ram Files (*.txt);;All Files (*.*)");
const QString DefaultSuffix = QStringLiteral("txt");
} // namespace

// What differs between the flash and the RAM commands.
struct ImageFileCommands::Image {
    // A reference into the static Format returned by Flash() or Ram(), which lives for the whole
    // program.
    const ImageFile::Format& format;
    QString openTitle;
    QString saveTitle;
    QString openError;
    QString saveError;
    // These capture this, so an Image is built for each command and used only within that call.
    std::function<QString(int)> cellText;
    std::function<void(int, const QString&)> setCellText;
    std::function<void()> enableWriteAll;
    // True only for flash; a RAM save leaves its Write button as it was.
    bool enableWriteAfterSave = false;
};

ImageFileCommands::Image ImageFileCommands::flashImage() {
    return {ImageFile::Flash(),
            QStringLiteral("Open Flash File"),
            QStringLiteral("Store Flash File"),
            QStringLiteral("Error Opening Flash File: "),
            QStringLiteral("Error Saving Flash File: "),
            [this](int a) { return m_flash.cellText(a); },
            [this](int a, const QString& text) { m_flash.setCellText(a, text); },
            [this] { m_flash.enableWriteAll(); },
            true};
}

ImageFileCommands::Image ImageFileCommands::ramImage() {
    // The RAM open dialog has always carried the flash title.
    return {ImageFile::Ram(),
            QStringLiteral("Open Flash File"),
            QStringLiteral("Store Ram File"),
            QStringLiteral("Error Opening Ram File: "),
            QStringLiteral("Error Saving Ram File: "),
            [this](int a) { return m_ram.cellText(a); },
            [this](int a, const QString& text) { m_ram.setCellText(a, text); },
            [this] { m_ram.enableWriteAll(); },
            false};
}

void ImageFileCommands::onOpenFlashFileTriggered() {
    OpenFile(flashImage());
}

void ImageFileCommands::onSaveFlashFileAsTriggered() {
    SaveFile(flashImage());
}

void ImageFileCommands::onOpenRamFileTriggered() {
    OpenFile(ramImage());
}

void ImageFileCommands::onSaveRamFileAsTriggered() {
    SaveFile(ramImage());
}

void ImageFileCommands::OpenFile(const Image& image) {
    if (m_commandStart)
        m_commandStart();
    FileDialogRequest request;
    request.save = false;
    request.title = image.openTitle;
    request.filter = DialogFilter;
    request.defaultSuffix = DefaultSuffix;
    const QString path = AskOpenFileName(m_prompt, request);
    // A null path means nothing was chosen; the grid and buttons are left untouched.
    if (path.isNull())
        return; // cancelled, or no such file (said so)

    WaitCursor hourglass;
    QStringList values;
    QString error;
    if (!ImageFile::Read(path, image.format, &values, &error)) {
        // The busy cursor is dropped before the warning so the prompt is shown with the normal
        // cursor.
        hourglass.restore();
        m_prompt.message(image.openError + error, PromptIcon::Warning, PromptButtons::Ok, FileErrorTitle);
        // No cell has been changed at this point, so the grid keeps its previous image.
        return;
    }
    for (int i = 0; i < image.format.count; ++i)
        image.setCellText(image.format.firstAddress + i, values.value(i));
    hourglass.restore();
    // Called only after every cell is filled and the cursor restored.
    image.enableWriteAll();
}

void ImageFileCommands::SaveFile(const Image& image) {
    if (m_commandStart)
        m_commandStart();
    FileDialogRequest request;
    request.save = true;
    request.title = image.saveTitle;
    request.filter = DialogFilter;
    request.defaultSuffix = DefaultSuffix;
    const QString path = AskSaveFileName(m_prompt, request);
    if (path.isNull())
        return; // cancelled
    // A non-null but empty path has nothing to write to, so it is dropped the same way as a
    // cancel.
    if (path.isEmpty())
        return; // no file to write to

    WaitCursor hourglass;
    QStringList cells;
    // Cells are read in address order, the same order ImageFile::Write pairs with the keys.
    for (int i = 0; i < image.format.count; ++i)
        cells << image.cellText(image.format.firstAddress + i);
    QString error;
    if (!ImageFile::Write(path, image.format, cells, &error)) {
        hourglass.restore();
        m_prompt.message(image.saveError + error, PromptIcon::Warning, PromptButtons::Ok, FileErrorTitle);
        return;
    }
    hourglass.restore();
    if (image.enableWriteAfterSave)
        image.enableWriteAll();
}

} // namespace kv
