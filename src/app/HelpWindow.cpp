/*
 * Builds the help window: a read-only, fixed-width view of the guide above a find bar that stays
 * hidden until it is asked for. load reads the file as UTF-8, falling back to Latin-1, and
 * replaces the shown text only when the path or the text differs, so reloading the same guide
 * keeps the reader's place. present sizes and places the window on its first call only, then
 * restores it, raises it and activates it. All searching goes through findFrom, which wraps once
 * around the document and reports the outcome in the bar's status label. findNext starts from the
 * current selection, and typing in the box searches again from the start of the current match.
 */
#include "HelpWindow.h"

#include "AboutWindow.h"
#include "Prompt.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// A flat, auto-raised button for the find bar; its accessible name is also its tooltip, so the key
// that does the same job shows on hover.
QToolButton* findButton(QWidget* parent, const QString& name, const QString& text, const QString& accessible) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setAccessibleName(accessible);
    b->setToolTip(accessible);
    b->setAutoRaise(true);
    return b;
}

// The action is added to the window itself, so its keys work whichever child widget has the focus;
// it is returned so the caller can connect it.
QAction* shortcut(QWidget* window, const QList<QKeySequence>& keys) {
    auto* a = new QAction(window);
    a->setShortcuts(keys);
    window->addAction(a);
    return a;
}

} // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmHelp"));
    setAccessibleName(QStringLiteral("Help"));
    setWindowIcon(AppIcon());

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("txtHelp"));
    m_text->setAccessibleName(QStringLiteral("User guide"));
    m_text->setReadOnly(true);
    // Read only, but the keyboard still moves through it and selects, so a found word shows.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The guide lines its columns up with spaces.
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->document()->setDocumentMargin(8);

    m_findBar = new QWidget(this);
    m_findBar->setObjectName(QStringLiteral("fraHelpFind"));
    m_findBar->setAccessibleName(QStringLiteral("Find bar"));
    auto* label = new QLabel(QStringLiteral("&Find:"), m_findBar);
    label->setObjectName(QStringLiteral("lblHelpFind"));
    m_find = new QLineEdit(m_findBar);
    m_find->setObjectName(QStringLiteral("txtHelpFind"));
    m_find->setAccessibleName(QStringLiteral("Find in the guide"));
    m_find->setClearButtonEnabled(true);
    // The buddy lets the "&Find:" mnemonic move the focus into the box.
    label->setBuddy(m_find);
    auto* previous = findButton(m_findBar, QStringLiteral("cmdHelpFindPrevious"), QStringLiteral("Previous"),
                                QStringLiteral("Find previous (Shift+F3)"));
    auto* next = findButton(m_findBar, QStringLiteral("cmdHelpFindNext"), QStringLiteral("Next"),
                            QStringLiteral("Find next (F3)"));
    m_findStatus = new QLabel(m_findBar);
    m_findStatus->setObjectName(QStringLiteral("lblHelpFindStatus"));
    m_findStatus->setAccessibleName(QStringLiteral("Find result"));
    auto* close = findButton(m_findBar, QStringLiteral("cmdHelpFindClose"), QStringLiteral("Close"),
                             QStringLiteral("Close the find bar (Escape)"));
    auto* bar = new QHBoxLayout(m_findBar);
    bar->setContentsMargins(6, 4, 6, 4);
    bar->addWidget(label);
    bar->addWidget(m_find, 1);
    bar->addWidget(previous);
    bar->addWidget(next);
    bar->addWidget(m_findStatus, 1);
    bar->addWidget(close);
    m_findBar->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_text, 1);
    column->addWidget(m_findBar);

    // textEdited fires only for the user's own edits, so changing the text from code does not
    // start a search.
    connect(m_find, &QLineEdit::textEdited, this, &HelpWindow::findAsTyped);
    connect(m_find, &QLineEdit::returnPressed, this, [this] { findNext(); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(); });
    connect(previous, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(close, &QToolButton::clicked, this, &HelpWindow::hideFindBar);

    connect(shortcut(this, {QKeySequence(Qt::CTRL | Qt::Key_F)}), &QAction::triggered, this, &HelpWindow::showFindBar);
    // F3 or Shift+F3 with an empty box only opens the bar for typing; with text, the bar is shown
    // again (it may have been closed) and the search goes on from the selection.
    const auto again = [this](bool backward) {
        if (m_find->text().isEmpty()) {
            showFindBar();
            return;
        }
        m_findBar->show();
        findNext(backward);
    };
    connect(shortcut(this, {QKeySequence(Qt::Key_F3)}), &QAction::triggered, this, [again] { again(false); });
    connect(shortcut(this, {QKeySequence(Qt::SHIFT | Qt::Key_F3)}), &QAction::triggered, this,
            [again] { again(true); });
    connect(shortcut(this, {QKeySequence(Qt::CTRL | Qt::Key_W)}), &QAction::triggered, this, &QWidget::close);
    connect(shortcut(this, {QKeySequence(Qt::Key_Escape)}), &QAction::triggered, this, &HelpWindow::escape);
}

