// The seam where the wall's cells get their pictures. The window says what
// each cell is to show; whoever implements this (the wall's sources: one
// source per camera however often it is shown, made by the panel sources'
// factory) hands pictures back through the cell's ShowPicture and sets its
// marks. Without one, each cell shows the placeholder and its camera's name.
#pragma once

#include <QSize>
#include <string>
#include <vector>

#include "wall/WallConfig.h"
#include "wall/WallJson.h"
#include "wall/WallLayout.h"

namespace npk {

class TWallCell;

class IWallCellSources {
 public:
  virtual ~IWallCellSources() = default;
  // The cell shows `camera` (nullptr: nothing) from `stream` from now on.
  // Called only for a cell whose camera or stream changed: a swap is two
  // calls, and a camera that stays shown elsewhere keeps its source.
  virtual void CellChanged(TWallCell& cell, const TCamera* camera, TStreamChoice stream) = 0;
  // The cell's picture area changed size; pictures are wanted at it.
  virtual void CellResized(TWallCell& cell, QSize pictureArea) = 0;
  // The cell is about to go with its window. (A cell past a smaller view
  // stays, hidden and empty: it is told it shows nothing.)
  virtual void CellGone(TWallCell& cell) = 0;
  // A tour's next step is shown in a second: its cameras' sources start now,
  // so that its cells have pictures when it is. The next call (empty once
  // the step is shown, or the tour ends) lets go of those no cell shows.
  virtual void Prestart(const std::vector<const TCamera*>& cameras) = 0;
  // The cameras file was read (again): what it asks for beyond the cells
  // (recordings) follows it.
  virtual void CamerasLoaded(const TWallConfig& /*config*/) {}
  // What the cell's source is doing, and a camera's (for the JSON and the
  // camera list).
  virtual TCameraState CellState(const TWallCell& cell) const = 0;
  virtual TCameraStatus CameraStatus(const std::string& camera) const = 0;
};

}  // namespace npk
