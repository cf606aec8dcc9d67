#include "AccessibleNames.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextEdit>

#include <QHash>

#include <algorithm>
#include <limits>
#include <utility>

namespace kv {

namespace {

constexpr const char* NamedGridProperty = "kvCellsNamed";

QString plainCaption(QString text) {
    text.remove(QLatin1Char('&'));
    text = text.simplified();
    while (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

// What a screen reader would call the widget now, before any name of ours.
QString currentName(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

bool isHeaderCell(const QTableWidgetItem* item) {
    return !(item->flags() & Qt::ItemIsSelectable);
}

QString headerText(const QTableWidget& grid, int row, int column) {
    const QTableWidgetItem* item = grid.item(row, column);
    return item && isHeaderCell(item) ? item->text().simplified() : QString();
}

// A data cell's default title: the nearest header text left of it in its row, and the header
// text at the top of its column.
QString defaultTitle(const QTableWidget& grid, int row, int column) {
    QString rowTitle;
    for (int c = column - 1; c >= 0 && rowTitle.isEmpty(); --c)
        rowTitle = headerText(grid, row, c);
    QString columnTitle = row > 0 ? headerText(grid, 0, column) : QString();
    if (rowTitle.isEmpty() && columnTitle.isEmpty())
        return QStringLiteral("Row %1, column %2").arg(row).arg(column);
    if (rowTitle.isEmpty())
        return columnTitle;
    if (columnTitle.isEmpty())
        return rowTitle;
    return QStringLiteral("Row %1, column %2").arg(rowTitle, columnTitle);
}

class GridCellNamer final : public QObject {
public:
    GridCellNamer(QTableWidget& grid, std::function<QString(int, int)> title)
        : QObject(&grid), m_gridObject(&grid), m_title(std::move(title)) {
        if (!m_title)
            m_title = [&grid](int row, int column) { return defaultTitle(grid, row, column); };
        QAbstractItemModel* model = grid.model();
        const auto all = [this] { nameAll(); };
        connect(model, &QAbstractItemModel::modelReset, this, all);
        connect(model, &QAbstractItemModel::rowsInserted, this, all);
        connect(model, &QAbstractItemModel::columnsInserted, this, all);
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                    if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                        changed(topLeft, bottomRight);
                });
        nameAll();
    }

private:
    // The grid, or null once its own destructor has run: deleting its model, among the
    // widget's children, still sends the model's signals here.
    QTableWidget* grid() const { return qobject_cast<QTableWidget*>(m_gridObject); }

    void nameAll() {
        const QTableWidget* grid = this->grid();
        if (!grid)
            return;
        for (int r = 0; r < grid->rowCount(); ++r)
            for (int c = 0; c < grid->columnCount(); ++c)
                name(r, c);
    }

    void changed(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
        const QTableWidget* grid = this->grid();
        if (!grid)
            return;
        for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
            for (int c = topLeft.column(); c <= bottomRight.column(); ++c) {
                const QTableWidgetItem* item = grid->item(r, c);
                if (item && isHeaderCell(item)) {
                    // A header's text is in the titles of its row and column.
                    for (int i = 0; i < grid->columnCount(); ++i)
                        name(r, i);
                    for (int i = 0; i < grid->rowCount(); ++i)
                        name(i, c);
                } else {
                    name(r, c);
                }
            }
        }
    }

    void name(int row, int column) {
        QTableWidget* grid = this->grid();
        if (m_naming || !grid)
            return;
        QTableWidgetItem* item = grid->item(row, column);
        if (!item)
            return;
        QString name;
        const QString text = item->text().simplified();
        if (isHeaderCell(item)) {
            if (text.isEmpty()) {
                const QWidget* picture = grid->cellWidget(row, column);
                name = picture ? picture->accessibleName() : QString();
                if (name.isEmpty())
                    name = defaultTitle(*grid, row, column);
            }
        } else {
            name = m_title(row, column);
            if (!text.isEmpty())
                name += QStringLiteral(": ") + text;
        }
        m_naming = true;
        item->setData(Qt::AccessibleTextRole, name.isEmpty() ? QVariant() : QVariant(name));
        m_naming = false;
    }

    QObject* m_gridObject;
    std::function<QString(int, int)> m_title;
    bool m_naming = false;
};

// The text of the label nearest the control's left, top or bottom edge, on the same parent.
QString labelBeside(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    if (!parent)
        return QString();
    const QRect box = w->geometry();
    const int reach = std::max(box.height(), 24) * 2;
    QString best;
    int bestDistance = std::numeric_limits<int>::max();
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const QString text = plainCaption(label->text());
        if (label->isHidden() || text.isEmpty())
            continue;
        const QRect l = label->geometry();
        const bool rowsOverlap = l.top() < box.bottom() && box.top() < l.bottom();
        const bool columnsOverlap = l.left() < box.right() && box.left() < l.right();
        int distance = std::numeric_limits<int>::max();
        if (rowsOverlap && l.right() <= box.left() + 2)
            distance = box.left() - l.right();
        else if (columnsOverlap && l.bottom() <= box.top() + 2)
            distance = box.top() - l.bottom();
        else if (columnsOverlap && l.top() >= box.bottom() - 2)
            distance = l.top() - box.bottom() + 1; // above or left wins a tie
        if (distance <= reach && distance < bestDistance) {
            bestDistance = distance;
            best = text;
        }
    }
    return best;
}

QString frameTitle(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (const auto* frame = qobject_cast<const QGroupBox*>(p); frame && !plainCaption(frame->title()).isEmpty())
            return plainCaption(frame->title());
    return QString();
}

// The grid whose cells w sits over (an in-cell edit box), or null.
QAbstractItemView* gridUnder(const QWidget* w) {
    const QWidget* viewport = w->parentWidget();
    auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
    return view && view->viewport() == viewport ? view : nullptr;
}

QString derivedName(QWidget* w) {
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    if (QString name = currentName(w); !name.isEmpty())
        return name;
    if (QAbstractItemView* grid = gridUnder(w)) {
        const QString gridName = derivedName(grid);
        return gridName.isEmpty() ? QStringLiteral("Cell value") : gridName + QStringLiteral(", cell value");
    }
    if (auto* combo = qobject_cast<QComboBox*>(w->parentWidget()))
        return derivedName(combo);
    QString name = qobject_cast<QAbstractButton*>(w) ? QString() : labelBeside(w);
    if (name.isEmpty())
        name = w->toolTip();
    if (name.isEmpty())
        name = frameTitle(w);
    // A text box shown as a sign or a caption (the programming signs, the bit captions) says
    // what it is by its own text.
    if (auto* box = qobject_cast<QLineEdit*>(w); box && name.isEmpty())
        name = box->text().simplified();
    return name;
}

bool isNamedControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

} // namespace