bool HelpWindow::load(const QString& path) {
    QFile file(path);
    // On any failure the function returns before anything is changed, so the window keeps its old
    // text, path and title.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError)
        return false;
    // The guide is written in UTF-8; an older copy edited elsewhere may be Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // On a decoding error the whole file is read again as Latin-1, which accepts every byte, so
    // this fallback cannot fail.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    // Line ends are made \n before the text is shown, and before it is compared with the text
    // already shown.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The same guide again keeps the place the reader was at.
    if (path != m_path || text != m_text->toPlainText())
        m_text->setPlainText(text);
    m_path = path;
    setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" - ") + AppTitle);
    return true;
}

void HelpWindow::present() {
    // Only the first call sizes and places the window; later calls keep wherever the user moved it
    // or whatever size they gave it.
    if (!m_placed) {
        // Room for the guide's widest lines.
        const QFontMetrics metrics(m_text->font());
        // For example, an 8-pixel 'M' and a 15-pixel line spacing give 672 pixels plus the scroll
        // bar's width, by 540 pixels.
        const QSize size(metrics.horizontalAdvance(QLatin1Char('M')) * 84 +
                             m_text->verticalScrollBar()->sizeHint().width(),
                         metrics.lineSpacing() * 36);
        resize(size);
        // Beside the main window where the screen has room, narrower there if need be.
        PlaceBeside(this, parentWidget());
        m_placed = true;
    }
    // Only the minimized flag is cleared; a maximized or full-screen state stays as it is.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void HelpWindow::showFindBar() {
    m_findBar->show();
    m_find->setFocus(Qt::ShortcutFocusReason);
    // Selecting all the old text lets new typing replace it.
    m_find->selectAll();
}

void HelpWindow::hideFindBar() {
    m_findBar->hide();
    setFindStatus(QString());
    // The focus returns to the guide, so the keys scroll it again.
    m_text->setFocus(Qt::OtherFocusReason);
}

void HelpWindow::escape() {
    if (m_findBar->isVisible())
        hideFindBar();
    else
        close();
}

bool HelpWindow::findNext(bool backward) {
    // A forward search starts after the selected match so that match is not found again. For
    // example, with 10..15 selected, forward searches from 15 and backward from 10.
    const QTextCursor at = m_text->textCursor();
    return findFrom(backward ? at.selectionStart() : at.selectionEnd(), backward);
}

void HelpWindow::findAsTyped() {
    // From where the match so far begins, so a longer word keeps the same place when it can.
    if (m_find->text().isEmpty()) {
        setFindStatus(QString());
        return;
    }
    findFrom(m_text->textCursor().selectionStart(), false);
}

bool HelpWindow::findFrom(int position, bool backward) {
    const QString wanted = m_find->text();
    // An empty search leaves the selection and the status as they are.
    if (wanted.isEmpty())
        return false;
    QTextDocument* document = m_text->document();
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor found = document->find(wanted, position, flags);
    QString status;
    if (found.isNull()) {
        // Round the end to the other side, as the reader would go on looking.
        found = document->find(wanted, backward ? document->characterCount() - 1 : 0, flags);
        status = backward ? QStringLiteral("From the end") : QStringLiteral("From the top");
    }
    if (found.isNull()) {
        // Nothing stays marked that could pass for a match.
        QTextCursor at = m_text->textCursor();
        // The selection collapses to its start and the cursor stays where it was.
        at.setPosition(at.selectionStart());
        m_text->setTextCursor(at);
        setFindStatus(QStringLiteral("Not found"), true);
        return false;
    }
    m_text->setTextCursor(found);
    // In the middle of the page when it is near an edge, so the lines around it show as well.
    const int lines = 2 * m_text->fontMetrics().lineSpacing();
    if (!m_text->viewport()->rect().adjusted(0, lines, 0, -lines).contains(m_text->cursorRect()))
        m_text->centerCursor();
    setFindStatus(status);
    return true;
}

void HelpWindow::setFindStatus(const QString& status, bool failed) {
    // The palette starts from the bar's own each time, so a later status drops the failure colour.
    QPalette palette = m_findBar->palette();
    if (failed)
        palette.setColor(QPalette::WindowText, QColor(0xB0, 0x1C, 0x1C));
    m_findStatus->setPalette(palette);
    m_findStatus->setText(status);
}

} // namespace kv
