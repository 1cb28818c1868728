// The wall as scripts read it: the JSON of the bus's Wall() and Cameras()
// and of --dump-state's "wall", built from what the windows know.
#pragma once

#include <QJsonObject>
#include <QRect>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wall/WallConfig.h"

namespace npk {

enum class TCameraState { Invalid, Off, Waiting, Playing };
const char* CameraStateName(TCameraState state);  // "off", "waiting", "playing"

struct TCellSnapshot {
  int Cell = 0;        // from 1, in the layout's order
  std::string Camera;  // "" for an empty cell
  TStreamChoice Stream = TStreamChoice::None;
  TCameraState State = TCameraState::Off;
  int64_t Frames = 0;  // pictures shown in the cell
  QRect Rect;          // in the window
};

struct TScreenSnapshot {
  int Screen = 0;  // from 1
  std::string View;
  QRect Geometry;  // the window's, on the desktop
  std::vector<TCellSnapshot> Cells;
};

struct TTourSnapshot {
  std::string Name;
  int Step = 0;  // from 1
};

struct TWallSnapshot {
  std::vector<TScreenSnapshot> Screens;
  std::optional<TTourSnapshot> Tour;
};

// {"screens": [{"screen": 1, "view": "Outside", "geometry": [x, y, w, h],
//   "cells": [{"cell": 1, "camera": "Gate", "stream": "sub", "state": "playing",
//   "frames": 123, "rect": [x, y, w, h]}]}], "tour": {"name": "Night", "step": 2}}
// ("tour" is null without one; an empty cell's camera and stream are "" and its state "empty").
QJsonObject WallJson(const TWallSnapshot& wall);

// What a camera is doing, for Cameras(); a camera without an entry is off.
struct TCameraStatus {
  TCameraState State = TCameraState::Off;
  std::string Reason;  // why it is waiting
};

// {"file": PATH, "cameras": [{"name", "url", "main", "groups", "record",
//   "state", "reason"}], "views": [{"name", "layout", "cells", "group",
//   "screen"}], "tours": [{"name", "steps", "seconds"}], "problems": [...]}
// URLs without their userinfo ("rtsp://***@host/..."); never a password.
QJsonObject CamerasJson(const std::string& file, const TWallConfig& config,
                        const std::map<std::string, TCameraStatus>& status);

}  // namespace npk
