/*
 * Builds and runs the ROM command page: a Search Rom frame on the left holding a read-only list of
 * found ROM IDs, with Match Rom, Read Rom and Application frames stacked to its right and two
 * hidden ID ROM frames below them. Each build function places its frame in twips and returns its
 * width or its bottom edge, so the constructor can place the next frame from it. The Application
 * radio buttons choose skip or match addressing; addressing() combines that choice with the ROM ID
 * Select Device last stored, and addressingChanged is emitted whenever either may have changed.
 * Every device command first creates a DeviceOperation and returns if it is refused, and bus or
 * adapter failures are told to the user through Prompt.
 */
#include "RomCommandPage.h"

#include "ControlNames.h"

#include "AdapterWatch.h"
#include "Communication.h"
#include "DeviceOperation.h"
#include "FocusKeeper.h"
#include "OperationStatus.h"
#include "Prompt.h"
#include "Twips.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Every Search ID entry is this many visible characters, so the result list shows one per line.
constexpr int EntryColumns = 39;
// Search ID lists devices 0 to this; later ones are still searched but not shown.
constexpr int LastListedDevice = 999;

// Page geometry, twips.
constexpr int PageWidth = 10200;
constexpr int PageHeight = 7700;
constexpr int Margin = 120;
constexpr int Inset = 180;    // controls from a frame's left edge
constexpr int TopInset = 330; // below a frame's caption
constexpr int Gap = 120;
constexpr int ButtonWidth = 1455;
constexpr int ButtonHeight = 405;
constexpr int LineHeight = 315;
// The results box is at least this wide; buildSearchFrame widens it when the font needs more room
// for one entry.
constexpr int SearchResultsWidth = 3375;
constexpr int SearchResultsHeight = 6015;

// Fifteen twips to the pixel, so 200 pixels give 3000 twips.
constexpr int PixelsToTwips(int pixels) {
    return pixels * 15;
}

} // namespace

// Order matters: the search frame's width decides where the right-hand column starts, and
// SelectSingleDevice runs last because it enables and disables widgets that every build step must
// already have created.
RomCommandPage::RomCommandPage(Communication& comm, Prompt& prompt, QWidget* parent)
    : QWidget(parent), m_comm(comm), m_prompt(prompt) {
    setObjectName(QStringLiteral("picRomCommand"));
    m_status = new OperationStatus(this);
    resize(TwipsSize(PageWidth, PageHeight));

    // Search Rom on the left; the other frames stacked to its right.
    const int right = Margin + buildSearchFrame() + Gap;
    // For example, a search frame 3735 twips wide gives right = 120 + 3735 + 120 = 3975, and the
    // column width is max(4215, 10200 - 120 - 3975) = 6105.
    const int rightWidth = std::max(4215, PageWidth - Margin - right);
    int top = Margin;
    top = buildMatchFrame(right, top, rightWidth) + Gap;
    top = buildReadFrame(right, top, rightWidth) + Gap;
    top = buildApplicationFrame(right, top, rightWidth) + Gap;
    buildHiddenFrames(right, top, rightWidth);

    SelectSingleDevice();
}

RomCommandPage::~RomCommandPage() = default;

// The first option means Single Device, so skip addressing; otherwise chips are matched by the ID
// Select Device last stored.
Addressing RomCommandPage::addressing() const {
    return m_applicationOptions[0]->isChecked() ? Addressing::Skip() : Addressing::Match(m_selectedRomId);
}

