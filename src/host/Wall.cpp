/*
 * Keeps one window per screen, keyed by a screen number that counts from 1, and runs at most one
 * tour over them. Load() fills load_, which the view, tour and camera lookups read, so it has to
 * come before Restore(), OpenViews(), ShowView() or StartTour() can find anything. Those get their
 * windows from WindowFor(), which also wires each window's callbacks back to the wall. A tour
 * lives in tour_ and tourTimer_: its events are carried out, then the timer is armed for the next.
 * Changes to the windows reach the state file through saveTimer_.
 */
#include "host/Wall.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdio>

#include "pipeline/mwajpeg.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "wall/CamerasEdit.h"
#include "wall/WallJson.h"

namespace npk {

namespace {
// The windows' places are kept this long after they last moved.
constexpr int kSaveDelayMs = 500;
}  // namespace

// A missing file is a normal case: a null picture and no error. A file that is there but cannot be
// opened, is too large or does not decode gives a null picture and sets the error.
QImage LoadPlaceholderPicture(std::string* error) {
  const std::string path = PlaceholderPicturePath();
  if (!FileExists(path)) return {};
  QFile file(QString::fromStdString(path));
  constexpr qint64 kMaxPlaceholderBytes = 16 * 1024 * 1024;
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = "Cannot show " + path + ": " + file.errorString().toStdString();
    return {};
  }
  // Checked before readAll(), so that an oversized file is not brought into memory; exactly 16 MiB
  // still passes.
  if (file.size() > kMaxPlaceholderBytes) {
    if (error) *error = "Cannot show " + path + ": larger than 16 MiB";
    return {};
  }
  const QByteArray bytes = file.readAll();
  try {
    TJPEGFileDecompressor decoder;
    return decoder.DecodeToBitmap(
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())));
  } catch (const std::exception& e) {
    if (error) *error = "Cannot show " + path + ": " + e.what();
    return {};
  }
}

// `sources` may be null, and then the cells get none and nothing is started ahead. Otherwise it
// has to outlive the wall, whose destructor still calls it when a tour is running. An empty
// `clock` means TickCountMs.
TWall::TWall(std::string camerasPath, std::string statePath, IWallCellSources* sources,
             std::function<int64_t()> clock)
    : camerasPath_(std::move(camerasPath)),
      statePath_(std::move(statePath)),
      sources_(sources),
      clock_(clock ? std::move(clock) : std::function<int64_t()>(TickCountMs)) {
  tourTimer_.setSingleShot(true);
  connect(&tourTimer_, &QTimer::timeout, this, &TWall::TourTick);
  saveTimer_.setSingleShot(true);
  saveTimer_.setInterval(kSaveDelayMs);
  connect(&saveTimer_, &QTimer::timeout, this, &TWall::SaveState);
  std::string error;
  placeholder_ = LoadPlaceholderPicture(&error);
  if (!error.empty()) std::fprintf(stderr, "npkalto: %s\n", error.c_str());
}

TWall::~TWall() {
  // The order matters: StopTour() writes to the tour's window and SaveState() reads every window,
  // so both come before the clear. With no window open nothing is saved, which would replace the
  // kept places by an empty list.
  StopTour();
  if (!windows_.empty()) SaveState();
  windows_.clear();
}

int64_t TWall::Now() const {
  return clock_();
}

const TCamerasLoad& TWall::Load() {
  // Replaces the whole configuration, so pointers into the former one end here. A running tour
  // goes on unchanged, because tourViews_ holds copies of its views.
  load_ = LoadCamerasFile(camerasPath_);
  for (auto& [screen, window] : windows_) {
    window->ConfigChanged();
    window->SetMessage(ProblemsMessage());
  }
  if (sources_) sources_->CamerasLoaded(load_.Config);
  return load_;
}

std::string TWall::ProblemsMessage() const {
  const std::vector<std::string>& problems = load_.Config.Problems;
  if (problems.empty()) return {};
  if (problems.size() == 1) return problems.front();
  // With three problems this gives the first one followed by "(and 2 more)".
  return problems.front() + " (and " + std::to_string(problems.size() - 1) + " more)";
}

std::vector<QScreen*> TWall::Screens() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  return {screens.begin(), screens.end()};
}

