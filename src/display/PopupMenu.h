// The popup menu's one layout need that a Qt menu lacks: items in columns.
#pragma once

#include <vector>

class QAction;
class QMenu;

namespace npk {

// Shows `items` in `menu` as a grid, `rowsPerColumn` to a column, so that item
// rowsPerColumn + 1 starts the second column. The items keep their own
// triggered signals; choosing one closes the menu and the menus above it.
void AddItemsInColumns(QMenu* menu, const std::vector<QAction*>& items, int rowsPerColumn);

}  // namespace npk
