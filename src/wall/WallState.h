// What the wall keeps between runs ($XDG_STATE_HOME/npkalto/wall.toml): per
// screen its window's place and the view it showed, so that the next start
// with a cameras file and no other argument shows them again.
#pragma once

#include <QRect>
#include <string>
#include <string_view>
#include <vector>

namespace npk {

struct TScreenState {
  int Screen = 0;          // 1, 2, ...: the screens' order, as the views name them
  std::string ScreenName;  // the screen it was on (QScreen::name), found again when the order changes
  QRect Geometry;          // the window's normal (not full-screen) place
  bool FullScreen = false;
  std::string View;
  bool operator==(const TScreenState&) const = default;
};

struct TWallState {
  std::vector<TScreenState> Screens;  // by screen, each once
  bool operator==(const TWallState&) const = default;
};

// StateDirectory() + "/wall.toml".
std::string DefaultWallStatePath();

// The text's screens; an entry that does not read is one line in problems
// ("wall.toml:LINE: ...") and is left out.
TWallState ReadWallStateText(std::string_view text, std::vector<std::string>& problems);
std::string WallStateText(const TWallState& state);

// A missing file is an empty state.
TWallState LoadWallState(const std::string& path, std::vector<std::string>& problems);
bool SaveWallState(const std::string& path, const TWallState& state, std::string* error);

}  // namespace npk
