// The popup menu's items laid out in columns.
#include "display/PopupMenu.h"

#include <QAction>
#include <QGridLayout>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>
#include <algorithm>

namespace npk {

void AddItemsInColumns(QMenu* menu, const std::vector<QAction*>& items, int rowsPerColumn) {
  auto* grid = new QWidget(menu);
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // A count of zero or less becomes 1, since the modulo and the division below need a divisor
  // above zero.
  const int rows = std::max(1, rowsPerColumn);
  for (size_t i = 0; i < items.size(); ++i) {
    QAction* item = items[i];
    grid->addAction(item);
    auto* button = new QToolButton(grid);
    button->setDefaultAction(item);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setObjectName(item->objectName() + QStringLiteral("Button"));
    // Fills a column from top to bottom before the next: with 3 rows, index 4 lands in row 1,
    // column 1.
    layout->addWidget(button, static_cast<int>(i) % rows, static_cast<int>(i) / rows);
    // A click on a button inside a widget action does not close the menu by itself, so this hides
    // the menu and climbs through the parents for as long as each one is a menu too.
    QObject::connect(item, &QAction::triggered, menu, [menu] {
      for (QWidget* w = menu; auto* m = qobject_cast<QMenu*>(w); w = m->parentWidget()) m->hide();
    });
  }
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(grid);
  menu->addAction(action);
}

}  // namespace npk