// Returns the frame's outer width, the text box plus an inset on each side, which the constructor
// uses to place the right-hand column.
int RomCommandPage::buildSearchFrame() {
    auto* frame = named(new QGroupBox(QStringLiteral("Search Rom"), this), arrayName("fraMisc", 0));
    m_searchFrame = frame;

    m_searchResults = named(new QTextEdit(frame), QStringLiteral("Text5"));
    m_searchResults->setAcceptRichText(false);
    // A list to read and take ROM IDs from: nothing is typed into it and Tab moves on.
    m_searchResults->setReadOnly(true);
    m_searchResults->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_searchResults->setTabChangesFocus(true);
    // Key presses reach the text edit itself, while mouse double clicks reach its viewport, so
    // both are filtered; eventFilter tells them apart by the watched object.
    m_searchResults->installEventFilter(this);
    m_searchResults->viewport()->installEventFilter(this);
    m_searchResults->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Entries are joined by single blanks, and wrapping at exactly EntryColumns makes each
    // 39-character entry start on a new line.
    m_searchResults->setLineWrapMode(QTextEdit::FixedColumnWidth);
    m_searchResults->setLineWrapColumnOrWidth(EntryColumns);
    m_searchResults->setWordWrapMode(QTextOption::WordWrap);
    m_searchResults->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // As wide as one entry needs, and never narrower than the classic layout.
    const int entryPixels = int(
        std::ceil(QFontMetricsF(m_searchResults->font()).horizontalAdvance(QString(EntryColumns, QLatin1Char('x')))));
    const int scrollBar = m_searchResults->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                                m_searchResults->verticalScrollBar());
    const int needed = entryPixels + int(std::ceil(2 * m_searchResults->document()->documentMargin())) +
                       2 * m_searchResults->frameWidth() + scrollBar + 2;
    const int textWidth = std::max(SearchResultsWidth, PixelsToTwips(needed));
    m_searchResults->setGeometry(TwipsRect(Inset, TopInset, textWidth, SearchResultsHeight));

    m_searchButton = named(new QPushButton(QStringLiteral("Search ID"), frame), QStringLiteral("cmdSearchIdRom"));
    const int buttonTop = TopInset + SearchResultsHeight + Gap;
    // Right-aligned under the text box, whatever width that box was given.
    m_searchButton->setGeometry(TwipsRect(Inset + textWidth - ButtonWidth, buttonTop, ButtonWidth, ButtonHeight));
    connect(m_searchButton, &QPushButton::clicked, this, &RomCommandPage::onSearchIdClicked);

    frame->setGeometry(TwipsRect(Margin, Margin, textWidth + 2 * Inset, buttonTop + ButtonHeight + Inset));
    return textWidth + 2 * Inset;
}

// Returns the frame's bottom edge, which becomes the top of the next frame after a Gap.
int RomCommandPage::buildMatchFrame(int left, int top, int width) {
    auto* frame = named(new QGroupBox(QStringLiteral("Match Rom"), this), arrayName("fraMisc", 1));
    m_matchFrame = frame;
    const int inner = width - 2 * Inset;

    m_matchRomIdLabel =
        named(new QLabel(QStringLiteral("Enter desired device's ID Rom:"), frame), QStringLiteral("Label7"));
    m_matchRomIdLabel->setGeometry(TwipsRect(Inset, TopInset, inner, LineHeight - 60));
    m_matchRomIdBox = named(new QLineEdit(frame), QStringLiteral("Text6"));
    m_matchRomIdBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_matchRomIdBox->setGeometry(TwipsRect(Inset, TopInset + LineHeight, inner, LineHeight));
    m_selectDeviceButton = named(new QPushButton(QStringLiteral("Select Device"), frame), QStringLiteral("Command10"));
    const int buttonTop = TopInset + 2 * LineHeight + Gap;
    // Right-aligned within the frame: its left edge is the frame width minus the inset minus the
    // button width.
    m_selectDeviceButton->setGeometry(TwipsRect(width - Inset - ButtonWidth, buttonTop, ButtonWidth, ButtonHeight));
    connect(m_selectDeviceButton, &QPushButton::clicked, this, &RomCommandPage::onSelectDeviceClicked);

    const int height = buttonTop + ButtonHeight + Inset;
    frame->setGeometry(TwipsRect(left, top, width, height));
    return top + height;
}

int RomCommandPage::buildReadFrame(int left, int top, int width) {
    auto* frame = named(new QGroupBox(QStringLiteral("Read Rom"), this), arrayName("fraMisc", 2));
    m_readFrame = frame;
    const int inner = width - 2 * Inset;

    m_romIdLabel = named(new QLabel(frame), QStringLiteral("lblRomId"));
    m_romIdLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_romIdLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Selectable so a ROM ID that has been read can be copied from the label.
    m_romIdLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_romIdLabel->setGeometry(TwipsRect(Inset, TopInset, inner, LineHeight));
    m_readIdButton = named(new QPushButton(QStringLiteral("Read ID"), frame), QStringLiteral("Command11"));
    const int buttonTop = TopInset + LineHeight + Gap;
    m_readIdButton->setGeometry(TwipsRect(width - Inset - ButtonWidth, buttonTop, ButtonWidth, ButtonHeight));
    connect(m_readIdButton, &QPushButton::clicked, this, &RomCommandPage::ReadRomId);

    const int height = buttonTop + ButtonHeight + Inset;
    frame->setGeometry(TwipsRect(left, top, width, height));
    return top + height;
}

