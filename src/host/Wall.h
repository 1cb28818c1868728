// The wall: the cameras file, a window per screen showing a view, the tour
// running through views, and what is kept between runs (the state file).
// The bus's Wall object and the command line call it; the windows are its.
#pragma once

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/WallSources.h"
#include "host/WallWindow.h"
#include "wall/CamerasFile.h"
#include "wall/TourStepper.h"
#include "wall/WallState.h"

class QScreen;

namespace npk {

class TWall final : public QObject {
  Q_OBJECT
 public:
  // clock: milliseconds on a monotonic clock (tests give their own).
  TWall(std::string camerasPath, std::string statePath, IWallCellSources* sources = nullptr,
        std::function<int64_t()> clock = nullptr);
  // Keeps the windows' state, then closes them.
  ~TWall() override;

  // Reads the cameras file (again); the windows follow it.
  const TCamerasLoad& Load();
  const TWallConfig& Config() const { return load_.Config; }
  const std::string& CamerasPath() const { return camerasPath_; }

  // A window per named view: each on its view's screen, or `screen` when
  // given, or the first screen without a window. Problems as lines.
  std::vector<std::string> OpenViews(const std::vector<std::string>& names, int screen = 0);
  // The windows of the last run, each on its screen when that is there; the
  // file's first view when there were none.
  std::vector<std::string> Restore();

  // A view (or "group:NAME") on a screen, its window made when it has none;
  // screen 0 is the view's own screen, else the first.
  bool ShowView(const std::string& name, int screen, std::string* error);
  bool SwapCells(int screen, int a, int b, std::string* error);
  // A tour on a screen's window (the first window's when 0).
  bool StartTour(const std::string& name, int screen, std::string* error);
  void StopTour();
  // What the tour's timer runs; tests call it on their clock.
  void TourTick();
  const TTourStepper* Tour() const { return tour_.get(); }
  const std::string& TourName() const { return tourName_; }

  TWallWindow* Window(int screen) const;
  std::vector<TWallWindow*> Windows() const;
  // The screens as the wall numbers them (from 1, in the system's order).
  static std::vector<QScreen*> Screens();

  QJsonObject WallJson() const;
  QJsonObject CamerasJson() const;
  TWallState State() const;
  void SaveState();
  // Writes the view into the cameras file and reads the file again.
  bool SaveView(const TView& view, std::string* error);

 private:
  TWallWindow* WindowFor(int screen, const TScreenState* place);
  std::optional<TView> ViewNamed(const std::string& name) const;
  void ShowTourStep(int step);
  void ArmTourTimer();
  void PrestartStep(int step);
  void ScheduleSave();
  std::string ProblemsMessage() const;
  int64_t Now() const;

  std::string camerasPath_;
  std::string statePath_;
  IWallCellSources* sources_;
  std::function<int64_t()> clock_;
  TCamerasLoad load_;
  QImage placeholder_;
  std::map<int, std::unique_ptr<TWallWindow>> windows_;  // by screen
  std::unique_ptr<TTourStepper> tour_;
  std::string tourName_;
  int tourScreen_ = 0;
  std::vector<TView> tourViews_;
  QTimer tourTimer_;
  QTimer saveTimer_;
};

// The placeholder picture of the settings directory (NPkalto.jpg), decoded
// once; null when there is none or it does not decode.
QImage LoadPlaceholderPicture(std::string* error);

}  // namespace npk
