// The wall's side list of the cameras (hidden until C): each camera with
// its state (playing, waiting with its reason as the tooltip, off), dragged
// from here onto a cell to show it there.
#pragma once

#include <QDockWidget>
#include <QListWidget>
#include <string>

#include "wall/WallConfig.h"
#include "wall/WallJson.h"

namespace npk {

class TCameraList final : public QListWidget {
  Q_OBJECT
 public:
  explicit TCameraList(QWidget* parent);
  // What a drag of the row carries (a camera's name).
  QMimeData* DragData(int row) const;

 protected:
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
};

class TCameraDock final : public QDockWidget {
  Q_OBJECT
 public:
  explicit TCameraDock(QWidget* parent);
  void SetCameras(const TWallConfig& config);
  void SetState(const std::string& camera, TCameraState state, const std::string& reason);
  TCameraList* List() const { return list_; }
  // The row of a camera, -1 for none.
  int RowOf(const std::string& camera) const;

 private:
  TCameraList* list_;
};

}  // namespace npk