// Option 0 is Single Device (skip addressing) and option 1 is Multiple Devices (match addressing);
// the rows are LineHeight + 45 twips apart.
int RomCommandPage::buildApplicationFrame(int left, int top, int width) {
    auto* frame = named(new QGroupBox(QStringLiteral("Application"), this), arrayName("fraMisc", 3));
    m_applicationFrame = frame;
    const QString captions[] = {QStringLiteral("Single Device (Skip Rom is used)"),
                                QStringLiteral("Multiple Devices (Match ID Rom is used)")};
    for (int i = 0; i < 2; ++i) {
        m_applicationOptions[i] = named(new QRadioButton(captions[i], frame), arrayName("Option1", i));
        m_applicationOptions[i]->setGeometry(
            TwipsRect(Inset, TopInset + i * (LineHeight + 45), width - 2 * Inset, LineHeight));
        // Also when the selection is changed from code, as a later feature does.
        connect(m_applicationOptions[i], &QRadioButton::toggled, this, [this](bool checked) {
            // Toggling emits toggled on both buttons, the one losing its check with false, so the
            // handler runs once per change.
            if (checked)
                onApplicationOptionSelected();
        });
    }

    // This height covers both rows: the second starts LineHeight + 45 below the first and is
    // LineHeight tall.
    const int height = TopInset + 2 * LineHeight + 45 + Inset;
    frame->setGeometry(TwipsRect(left, top, width, height));
    return top + height;
}

void RomCommandPage::buildHiddenFrames(int left, int top, int width) {
    // Writing and inhibiting the ID ROM, a second copy of the Program page's frames; hidden. The
    // Program page runs their buttons, so this folder needs no ID ROM code.
    auto* writeIdRomFrame = named(new QGroupBox(QStringLiteral("Write ID ROM"), this), QStringLiteral("Frame9"));
    struct Field {
        const char* text;
        const char* label;
        const char* caption;
        int width;
    };
    // Left to right in the order a ROM ID is shown: CRC, serial number, family code.
    const Field fields[] = {{"Text8", "Label26", "CRC", 720},
                            {"Text9", "Label27", "(48-Bit Serial Number)", 2250},
                            {"Text7", "Label25", "Family Code", 1200}};
    int x = Inset;
    for (const Field& f : fields) {
        auto* edit = named(new QLineEdit(writeIdRomFrame), QLatin1StringView(f.text));
        // The object name decides which member of m_idRomFrame receives the edit, so renaming a
        // field entry must keep these strings matched.
        const QLatin1StringView box(f.text);
        (box == QLatin1StringView("Text8")   ? m_idRomFrame.crc
         : box == QLatin1StringView("Text9") ? m_idRomFrame.serialNumber
                                             : m_idRomFrame.familyCode) = edit;
        edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        edit->setGeometry(TwipsRect(x, TopInset, f.width, LineHeight));
        auto* label = named(new QLabel(QLatin1StringView(f.caption), writeIdRomFrame), QLatin1StringView(f.label));
        label->setGeometry(TwipsRect(x, TopInset + LineHeight + 30, f.width, LineHeight - 60));
        x += f.width + Gap;
    }
    // Non-serial is checked at start; only the Serial button is kept in m_idRomFrame, so its check
    // state is all the page exposes.
    auto* serial = named(new QRadioButton(QStringLiteral("Serial"), writeIdRomFrame), arrayName("optSerial", 3));
    m_idRomFrame.serial = serial;
    serial->setGeometry(TwipsRect(Inset, TopInset + 2 * LineHeight + Gap, 1200, LineHeight));
    auto* nonSerial = named(new QRadioButton(QStringLiteral("Non-serial"), writeIdRomFrame), arrayName("optSerial", 2));
    nonSerial->setGeometry(TwipsRect(Inset + 1320, TopInset + 2 * LineHeight + Gap, 1500, LineHeight));
    nonSerial->setChecked(true);
    auto* program = named(new QPushButton(QStringLiteral("Program"), writeIdRomFrame), QStringLiteral("Command25"));
    m_idRomFrame.program = program;
    const int programTop = TopInset + 2 * LineHeight + Gap;
    program->setGeometry(TwipsRect(width - Inset - ButtonWidth, programTop, ButtonWidth, ButtonHeight));
    const int writeIdRomFrameHeight = programTop + ButtonHeight + Inset;
    writeIdRomFrame->setGeometry(TwipsRect(left, top, width, writeIdRomFrameHeight));
    writeIdRomFrame->hide();

    auto* inhibitFrame = named(new QGroupBox(QStringLiteral("Inhibit Write ID ROM"), this), QStringLiteral("Frame10"));
    auto* inhibit = named(new QPushButton(QStringLiteral("Inhibit"), inhibitFrame), QStringLiteral("Command26"));
    m_idRomFrame.inhibit = inhibit;
    inhibit->setGeometry(TwipsRect(width - Inset - ButtonWidth, TopInset, ButtonWidth, ButtonHeight));
    // The inhibit frame sits a Gap below the write frame, using the height the write frame was
    // given.
    inhibitFrame->setGeometry(
        TwipsRect(left, top + writeIdRomFrameHeight + Gap, width, TopInset + ButtonHeight + Inset));
    inhibitFrame->hide();
}

