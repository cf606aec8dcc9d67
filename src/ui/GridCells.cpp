/*
 * Sets up the table grids the pages share. MakeGrid makes a grid with no headers or scroll bars
 * and an item in every cell. StyleCells then splits those cells into header cells and selectable
 * data cells. Editing never starts from the grid itself: OpenCellsFromKeys filters its key presses
 * and asks the page for an edit box over the current cell. KeepOneSelection makes several grids
 * share a single selection, and SetCellPicture places a picture label in a cell.
 */
#include "GridCells.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTableWidget>

#include <algorithm>
#include <vector>

namespace kv {

namespace {

// direction is a unit vector. The base sits 4 pixels behind the tip, spread 2.5 pixels to each
// side. For a tip at (10,20) pointing down, (0,1), side is (-1,0), giving corners at (7.5,16) and
// (12.5,16).
void drawArrowHead(QPainter& painter, QPointF tip, QPointF direction) {
    const QPointF side(-direction.y(), direction.x());
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip - 4 * direction + 2.5 * side);
    head.lineTo(tip - 4 * direction - 2.5 * side);
    head.closeSubpath();
    painter.fillPath(head, painter.pen().color());
}

class CellKeys final : public QObject {
public:
    // Parented to the grid, so the filter is deleted along with it.
    CellKeys(QTableWidget& grid, std::function<QLineEdit*(int, int)> open, std::function<void(int, int)> refused)
        : QObject(&grid), m_grid(grid), m_open(std::move(open)), m_refused(std::move(refused)) {
        grid.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_grid || event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shortcuts held with Ctrl, Alt or Meta go on to the grid untouched.
        const bool commandKey = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const QString text = key->text();
        const bool hexDigit = !commandKey && text.size() == 1 && isHexDigit(text.front());
        // Shift with F2 or Enter is not treated as a request to edit.
        const bool editKey = !commandKey && !(key->modifiers() & Qt::ShiftModifier) &&
                             (key->key() == Qt::Key_F2 || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
        // Returning false lets the grid handle arrows and every other key as usual.
        if (!editKey && !hexDigit)
            return false;
        const int row = m_grid.currentRow(), column = m_grid.currentColumn();
        if (row < 0 || column < 0)
            return false;
        // A null box means the cell can't be opened, and refused, when given, is told which cell.
        // The digit is typed into the opened box, so the key that opened it is not lost.
        QLineEdit* box = m_open(row, column);
        if (box && hexDigit)
            box->insert(text);
        if (!box && m_refused)
            m_refused(row, column);
        // Handled keys are consumed whether the cell opened or not, so the grid never runs its own
        // handling for them.
        return true;
    }

private:
    static bool isHexDigit(QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }

    QTableWidget& m_grid;
    std::function<QLineEdit*(int, int)> m_open;
    std::function<void(int, int)> m_refused;
};

} // namespace

void OpenCellsFromKeys(QTableWidget& grid, std::function<QLineEdit*(int row, int column)> open,
                       std::function<void(int row, int column)> refused) {
    // Each call installs one more filter, and calling it twice on the same grid makes a key open
    // the cell twice.
    new CellKeys(grid, std::move(open), std::move(refused));
}

void KeepOneSelection(std::initializer_list<QTableWidget*> grids) {
    // Copied because the initializer_list ends with the call; each lambda keeps its own copy.
    const std::vector<QTableWidget*> all(grids);
    for (QTableWidget* grid : all) {
        QObject::connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, grid, [grid, all] {
            // Clearing another grid fires that grid's selectionChanged with nothing selected. This
            // check stops it from clearing the rest in turn.
            if (!grid->selectionModel()->hasSelection())
                return;
            for (QTableWidget* other : all)
                if (other != grid)
                    other->clearSelection();
        });
    }
}

