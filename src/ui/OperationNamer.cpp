/*
 * Records, from events seen application-wide, the name of the control or menu item a person last
 * used, and hands it over once through take(). The filter installed in the constructor stores
 * names from shortcuts, mouse presses, menu releases and key presses in m_name; buttons pressed
 * from code reach the same field through the pressed signals connected in watch().
 * nameOperationsIn() sets an OperationGuard listener that takes the stored name as an operation
 * begins and opens a recorder operation with it, or with the guard's own name, then closes it as
 * the operation ends.
 */
#include "OperationNamer.h"

#include "BusStepRecorder.h"
#include "OperationGuard.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>

#include <utility>

namespace kv {

namespace {

// Example: "&Save && Exit" loses the '&' before S and the second '&' of the pair, giving "Save &
// Exit".
QString withoutMnemonic(QString text) {
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text.replace(QStringLiteral("&&"), QStringLiteral("&")).trimmed();
}

} // namespace

OperationNamer::OperationNamer(QObject* parent) : QObject(parent) {
    // On the application object, so events for every widget, menu and QAction pass through
    // eventFilter.
    qApp->installEventFilter(this);
}

OperationNamer::~OperationNamer() {
    // Clears the listener only when this namer set it, so a namer that never fed a recorder leaves
    // another listener in place; the listener captures this.
    if (m_feeding)
        OperationGuard::setListener({});
}

void OperationNamer::nameOperationsIn(BusStepRecorder& steps) {
    m_feeding = true;
    // steps is captured by reference, so the recorder must outlive this namer's listener.
    OperationGuard::setListener([this, &steps](bool begins, const QString& name) {
        if (!begins) {
            steps.endOperation();
            return;
        }
        // The control's name goes either way, so it never names a later operation.
        const QString used = take();
        steps.beginOperation(name.isEmpty() ? used : name);
    });
}

bool OperationNamer::named(const QWidget* widget) const {
    // A root not yet given, or destroyed (the QPointer then reads null), names nothing.
    return m_root && widget->window() == m_root->window();
}

void OperationNamer::watch(QWidget* root) {
    m_root = root;
    // Only buttons that exist when watch() runs are connected.
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        connect(b, &QAbstractButton::pressed, this, [this, b] { m_name = controlName(b); });
}

QString OperationNamer::take() {
    // Leaves m_name empty, so a second take(), or an operation started by a timer, gets an empty
    // name.
    return std::exchange(m_name, QString());
}

QString OperationNamer::controlName(const QWidget* widget) {
    if (!widget)
        return {};
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    if (const auto* b = qobject_cast<const QAbstractButton*>(widget); b && !b->text().isEmpty())
        return withoutMnemonic(b->text());
    return widget->objectName();
}

QString OperationNamer::actionName(const QAction* action) {
    if (!action)
        return {};
    QString name = withoutMnemonic(action->text());
    // "File > Save EPROM File": the menus it sits in, outermost first.
    for (const QObject* o = action->parent(); o; o = o->parent())
        if (const auto* menu = qobject_cast<const QMenu*>(o); menu && !menu->title().isEmpty())
            name = withoutMnemonic(menu->title()) + QStringLiteral(" > ") + name;
    return name;
}

bool OperationNamer::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Shortcut:
        // A shortcut event is delivered to the QAction it triggers.
        if (const auto* action = qobject_cast<const QAction*>(watched))
            m_name = actionName(action);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (const auto* w = qobject_cast<const QWidget*>(watched); w && named(w)) {
            // The press goes to the innermost widget first: a grid's viewport, a button's label.
            for (const QWidget* c = w; c; c = c->parentWidget())
                if (!controlName(c).isEmpty()) {
                    // The first widget up the parent chain with any name wins, e.g. a grid's
                    // viewport with none gives the grid's name.
                    m_name = controlName(c);
                    break;
                }
        }
        break;
    case QEvent::MouseButtonRelease:
        if (const auto* menu = qobject_cast<const QMenu*>(watched)) {
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            // An item that opens a submenu names nothing on release; the item chosen inside that
            // submenu does.
            if (const QAction* a = menu->actionAt(mouse->position().toPoint()); a && !a->menu())
                m_name = actionName(a);
        }
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (const auto* menu = qobject_cast<const QMenu*>(watched)) {
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && menu->activeAction())
                m_name = actionName(menu->activeAction());
        } else if (const auto* w = qobject_cast<const QWidget*>(watched);
                   w && w == QApplication::focusWidget() && named(w)) {
            m_name = controlName(w);
        }
        break;
    }
    default:
        break;
    }
    // Never consumes the event; the namer only observes.
    return QObject::eventFilter(watched, event);
}

} // namespace kv
