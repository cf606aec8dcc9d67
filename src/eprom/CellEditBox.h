#pragma once

#include <QObject>

#include <functional>

class QFocusEvent;
class QLineEdit;
class QTableWidget;
class QWidget;

namespace kv {

class Communication;

// Whether the focus an edit box lost closes it: only focus taken by another control does, not a
// box hidden by the program, nor a message box or another window taking the whole window's focus
// for a while.
bool FocusTakenByAnotherControl(const QWidget& box, const QFocusEvent& event);

// An edit box over the cells of a grid. A click on the grid chooses a cell and, after the settle
// wait, opens the box over it, empty; F2, Return or a hexadecimal digit on the current cell does
// the same (the digit goes into the box), and on a cell that takes no edit goes to the page's
// keyRefused; Return, Escape and focus taken by another control in the box go to the page's
// handlers. The box programs the cell it was opened over, whatever is clicked while it
// programs, so the page asks row() and column() when it starts.
class CellEditBox final : public QObject {
    Q_OBJECT

public:
    // What a click on a cell does with the box.
    enum class CellUse { Edit, Ignore, CloseBox };
    // Whether the box sits inside its cell's top edge too, or only inside its left edge.
    enum class Fit { InsetLeft, InsetLeftAndTop };

    struct Handlers {
        std::function<CellUse(int row, int column)> useOfCell;
        std::function<void()> opened; // may be empty
        std::function<void()> returnPressed;
        std::function<void()> escapePressed;
        std::function<void()> focusLost;
        // F2, Return or a hexadecimal digit on a cell that takes no edit; may be empty.
        std::function<void(int row, int column)> keyRefused;
    };

    CellEditBox(QTableWidget& grid, QLineEdit& box, Communication& comm, Fit fit, Handlers handlers);

    // The cell the last click chose.
    int row() const { return m_row; }
    int column() const { return m_column; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onCellClicked(int row, int column);
    void openOver(int row, int column);
    void focusGridIfClosed();

    QTableWidget& m_grid;
    QLineEdit& m_box;
    Communication& m_comm;
    Fit m_fit;
    Handlers m_handlers;
    int m_row = 0;
    int m_column = 0;
};

} // namespace kv
