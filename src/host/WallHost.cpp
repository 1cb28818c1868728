/*
 * Sets up the wall for a host run without controls: the options become a recording folder and a
 * cameras file path, then the shared sources, then the wall that shows them. The constructor
 * builds the sources first because the wall gets a plain pointer to them, so they must also be the
 * last to go. Open works on what the wall loaded and fills it from the views, the tour or the last
 * run's windows. It gathers problems on the way and fails only when there is no cameras file or no
 * window came of it.
 */
#include "host/WallHost.h"

#include <QPainter>

#include "host/WallLogin.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextConv.h"
#include "recording/RecordingFolder.h"
#include "wall/CamerasFile.h"
#include "wall/WallState.h"

namespace npk {

// A folder from the command line goes on as typed, and the settings file is then not read at all;
// only the settings file's value is trimmed.
std::string WallRecordingFolder(const std::string& fromCommandLine) {
  // The control's rule: the command line's folder, else the settings file's
  // "directory", else the user's videos folder.
  const std::string named =
      fromCommandLine.empty()
          ? Trim(TIniFile::Load(SettingsFilePath()).ReadString("General", "directory", ""))
          : fromCommandLine;
  return UserRecordingFolder(named, DefaultRecordingFolder(), CurrentDirectory());
}

namespace {
std::string CamerasPathOf(const THostOptions& options) {
  return options.camerasFile.empty() ? DefaultCamerasFilePath() : options.camerasFile;
}
}  // namespace

std::string CamerasFileMissing(const THostOptions& options) {
  const std::string path = CamerasPathOf(options);
  if (FileExists(path)) return {};
  return options.wallAsked ? "cannot read the cameras file " + path + ": No such file"
                           : "no stream URL, page or --param given, and no cameras file " + path +
                                 " for the wall (see --help)";
}

TWallHost::TWallHost(const THostOptions& options) : options_(options) {
  TWallFeedSettings settings;
  settings.recordingFolder = WallRecordingFolder(options.recordingFolder);
  feeds_ = std::make_unique<TWallFeeds>(std::move(settings));
  feeds_->AskPassword = [](const std::string& camera, const std::string& user, QWidget* near,
                           TPasswordAnswer answer) {
    AskCameraPassword(near, camera, user, std::move(answer));
  };
  wall_ = std::make_unique<TWall>(CamerasPathOf(options), DefaultWallStatePath(), feeds_.get());
}

TWallHost::~TWallHost() {
  // The windows first (their state kept), then the sources behind them.
  wall_.reset();
  feeds_.reset();
}

bool TWallHost::Open(std::vector<std::string>& problems, std::string& error) {
  const TCamerasLoad& load = wall_->Load();
  const std::string& path = wall_->CamerasPath();
  if (!load.Found) {
    error = CamerasFileMissing(options_);
    // CamerasFileMissing looks at the disk again and returns an empty text when the file exists by
    // now, so a failure still needs a text of its own.
    if (error.empty()) error = "cannot read the cameras file " + path;
    return false;
  }
  problems = load.Config.Problems;
  if (!options_.views.empty())
    for (const std::string& p : wall_->OpenViews(options_.views, options_.screen)) problems.push_back(p);
  if (!options_.tour.empty()) {
    std::string why;
    if (!wall_->StartTour(options_.tour, options_.screen, &why))
      problems.push_back("--tour " + options_.tour + ": " + why);
  }
  // The last run's windows come back only when nothing was asked for. A view or tour that was
  // asked for but failed does not bring them back.
  if (options_.views.empty() && options_.tour.empty())
    for (const std::string& p : wall_->Restore()) problems.push_back(p);
  if (wall_->Windows().empty()) {
    error = "nothing of " + path + " to show";
    return false;
  }
  return true;
}

QImage TWallHost::Snapshot() const {
  QRect all;
  // The union can begin left of or above zero, so each window is drawn relative to its corner. Two
  // 1920x1080 windows at x -1920 and 0 give a 3840x1080 picture, with the windows drawn at x 0 and
  // 1920.
  for (const TWallWindow* w : wall_->Windows()) all |= w->geometry();
  if (all.isEmpty()) return {};
  QImage out(all.size(), QImage::Format_RGB32);
  out.fill(Qt::black);
  QPainter p(&out);
  for (TWallWindow* w : wall_->Windows()) p.drawPixmap(w->geometry().topLeft() - all.topLeft(), w->grab());
  return out;
}

}  // namespace npk