TWallWindow* TWall::Window(int screen) const {
  const auto it = windows_.find(screen);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<TWallWindow*> TWall::Windows() const {
  std::vector<TWallWindow*> out;
  for (const auto& [screen, window] : windows_) out.push_back(window.get());
  return out;
}

std::optional<TView> TWall::ViewNamed(const std::string& name) const {
  const TWallConfig& config = load_.Config;
  // The prefix is tested before the stored views: "group:Yard" asks for the members of "Yard", and
  // a group without members counts as no view.
  if (name.starts_with("group:")) {
    if (config.GroupMembers(name.substr(6)).empty()) return std::nullopt;
    return config.GroupView(name.substr(6));
  }
  if (const TView* view = config.FindView(name)) return *view;
  return std::nullopt;
}

TWallWindow* TWall::WindowFor(int screen, const TScreenState* place) {
  // A window that is already open is returned as it stands; `place` counts only for a new one.
  if (TWallWindow* existing = Window(screen)) return existing;
  auto window = std::make_unique<TWallWindow>(load_.Config, screen, sources_);
  TWallWindow* w = window.get();
  w->SetPlaceholder(placeholder_);
  w->OnSaveView = [this](const TView& view, std::string* error) { return SaveView(view, error); };
  // The reference's window is only compared by address with the open windows, not followed, so a
  // reference to a window closed meanwhile gives an empty name.
  w->CameraOfCell = [this](TCellRef ref) -> std::string {
    for (const auto& [n, other] : windows_)
      if (reinterpret_cast<quintptr>(other.get()) == ref.Window && other->Cell(ref.Cell))
        return other->Cell(ref.Cell)->Camera();
    return {};
  };
  w->OnChanged = [this] { ScheduleSave(); };
  w->OnClosed = [this, screen] {
    // The last window closing ends the program: its place is kept for the
    // next start. One of several is forgotten, once its close has run.
    if (windows_.size() < 2) return;
    // Erasing destroys the window whose close handler is still running, hence the wait for the
    // event loop. The tour stops before the erase, while its window can still be found.
    QTimer::singleShot(0, this, [this, screen] {
      if (tour_ && tourScreen_ == screen) StopTour();
      windows_.erase(screen);
      SaveState();
    });
  };
  // Input in any of the windows holds the tour, not only in the one that shows it. The timer is
  // armed again because the hold can move the next due time.
  w->OnUserInput = [this] {
    if (!tour_) return;
    tour_->Hold(Now());
    ArmTourTimer();
  };
  w->OnTourKey = [this, screen] {
    std::string error;
    if (tour_)
      StopTour();
    else if (load_.Config.Tours.empty())
      Window(screen)->SetMessage("The cameras file holds no tour");
    else if (!StartTour(load_.Config.Tours.front().Name, screen, &error))
      Window(screen)->SetMessage(error);
  };
  w->OnTourStep = [this](int delta) {
    if (!tour_) return;
    for (const TTourEvent& e : tour_->StepBy(delta, Now()))
      if (e.Kind == TTourEvent::TKind::Show) ShowTourStep(e.Step);
    ArmTourTimer();
  };
  w->OnTourChosen = [this, screen](const std::string& name) {
    std::string error;
    if (name.empty())
      StopTour();
    else if (!StartTour(name, screen, &error))
      Window(screen)->SetMessage(error);
  };
  const std::vector<QScreen*> screens = Screens();
  QScreen* on = screen >= 1 && screen <= static_cast<int>(screens.size())
                    ? screens[static_cast<size_t>(screen - 1)]
                    : QGuiApplication::primaryScreen();
  const QRect bounds = on ? on->availableGeometry() : QRect(0, 0, 1280, 720);
  // A kept place that no longer touches the screen's usable area, say after a change of
  // resolution, would open out of sight; the window then fills that area instead.
  w->setGeometry(place && place->Geometry.intersects(bounds) ? place->Geometry : bounds);
  if (place && place->FullScreen)
    w->showFullScreen();
  else
    w->show();
  w->SetMessage(ProblemsMessage());
  windows_[screen] = std::move(window);
  return w;
}

std::vector<std::string> TWall::OpenViews(const std::vector<std::string>& names, int screen) {
  std::vector<std::string> problems;
  const int count = static_cast<int>(Screens().size());
  for (const std::string& name : names) {
    const auto view = ViewNamed(name);
    if (!view) {
      problems.push_back("no view '" + name + "' in " + camerasPath_);
      continue;
    }
    // A `screen` of 1 or more sends every name there, so the last one stays on show. Below 1, each
    // view takes its own screen if that is free, else the first free one. With two screens, A for
    // screen 2 and then B and C for none: A goes to 2, B to 1, and C is reported as having no
    // screen left.
    int target = screen;
    if (target < 1 && view->Screen >= 1 && view->Screen <= count && !Window(view->Screen))
      target = view->Screen;
    for (int n = 1; target < 1 && n <= count; ++n)
      if (!Window(n)) target = n;
    if (target < 1 || target > count) {
      problems.push_back("no screen left for view '" + name + "'");
      continue;
    }
    if (view->Screen > count)
      problems.push_back("view '" + name + "' is for screen " + std::to_string(view->Screen) +
                         ", which is not there; shown on screen " + std::to_string(target));
    WindowFor(target, nullptr)->ShowView(*view);
  }
  return problems;
}

std::vector<std::string> TWall::Restore() {
  std::vector<std::string> problems;
  const TWallState state = LoadWallState(statePath_, problems);
  const std::vector<QScreen*> screens = Screens();
  for (const TScreenState& s : state.Screens) {
    // The same monitor by its name, wherever it is in the order now.
    int screen = 0;
    // A monitor saved as screen 1 that is now second in the list gives i = 1 and so screen 2.
    for (size_t i = 0; i < screens.size(); ++i)
      if (!s.ScreenName.empty() && screens[i]->name().toStdString() == s.ScreenName)
        screen = static_cast<int>(i) + 1;
    // With no monitor of that name, the saved number serves as long as there are that many
    // screens.
    if (screen == 0 && s.Screen <= static_cast<int>(screens.size())) screen = s.Screen;
    if (screen == 0 || Window(screen)) {
      problems.push_back("the wall's screen " + std::to_string(s.Screen) + " is not there now");
      continue;
    }
    auto view = ViewNamed(s.View);
    // A view that has been renamed or removed since the save is replaced by the first one of the
    // file, so the window still opens.
    if (!view && !load_.Config.Views.empty()) view = load_.Config.Views.front();
    if (!view) continue;
    WindowFor(screen, &s)->ShowView(*view);
  }
  // Reached on a first start, or when no saved screen could be used.
  if (windows_.empty()) {
    if (load_.Config.Views.empty())
      problems.push_back(camerasPath_ + " holds no view to show");
    else
      for (const std::string& p : OpenViews({load_.Config.Views.front().Name})) problems.push_back(p);
  }
  return problems;
}

bool TWall::ShowView(const std::string& name, int screen, std::string* error) {
  const auto view = ViewNamed(name);
  if (!view) {
    if (error) *error = "no view '" + name + "'";
    return false;
  }
  const int screens = static_cast<int>(Screens().size());
  // Screen 0 means the view's own screen, or screen 1 if it names none or one that is not there.
  if (screen == 0) screen = view->Screen >= 1 && view->Screen <= screens ? view->Screen : 1;
  if (screen < 1 || screen > screens) {
    if (error) *error = "no screen " + std::to_string(screen);
    return false;
  }
  // The operator takes the screen over from its tour.
  if (tour_ && tourScreen_ == screen) StopTour();
  WindowFor(screen, nullptr)->ShowView(*view);
  return true;
}

bool TWall::SwapCells(int screen, int a, int b, std::string* error) {
  TWallWindow* w = Window(screen);
  if (!w || a < 1 || b < 1 || a > w->CellCount() || b > w->CellCount()) {
    if (error) *error = w ? "no such cell" : "no window on screen " + std::to_string(screen);
    return false;
  }
  w->SwapCells(a, b);
  return true;
}

bool TWall::StartTour(const std::string& name, int screen, std::string* error) {
  const TTour* tour = load_.Config.FindTour(name);
  if (!tour) {
    if (error) *error = "no tour '" + name + "'";
    return false;
  }
  // Steps whose view cannot be made are left out, so the step numbers count what remains: four
  // steps with one lost run as "1 of 3" to "3 of 3".
  std::vector<TView> views;
  for (const TTourStep& step : tour->Steps)
    if (auto view = load_.Config.StepView(step)) views.push_back(std::move(*view));
  if (views.empty()) {
    if (error) *error = "tour '" + name + "' has no view to show";
    return false;
  }
  if (screen < 1) screen = windows_.empty() ? 1 : windows_.begin()->first;
  if (screen > static_cast<int>(Screens().size())) {
    if (error) *error = "no screen " + std::to_string(screen);
    return false;
  }
  // Every check comes before this, so a request that fails leaves the running tour alone.
  // StopTour() also clears tourName_, so the new name has to be set after it.
  StopTour();
  tourName_ = name;
  tourScreen_ = screen;
  tourViews_ = std::move(views);
  tour_ = std::make_unique<TTourStepper>(static_cast<int>(tourViews_.size()), int64_t{tour->Seconds} * 1000);
  // Makes the window if there is none yet; without one ShowTourStep() would stop the tour at its
  // first step.
  WindowFor(screen, nullptr);
  for (const TTourEvent& e : tour_->Start(Now())) {
    if (e.Kind == TTourEvent::TKind::Show) ShowTourStep(e.Step);
    if (e.Kind == TTourEvent::TKind::Prestart) PrestartStep(e.Step);
  }
  ArmTourTimer();
  return true;
}

void TWall::StopTour() {
  if (!tour_) return;
  // Reset first, since a null tour_ is what the rest of the wall takes as "no tour".
  tour_.reset();
  tourTimer_.stop();
  // The next step's sources started ahead go, unless a cell shows them.
  if (sources_) sources_->Prestart({});
  if (TWallWindow* w = Window(tourScreen_)) w->SetStatusText("View " + w->View().Name);
  tourName_.clear();
}

void TWall::TourTick() {
  if (!tour_) return;
  for (const TTourEvent& e : tour_->Advance(Now())) {
    if (e.Kind == TTourEvent::TKind::Show) ShowTourStep(e.Step);
    if (e.Kind == TTourEvent::TKind::Prestart) PrestartStep(e.Step);
  }
  ArmTourTimer();
}

void TWall::ShowTourStep(int step) {
  TWallWindow* w = Window(tourScreen_);
  // This can end the tour in the middle of a caller's event loop; ArmTourTimer(), which the
  // callers run afterwards, accepts a null tour_.
  if (!w) return StopTour();
  w->ShowView(tourViews_[static_cast<size_t>(step)]);
  // Shown: what was started ahead and is not in its cells goes.
  if (sources_) sources_->Prestart({});
  w->SetStatusText("Tour " + tourName_ + ": " + tourViews_[static_cast<size_t>(step)].Name + " (" +
                   std::to_string(step + 1) + " of " + std::to_string(tourViews_.size()) + ")");
}

void TWall::PrestartStep(int step) {
  if (!sources_) return;
  std::vector<const TCamera*> cameras;
  // Cameras are looked up by name in the present configuration: a name it does not hold is passed
  // over, and a camera in two cells is listed once.
  for (const std::string& name : tourViews_[static_cast<size_t>(step)].Cells)
    if (const TCamera* c = load_.Config.FindCamera(name);
        c && std::find(cameras.begin(), cameras.end(), c) == cameras.end())
      cameras.push_back(c);
  sources_->Prestart(cameras);
}

void TWall::ArmTourTimer() {
  const int64_t due = tour_ ? tour_->NextDueMs() : kNeverMs;
  if (due == kNeverMs) {
    tourTimer_.stop();
    return;
  }
  // Due at 12000 with the clock at 9500 waits 2500 ms; a time already past fires at once. The cap
  // of a day keeps the value within an int, and a timer that wakes early is armed again by
  // TourTick(). Being single-shot, it has to be armed after each change to the tour.
  tourTimer_.start(static_cast<int>(std::clamp<int64_t>(due - Now(), 0, 24 * 3600 * 1000)));
}

QJsonObject TWall::WallJson() const {
  TWallSnapshot wall;
  for (const auto& [screen, window] : windows_) wall.Screens.push_back(window->Snapshot());
  // Steps count from 0 inside the wall and from 1 in the JSON.
  if (tour_) wall.Tour = TTourSnapshot{tourName_, tour_->Shown() + 1};
  return npk::WallJson(wall);
}

QJsonObject TWall::CamerasJson() const {
  std::map<std::string, TCameraStatus> status;
  if (sources_) {
    for (const TCamera& c : load_.Config.Cameras) status[c.Name] = sources_->CameraStatus(c.Name);
  } else {
    // Without sources the windows are the only evidence: a camera counts as playing if some cell
    // has its picture, and the others get no entry.
    for (const auto& [screen, window] : windows_)
      for (int n = 1; n <= window->CellCount(); ++n)
        if (const TWallCell* cell = window->Cell(n); cell->HasCameraPicture())
          status[cell->Camera()].State = TCameraState::Playing;
  }
  return npk::CamerasJson(camerasPath_, load_.Config, status);
}

TWallState TWall::State() const {
  TWallState state;
  for (const auto& [screen, window] : windows_) {
    TScreenState s;
    s.Screen = screen;
    s.ScreenName = window->screen() ? window->screen()->name().toStdString() : "";
    s.FullScreen = window->windowState() & Qt::WindowFullScreen;
    // The geometry in full screen is the whole monitor; the normal one is kept so that leaving
    // full screen after a restart finds the former size.
    s.Geometry = s.FullScreen ? window->normalGeometry() : window->geometry();
    s.View = window->View().Name;
    state.Screens.push_back(std::move(s));
  }
  return state;
}

void TWall::ScheduleSave() {
  // Starting a running timer begins its wait again, so a drag makes one write: changes at 0, 200
  // and 400 ms are saved at about 900 ms.
  saveTimer_.start();
}

void TWall::SaveState() {
  // A save made directly also covers the one that was waiting.
  saveTimer_.stop();
  std::string error;
  if (!SaveWallState(statePath_, State(), &error))
    for (auto& [screen, window] : windows_) window->SetMessage("Cannot keep the wall's windows: " + error);
}

bool TWall::SaveView(const TView& view, std::string* error) {
  if (!SaveViewToFile(camerasPath_, view, error)) return false;
  // Reads the file back so that load_ and all windows know the saved view; a failed write returns
  // before this and leaves the configuration as it was.
  Load();
  return true;
}

}  // namespace npk
