#include "CellEditBox.h"

#include "Communication.h"
#include "GridCells.h"
#include "Twips.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

namespace kv {

namespace {
constexpr int EditBoxInset = 30; // twips the box sits into its cell
} // namespace

bool FocusTakenByAnotherControl(const QWidget& box, const QFocusEvent& event) {
    const Qt::FocusReason reason = event.reason();
    return !box.isHidden() && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

CellEditBox::CellEditBox(QTableWidget& grid, QLineEdit& box, Communication& comm, Fit fit, Handlers handlers)
    : m_grid(grid), m_box(box), m_comm(comm), m_fit(fit), m_handlers(std::move(handlers)) {
    connect(&m_grid, &QTableWidget::cellClicked, this, &CellEditBox::onCellClicked);
    OpenCellsFromKeys(
        m_grid,
        [this](int row, int column) {
            onCellClicked(row, column);
            // A box left open over another cell takes no digit typed on a cell it ignores.
            const bool opened = m_handlers.useOfCell(m_row, m_column) == CellUse::Edit && !m_box.isHidden();
            return opened ? &m_box : nullptr;
        },
        [this](int row, int column) {
            if (m_handlers.keyRefused)
                m_handlers.keyRefused(row, column);
        });
    m_box.installEventFilter(this);
}

void CellEditBox::onCellClicked(int row, int column) {
    m_row = row;
    m_column = column;
    m_comm.WaitSeconds(Communication::SettleWait);
    // A click that came during the wait has chosen the cell since.
    const CellUse use = m_handlers.useOfCell(m_row, m_column);
    if (use == CellUse::CloseBox)
        m_box.hide();
    if (use != CellUse::Edit)
        return;
    openOver(m_row, m_column);
    if (m_handlers.opened)
        m_handlers.opened();
}

void CellEditBox::openOver(int row, int column) {
    const QRect cell = m_grid.visualRect(m_grid.model()->index(row, column));
    const int inset = Twips(EditBoxInset);
    const int topInset = m_fit == Fit::InsetLeftAndTop ? inset : 0;
    m_box.setGeometry(cell.left() + inset, cell.top() + topInset, cell.width() - inset + 1,
                      cell.height() - topInset + 1);
    // The cell being edited is the one lit, also when the keyboard opened the box over a cell
    // it had not selected.
    m_grid.setCurrentCell(row, column);
    m_box.clear();
    m_box.show();
    m_box.raise();
    m_box.setFocus();
}

void CellEditBox::focusGridIfClosed() {
    // A keyboard user goes on from the cell, not from wherever the closing box left the focus:
    // hiding the focused box passed the focus on as Tab does, which moved the grid's current
    // cell one column on.
    if (m_box.isHidden() && m_grid.isVisible()) {
        m_grid.setCurrentCell(m_row, m_column);
        m_grid.setFocus(Qt::OtherFocusReason);
    }
}

bool CellEditBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_box)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_handlers.returnPressed();
            focusGridIfClosed();
            return true;
        }
        if (key == Qt::Key_Escape) {
            m_handlers.escapePressed();
            focusGridIfClosed();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut &&
               FocusTakenByAnotherControl(m_box, *static_cast<QFocusEvent*>(event))) {
        m_handlers.focusLost();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kv
