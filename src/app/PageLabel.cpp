#include "PageLabel.h"

#include "Fonts.h"
#include "Shape.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>

namespace kv {

namespace {

// What a screen reader sees of a page label: a page tab named by its caption, selected while its
// page shows, pressed as a click presses it.
class PageLabelAccessible final : public QAccessibleWidget {
public:
    explicit PageLabelAccessible(PageLabel* label) : QAccessibleWidget(label, QAccessible::PageTab) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return label()->accessibleName().isEmpty() ? label()->text() : label()->accessibleName();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = label()->isPageSelected();
        return s;
    }

    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction())
            Q_EMIT label()->chosenByKey(label()->index());
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    PageLabel* label() const { return static_cast<PageLabel*>(widget()); }
};

QAccessibleInterface* pageLabelAccessible(const QString&, QObject* object) {
    if (auto* label = qobject_cast<PageLabel*>(object))
        return new PageLabelAccessible(label);
    return nullptr;
}

} // namespace

PageLabel::PageLabel(int index, const QString& text, QWidget* parent) : QLineEdit(text, parent), m_index(index) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(pageLabelAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("txtPage(%1)").arg(index));
    setReadOnly(true);
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::ArrowCursor);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::TabFocus);
    setFont(LetteringFont(12));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, VbColor(0x404040));
    pal.setColor(QPalette::Text, RestingText);
    setPalette(pal);
}

const QColor PageLabel::RestingText = VbColor(0xE0E0E0);

void PageLabel::setTextColor(const QColor& c) {
    QPalette pal = palette();
    pal.setColor(QPalette::Text, c);
    setPalette(pal);
}

QColor PageLabel::textColor() const {
    return palette().color(QPalette::Text);
}

bool PageLabel::event(QEvent* event) {
    // A text box claims editing keys before the window's shortcuts see them; a label has none.
    if (event->type() == QEvent::ShortcutOverride)
        return QWidget::event(event); // NOLINT(bugprone-parent-virtual-call): past the text box on purpose
    return QLineEdit::event(event);
}

void PageLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked(m_index);
    event->accept();
}

void PageLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a click too, and selects no word.
    mousePressEvent(event);
}

void PageLabel::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT hovered(m_index);
    event->accept();
}

void PageLabel::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        Q_EMIT chosenByKey(m_index);
        event->accept();
        return;
    }
    // No caret to move and no text to select: every other key goes on to the window.
    event->ignore();
}

void PageLabel::focusInEvent(QFocusEvent* event) {
    // Not the text box's focus-in: it would start the caret and select the text on Tab. The
    // focused label is lit as the one under the mouse is.
    QWidget::focusInEvent(event); // NOLINT(bugprone-parent-virtual-call): see above
    deselect();
    Q_EMIT hovered(m_index);
}

void PageLabel::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event); // NOLINT(bugprone-parent-virtual-call): no caret to stop
    deselect();
    setTextColor(RestingText);
}

} // namespace kv