// Empty after a failed read, and after switching to Multiple Devices, which clears the label.
QString RomCommandPage::romIdText() const {
    return m_romIdLabel->text();
}

// setChecked(true) on a button that is already checked emits no toggled signal, so the handler is
// called directly; either way the widgets are updated and addressingChanged is emitted.
void RomCommandPage::SelectSingleDevice() {
    if (m_applicationOptions[0]->isChecked())
        onApplicationOptionSelected();
    else
        m_applicationOptions[0]->setChecked(true); // runs onApplicationOptionSelected through toggled
}

bool RomCommandPage::SingleDeviceSelected() const {
    return m_applicationOptions[0]->isChecked();
}

// Unlike SelectSingleDevice, this does nothing when the choice is unchanged, because no toggled
// signal is emitted then.
void RomCommandPage::setSingleDeviceSelected(bool single) {
    m_applicationOptions[single ? 0 : 1]->setChecked(
        true); // runs onApplicationOptionSelected through toggled on a change
}

// The Match Rom widgets are enabled exactly when Multiple Devices is chosen, and the Read Rom
// widgets exactly when Single Device is.
void RomCommandPage::onApplicationOptionSelected() {
    const bool single = m_applicationOptions[0]->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_selectDeviceButton), static_cast<QWidget*>(m_matchRomIdBox),
                       static_cast<QWidget*>(m_matchRomIdLabel), static_cast<QWidget*>(m_matchFrame)})
        w->setEnabled(!single);
    for (QWidget* w : {static_cast<QWidget*>(m_readIdButton), static_cast<QWidget*>(m_romIdLabel),
                       static_cast<QWidget*>(m_readFrame)})
        w->setEnabled(single);
    // The label is cleared whenever Read Rom is disabled.
    if (!single)
        m_romIdLabel->clear();
    Q_EMIT addressingChanged();
}

void RomCommandPage::ReadRomId() {
    const DeviceOperation op;
    if (!op)
        return;
    // Created before the read so that it sees an adapter lost during it; an adapter failure is
    // reported ahead of the read's own result.
    const AdapterWatch adapter(m_comm);
    QString text;
    const bool read = ReadRomIdText(m_comm, text);
    if (adapter.failed()) {
        m_prompt.message(
            adapter.lost() ? QStringLiteral("Read ID stopped: %1. No ROM ID was read.").arg(adapter.stoppedAnswering())
                           : adapter.noAdapter(QStringLiteral("Nothing was read.")));
        m_romIdLabel->setText(QString());
    } else if (read) {
        m_romIdLabel->setText(text);
    } else {
        m_prompt.message(QStringLiteral("CRC did not match for ROM ID."));
        // The label is emptied on every failure, so it never shows an ID from an earlier read.
        m_romIdLabel->setText(QString());
    }
}

void RomCommandPage::onSearchIdClicked() {
    // The hourglass is restored explicitly before the button is enabled again.
    const DeviceOperation op(DeviceOperation::WithHourglass);
    if (!op)
        return;
    const FocusKeeper keepFocus;
    m_searchButton->setEnabled(false);
    // Cleared first so that an earlier list is not left showing when this search fails.
    m_searchResults->clear();

    // A lost adapter reads as an empty bus: it is told as the adapter's, never as no chip.
    const AdapterWatch adapter(m_comm);
    // The first pass finds device 0, or nothing at all.
    SearchState search;
    SearchRom(m_comm, search);
    if (adapter.failed()) {
        m_prompt.message(
            adapter.lost()
                ? QStringLiteral("Search ID stopped: %1. No chip was listed.").arg(adapter.stoppedAnswering())
                : adapter.noAdapter(QStringLiteral("Nothing was searched.")));
    } else if (m_comm.PresenceStatus != 1) {
        m_prompt.message(QStringLiteral("No device detected."));
    } else if (!search.doneSearch && search.lastDiscrepancy == 0) {
        m_prompt.message(QStringLiteral("No devices found."));
    } else {
        // Built in one string and set once: a text box update per entry is quadratic.
        QString text = SearchEntryText(0, search.foundRomId);
        // Each further pass yields the next device; i counts them, and devices past
        // LastListedDevice are still searched but not appended, so 1500 devices list entries 0 to
        // 999 only.
        for (int i = 1; !search.doneSearch; ++i) {
            // A pass that stops early leaves doneSearch unset; going on would never end.
            const SearchPassEnd end = SearchRom(m_comm, search);
            if (adapter.lost()) {
                text += QStringLiteral(" Search stopped early: %1.").arg(adapter.stoppedAnswering());
                break;
            }
            // Any pass that ends other than Complete stops the loop, because doneSearch would then
            // never be set.
            if (end != SearchPassEnd::Complete) {
                text += QStringLiteral(" Search stopped early: the bus stopped answering.");
                break;
            }
            if (i <= LastListedDevice)
                text += QLatin1Char(' ') + SearchEntryText(i, search.foundRomId);
        }
        m_searchResults->setPlainText(text);
    }

    op.hourglass().restore();
    m_searchButton->setEnabled(true);
}

