#pragma once

#include <QString>

#include <functional>

class QTableWidget;
class QWidget;

namespace kv {

// Gives every control under root that would reach a screen reader without a name the name the
// window shows for it: a button its caption (or its frame's title when it has none), a text box,
// list or grid the label beside, above or under it, else its frame's title. Controls with a name
// of their own (a caption, an accessible name set on purpose) keep it. Grids also get their cells
// named, as NameGridCells does with its default titles. Run once the controls stand; hidden
// controls are named too.
void NameControlsForScreenReaders(QWidget* root);

// Keeps the cells of a grid named for a screen reader while the grid changes: a data cell by
// title(row, column) followed by its text ("Address 1D: FF"), a header cell by its text, or, when
// it shows a picture, by the picture's accessible name. Without title a data cell is named by the
// header texts of its row and column. A grid is named once; later calls change nothing.
void NameGridCells(QTableWidget& grid, std::function<QString(int row, int column)> title = {});

} // namespace kv
