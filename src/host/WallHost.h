// The host's wall: when the host runs without controls, the cameras file's
// windows, the sources behind their cells, the login that asks a camera's
// withheld password, the folder the `record` cameras go to, and what a
// script takes away (the snapshot of every window, the wall's JSON).
#pragma once

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "host/CommandLine.h"
#include "host/Wall.h"
#include "host/WallFeeds.h"

namespace npk {

class TWallHost {
 public:
  explicit TWallHost(const THostOptions& options);
  ~TWallHost();
  TWallHost(const TWallHost&) = delete;
  TWallHost& operator=(const TWallHost&) = delete;

  // Reads the cameras file and opens what the options ask for: the views,
  // the tour, else the windows of the last run. `problems` gets the file's
  // problem lines and the views' and tour's; false (with `error`) when there
  // is nothing to show.
  bool Open(std::vector<std::string>& problems, std::string& error);

  TWall& Wall() { return *wall_; }
  TWallFeeds& Feeds() { return *feeds_; }
  // Every window in one picture, each where it stands on the desktop.
  QImage Snapshot() const;

 private:
  const THostOptions& options_;
  std::unique_ptr<TWallFeeds> feeds_;  // outlives the wall: its windows' cells tell it when they go
  std::unique_ptr<TWall> wall_;
};

// Why the wall of these options has no cameras file to read; empty when it has.
std::string CamerasFileMissing(const THostOptions& options);

// Where the wall records its `record` cameras: the user's recording folder
// (--recording-folder, else the settings file's "directory", else
// $XDG_VIDEOS_DIR/NPKalto), as the control's recordings.
std::string WallRecordingFolder(const std::string& fromCommandLine);

}  // namespace npk