// The event is consumed only when an entry was taken; otherwise it passes on, so ordinary
// selection and keys keep working.
bool RomCommandPage::eventFilter(QObject* watched, QEvent* event) {
    // A double click on an entry, or Return with the caret in it, takes its ROM ID.
    if (watched == m_searchResults->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            takeListedRomId(m_searchResults->cursorForPosition(mouse->position().toPoint()).position()))
            return true;
    } else if (watched == m_searchResults && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            takeListedRomId(m_searchResults->textCursor().selectionStart()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The position is a character offset into the plain text. The first entry whose span, including
// the blank after its ID, contains that offset is taken; the result is false when no entry
// contains it or its digits fail to parse.
bool RomCommandPage::takeListedRomId(int position) {
    // Entries as SearchEntryText writes them: "Device (n) =", blanks, the ROM ID's eight bytes.
    static const QRegularExpression entry(QStringLiteral("Device \\(\\d+\\) = +((?:[0-9A-F]{2} ){7}[0-9A-F]{2})"));
    const QString text = m_searchResults->toPlainText();
    for (auto it = entry.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The blank after the ID belongs to its entry.
        if (position < m.capturedStart(0) || position > m.capturedEnd(0) + 1)
            continue;
        // When the digits do not parse, false is returned and the click or key is handled
        // normally.
        const std::optional<RomId> id = ParseRomId(m.captured(1), nullptr, RomIdCheck::DigitsOnly);
        if (!id)
            return false;
        // The ID's digits are selected in the list to show which entry was taken.
        QTextCursor shown = m_searchResults->textCursor();
        shown.setPosition(int(m.capturedStart(1)));
        shown.setPosition(int(m.capturedEnd(1)), QTextCursor::KeepAnchor);
        m_searchResults->setTextCursor(shown);
        // As Select Device leaves the box: the digits alone.
        m_matchRomIdBox->setText(RomIdText(*id, RomIdLayout::Digits));
        return true;
    }
    return false;
}

// Blanks are stripped and the bare digits are written back to the box, then parsed with
// LeadingDigits; the bus is reset with a match of that ID before addressingChanged is emitted.
void RomCommandPage::onSelectDeviceClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    QString digits = m_matchRomIdBox->text();
    digits.remove(QLatin1Char(' '));
    m_matchRomIdBox->setText(digits);
    m_selectedRomId = *ParseRomId(digits, nullptr, RomIdCheck::LeadingDigits);
    m_comm.ResetAndMatchRom(m_selectedRomId);
    Q_EMIT addressingChanged();
    const QString id = RomIdText(m_selectedRomId, RomIdLayout::Spaced);
    // An all-zero ID means nothing usable was typed; it is still stored and matched, and the
    // message tells the user so.
    if (std::all_of(m_selectedRomId.begin(), m_selectedRomId.end(), [](std::uint8_t b) { return b == 0; }))
        m_status->succeeded(QStringLiteral("No chip selected: type a ROM ID as Search ID lists it."));
    else if (m_comm.PresenceStatus != 1)
        m_status->succeeded(
            QStringLiteral("Selected %1: programming reaches this chip, though no chip answered the reset.").arg(id));
    else
        m_status->succeeded(QStringLiteral("Selected %1: programming reaches this chip.").arg(id));
}

// Resets the bus, but only when a DeviceOperation may run.
void RomCommandPage::onResetClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    m_comm.BusReset();
}

// Sends Skip Rom, but only when a DeviceOperation may run.
void RomCommandPage::onSkipRomClicked() {
    const DeviceOperation op;
    if (!op)
        return;
    m_comm.SkipRom();
}

} // namespace kv
