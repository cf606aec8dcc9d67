/*
 * Builds the About dialog and the program's icon. The constructor lays out fixed-size labels on a
 * white palette and turns one label into the OK button through an event filter. Load, which
 * showEvent calls, fills the texts once from VersionInfo and from the program file's modification
 * date, stacks the labels, and centres the window. chipPixmap draws on a 64-unit grid scaled to
 * the size asked for, and AppIcon collects it at four sizes.
 */
#include "AboutWindow.h"

#include "OperationGuard.h"
#include "Twips.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <iterator>

namespace kv {

void CenterForm(QWidget* window) {
    // In the available area, frame included: panels and docks of the desktop are not the window's
    // to cover.
    CentreOnScreen(window);
}

// The program's icon as the window and the About window draw it: the installed SVG icon's drawing
// (a chip, its leads, pin 1 marked, the bus's reset and presence pulse) on the same 64-unit grid.
static QPixmap chipPixmap(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on, coordinates are in grid units; at size 16 one unit is 0.25 pixels.
    p.scale(size / 64.0, size / 64.0);
    p.setPen(QPen(QColor(0x6B, 0x70, 0x75), 0.75));
    p.setBrush(QColor(0xC8, 0xCC, 0xD0));
    // The leads are drawn before the body, so the body (x 12 to 52) covers the inner ends of the
    // leads (x 3 to 16 and 48 to 61).
    for (int y : {15, 29, 43}) { // leads, three a side
        p.drawRoundedRect(QRectF(3, y, 13, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(48, y, 13, 6), 1.5, 1.5);
    }
    QLinearGradient body(0, 6, 0, 58);
    body.setColorAt(0, QColor(0x4A, 0x4D, 0x52));
    body.setColorAt(1, QColor(0x1F, 0x21, 0x24));
    p.setPen(QPen(QColor(0x11, 0x12, 0x14), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(12, 6, 40, 52), 5, 5);
    p.setPen(QPen(QColor(0x8E, 0x1B, 0x19), 0.8));
    p.setBrush(QColor(0xE5, 0x39, 0x35));
    p.drawEllipse(QPointF(20, 15), 3.2, 3.2);
    // The y axis grows downward, so the dips to y 44 and y 38 hang below the resting level at y
    // 30.
    const QPointF pulse[] = {{16, 30}, {22, 30}, {22, 44}, {33, 44}, {33, 30},
                             {37, 30}, {37, 38}, {42, 38}, {42, 30}, {48, 30}};
    p.setPen(QPen(QColor(0x7C, 0xD9, 0x92), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(pulse, int(std::size(pulse)));
    return pm;
}

QIcon AppIcon() {
    QIcon icon;
    for (int s : {16, 32, 48, 64})
        icon.addPixmap(chipPixmap(s));
    return icon;
}

AboutWindow::AboutWindow(const VersionInfo& version, const QString& programFile, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_version(version),
      m_programFile(programFile) {
    setObjectName(QStringLiteral("frmAbout"));
    // The size is fixed, so the geometry computed below from width() and height() stays right.
    setFixedSize(TwipsSize(6225, 4650));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setWordWrap(true);
        return l;
    };
    m_image1 = label("Image1");
    m_image1->setPixmap(chipPixmap(48));
    m_image1->setGeometry(Twips(110), Twips(150), 48, 48);
    m_image2 = label("Image2");
    m_image2->setText(QStringLiteral("single-wire bus EPROM"));
    // Starts 56 px right of Image1 (48 px of image plus an 8 px gap) and gives up the same 56 px
    // at the right, so its centred text sits in the middle of the window.
    m_image2->setGeometry(Twips(110) + 56, Twips(150), width() - Twips(220) - 112, 48);
    m_image2->setAlignment(Qt::AlignCenter);
    m_image2->setStyleSheet(QStringLiteral("color: #707070; font-style: italic;"));

    m_description = label("Description");
    m_revision = label("RevisionLabel");
    for (QLabel* l : {m_description, m_revision}) {
        QFont f = l->font();
        f.setPointSize(12);
        l->setFont(f);
    }
    m_updateDate = label("UpdateDate");
    m_copyright = label("Copyright");
    m_comments = label("comments");
    m_badPath = new QLabel(this);
    m_badPath->setObjectName(QStringLiteral("badpathlabel"));
    QFont small = m_badPath->font();
    small.setPointSize(7);
    m_badPath->setFont(small);

    m_aboutOk = new QLabel(this);
    m_aboutOk->setObjectName(QStringLiteral("AboutOK"));
    m_aboutOk->setText(QStringLiteral("OK"));
    m_aboutOk->setAlignment(Qt::AlignCenter);
    m_aboutOk->setCursor(Qt::PointingHandCursor);
    m_aboutOk->setStyleSheet(QStringLiteral("QLabel { background: #404040; color: #E0E0E0; border-radius: 6px; "
                                            "font-weight: bold; }"));
    // Centred horizontally, 80 px wide, with its bottom 16 px above the window's bottom edge.
    m_aboutOk->setGeometry((width() - 80) / 2, height() - 44, 80, 28);
    // A QLabel has no click signal; eventFilter turns a mouse release on it into the OK click.
    m_aboutOk->installEventFilter(this);
}

QString AboutWindow::LastUpdatedText(const QDate& date) {
    return QStringLiteral("Last Updated ") + date.toString(QStringLiteral("MM/dd/yyyy"));
}

void AboutWindow::Load() {
    // showEvent calls Load at every show; the flag keeps the texts and layout from the first show,
    // the splash.
    if (m_loaded)
        return;
    m_loaded = true;
    m_badPath->clear();
    m_description->setText(m_version.fileDescription);
    m_revision->setText(
        QStringLiteral("Version %1.%2.%3").arg(m_version.major).arg(m_version.minor).arg(m_version.revision));

    // Kept when the file is missing or has no valid date, and badPath then names the file.
    QDate updated(1899, 12, 30);
    const QFileInfo file(m_programFile);
    const QDateTime modified = file.exists() ? file.lastModified() : QDateTime();
    if (modified.isValid())
        updated = modified.date();
    else
        m_badPath->setText(QStringLiteral("File not found: %1").arg(m_programFile));
    // adjustSize comes first, so height() below is the height of the new text; an empty label is
    // still moved.
    m_badPath->adjustSize();
    m_badPath->move(Twips(110), height() - m_badPath->height() - 4);
    m_updateDate->setText(LastUpdatedText(updated));
    m_comments->setText(m_version.comments);
    m_copyright->setText(m_version.copyright);
    setWindowTitle(QStringLiteral("About ") + m_version.productName);

    const int left = Twips(110), w = width() - Twips(220);
    int y = Twips(150) + 60;
    for (QLabel* l : {m_description, m_revision, m_updateDate, m_copyright, m_comments}) {
        // The labels wrap, so heightForWidth gives the wrapped height at width w; sizeHint is used
        // when it is not positive. Stacking starts 60 px below the top margin, under the 48 px
        // images, with an 8 px gap between labels.
        l->setGeometry(left, y, w, l->heightForWidth(w) > 0 ? l->heightForWidth(w) : l->sizeHint().height());
        y += l->height() + 8;
    }
    // Centred only after the texts are set.
    CenterForm(this);
}

void AboutWindow::showEvent(QShowEvent* event) {
    Load();
    // Load runs before the base class shows the window, so the texts are in place when it first
    // appears.
    QDialog::showEvent(event);
}

void AboutWindow::ShowModal() {
    EventNesting::Scope nesting;
    // exec blocks in its own event loop until the dialog is hidden; the scope is held for that
    // whole time.
    exec();
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_aboutOk && event->type() == QEvent::MouseButtonRelease) {
        AboutOKClick();
        // Returning true consumes the release, so the label does nothing more with it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void AboutWindow::AboutOKClick() {
    QApplication::beep();
    // Hiding ends exec and keeps the loaded window for the next showing.
    hide();
}

} // namespace kv