QTableWidget* MakeGrid(const QString& name, int rows, int columns, QWidget* parent) {
    auto* grid = new QTableWidget(rows, columns, parent);
    grid->setObjectName(name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    // Lets a page size columns and rows below the style's minimum.
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Cells open only through OpenCellsFromKeys or a page's own handling.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    // The arrow keys move between cells; Tab goes on to the next control rather than through
    // every cell of the grid.
    grid->setTabKeyNavigation(false);
    grid->setWordWrap(true);
    // Every cell gets an item, so item(r, c) is never null in a fresh grid.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            grid->setItem(r, c, new QTableWidgetItem);
    return grid;
}

void StyleAsHeader(QTableWidgetItem* item, const QTableWidget* grid) {
    // Enabled but not selectable: a click on a header cell selects nothing.
    item->setFlags(Qt::ItemIsEnabled);
    item->setBackground(grid->palette().color(QPalette::Button));
    item->setForeground(grid->palette().color(QPalette::ButtonText));
    item->setTextAlignment(Qt::AlignCenter);
}

void StyleAsData(QTableWidgetItem* item) {
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

// With firstDataColumn 1, row 0 and column 0 become headers and cell (2,3) becomes data. Any
// missing items are created first.
void StyleCells(QTableWidget* grid, int firstDataColumn) {
    for (int r = 0; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
            if (!grid->item(r, c))
                grid->setItem(r, c, new QTableWidgetItem);
            QTableWidgetItem* item = grid->item(r, c);
            if (r == 0 || c < firstDataColumn)
                StyleAsHeader(item, grid);
            else
                StyleAsData(item);
        }
    }
}

QLineEdit* MakeEditBox(const QString& name, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setFrame(false);
    box->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(shadow); padding: 0px; }"));
    // Hidden until a page places it over a cell.
    box->hide();
    return box;
}

QPixmap MsnLsnPicture(QSize size, const QFont& baseFont, const QColor& ink, qreal ratio) {
    // Drawn at ratio times size, so it stays sharp on a high-density screen while size stays in
    // logical pixels.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ink);
    QFont font = baseFont;
    // Text is two fifths of the height, with a floor of 8 px: a 30-pixel-high cell gives 12 px.
    font.setPixelSize(std::max(8, size.height() * 2 / 5));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int h = size.height();
    const int w = size.width();

    const int msnWidth = metrics.horizontalAdvance(QStringLiteral("msn"));
    painter.drawText(QPoint(3, metrics.ascent() + 1), QStringLiteral("msn"));
    // The down arrow runs from under the middle of "msn" to one pixel above the bottom edge.
    const qreal downX = 3 + msnWidth / 2.0;
    painter.drawLine(QPointF(downX, metrics.height() + 1), QPointF(downX, h - 2));
    drawArrowHead(painter, QPointF(downX, h - 1), QPointF(0, 1));

    const int lsnLeft = 3 + msnWidth + 5;
    const int lsnWidth = metrics.horizontalAdvance(QStringLiteral("lsn"));
    const int lsnBaseline = h - metrics.descent() - 1;
    painter.drawText(QPoint(lsnLeft, lsnBaseline), QStringLiteral("lsn"));
    // The right arrow sits half an x-height above the "lsn" baseline, level with the middle of the
    // letters.
    const qreal rightY = lsnBaseline - metrics.xHeight() / 2.0;
    painter.drawLine(QPointF(lsnLeft + lsnWidth + 2, rightY), QPointF(w - 3, rightY));
    drawArrowHead(painter, QPointF(w - 2, rightY), QPointF(1, 0));
    return picture;
}

QString MsnLsnName() {
    return QStringLiteral("Rows msn, columns lsn");
}

void SetCellPicture(QTableWidget* grid, int row, int column, const QPixmap& picture, const QString& name) {
    SetCellPicture(grid, row, column, picture);
    grid->cellWidget(row, column)->setAccessibleName(name);
    // The grid names its cells from the picture's name; a cell widget changes no model data.
    if (QTableWidgetItem* item = grid->item(row, column); item && item->text().isEmpty())
        item->setData(Qt::AccessibleTextRole, name);
}

void SetCellPicture(QTableWidget* grid, int row, int column, const QPixmap& picture) {
    // An existing label is reused, so later calls only swap the pixmap; setCellWidget gives a new
    // label to the grid.
    auto* cell = qobject_cast<QLabel*>(grid->cellWidget(row, column));
    if (!cell) {
        cell = new QLabel;
        cell->setAlignment(Qt::AlignCenter);
        cell->setAttribute(Qt::WA_TransparentForMouseEvents); // a click reaches the grid
        grid->setCellWidget(row, column, cell);
    }
    cell->setPixmap(picture);
}

} // namespace kv