void NameGridCells(QTableWidget& grid, std::function<QString(int row, int column)> title) {
    if (grid.property(NamedGridProperty).toBool())
        return;
    grid.setProperty(NamedGridProperty, true);
    new GridCellNamer(grid, std::move(title));
}

void NameControlsForScreenReaders(QWidget* root) {
    // Names given here, by parent, to number the controls that share one.
    QHash<QWidget*, QHash<QString, QList<QWidget*>>> given;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* grid = qobject_cast<QTableWidget*>(w))
            NameGridCells(*grid);
        // Scroll bars and a spin box's own line edit are parts of their control.
        if (!isNamedControl(w) || qobject_cast<QScrollBar*>(w) || qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue;
        if (!w->accessibleName().isEmpty())
            continue;
        // The toolkit names a box inside a frame by the frame's title; the label beside it says more.
        QString name = qobject_cast<QAbstractButton*>(w) ? QString() : labelBeside(w);
        if (name.isEmpty()) {
            // The frame's title alone is shared by the frame's boxes, so it is numbered below.
            const QString toolkitName = currentName(w);
            name = toolkitName.isEmpty() ? derivedName(w) : toolkitName == frameTitle(w) ? toolkitName : QString();
        }
        if (!name.isEmpty()) {
            w->setAccessibleName(name);
            given[w->parentWidget()][name] << w;
        }
        // A combo box's list pops up as a window of its own, outside root's children.
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->view()->accessibleName().isEmpty())
            combo->view()->setAccessibleName(derivedName(combo));
    }
    // Boxes that share a frame or a label (a message's twenty bytes under one "Address" caption)
    // are told apart by their place in reading order, the caption after the frame's title.
    for (const auto& byName : std::as_const(given)) {
        for (auto it = byName.begin(); it != byName.end(); ++it) {
            QList<QWidget*> same = it.value();
            if (same.size() < 2)
                continue;
            std::sort(same.begin(), same.end(), [](const QWidget* a, const QWidget* b) {
                return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
            });
            const QString frame = frameTitle(same.front());
            const QString shared =
                frame.isEmpty() || frame == it.key() ? it.key() : frame + QStringLiteral(", ") + it.key();
            for (int i = 0; i < same.size(); ++i)
                same[i]->setAccessibleName(QStringLiteral("%1, %2 of %3").arg(shared).arg(i + 1).arg(same.size()));
        }
    }
}

} // namespace kv
