/*
 * Lists the cameras one per row, coloured by state, and lets a row be dragged out by name.
 * SetCameras rebuilds the rows and stores each name under Qt::UserRole; RowOf finds a row by that
 * name for SetState, and DragData reads the same role to fill the drag. The state's name is kept
 * beside it under the next role.
 */
#include "host/CameraDock.h"

#include "host/WallCell.h"

namespace npk {

TCameraList::TCameraList(QWidget* parent) : QListWidget(parent) {
  setObjectName(QStringLiteral("CameraList"));
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

QMimeData* TCameraList::DragData(int row) const {
  const QListWidgetItem* it = item(row);
  // A row outside the list has no item and yields null, so there is nothing to drag.
  return it ? CameraMimeData(it->data(Qt::UserRole).toString().toStdString()) : nullptr;
}

QStringList TCameraList::mimeTypes() const {
  return {QString::fromLatin1(kCameraMimeType)};
}

QMimeData* TCameraList::mimeData(const QList<QListWidgetItem*>& items) const {
  // Single selection means the first item is the whole drag.
  return items.isEmpty() ? nullptr : DragData(row(items.front()));
}

TCameraDock::TCameraDock(QWidget* parent) : QDockWidget(QStringLiteral("Cameras"), parent) {
  setObjectName(QStringLiteral("CameraDock"));
  list_ = new TCameraList(this);
  setWidget(list_);
}

void TCameraDock::SetCameras(const TWallConfig& config) {
  list_->clear();
  for (const TCamera& c : config.Cameras) {
    // Giving the list as parent appends the item at once and makes the list its owner, so clear()
    // above deletes the old ones.
    auto* item = new QListWidgetItem(QString::fromStdString(c.Name), list_);
    // Has to be stored before SetState, which finds the row by this value.
    item->setData(Qt::UserRole, QString::fromStdString(c.Name));
    SetState(c.Name, TCameraState::Off, "");
  }
}

void TCameraDock::SetState(const std::string& camera, TCameraState state, const std::string& reason) {
  // For an unknown camera RowOf gives -1, item(-1) is null, and the call does nothing.
  QListWidgetItem* item = list_->item(RowOf(camera));
  if (!item) return;
  const QString name = QString::fromStdString(camera);
  switch (state) {
    case TCameraState::Playing:
      item->setForeground(QColor(0, 128, 0));
      item->setToolTip(name + QStringLiteral(": playing"));
      break;
    case TCameraState::Waiting:
      item->setForeground(QColor(176, 112, 0));
      item->setToolTip(name + QStringLiteral(": waiting") +
                       (reason.empty() ? QString() : QStringLiteral(" — ") + QString::fromStdString(reason)));
      break;
    case TCameraState::Off:
    case TCameraState::Invalid:
      item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
      item->setToolTip(name + QStringLiteral(": off"));
      break;
  }
  item->setData(Qt::UserRole + 1, QString::fromLatin1(CameraStateName(state)));
}

int TCameraDock::RowOf(const std::string& camera) const {
  const QString name = QString::fromStdString(camera);
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->data(Qt::UserRole).toString() == name) return row;
  return -1;
}

}  // namespace npk
