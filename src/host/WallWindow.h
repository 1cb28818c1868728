// A window of the wall on one screen: a view's cells laid out as its layout
// says (big cells span), one status line, the camera list at the side. The
// operator arranges it by hand: a camera dragged onto a cell, a cell onto
// another (they swap), the cell's menu; Ctrl+S keeps the view in the cameras
// file. What a cell shows comes through IWallCellSources.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display/StatusMessages.h"
#include "host/CameraDock.h"
#include "host/WallCell.h"
#include "host/WallSources.h"
#include "wall/WallConfig.h"
#include "wall/WallJson.h"

class QMenu;

namespace npk {

class TStatusBar;

// The status line's owners: the window's own message, then the others'.
inline constexpr int kWallWindowOwner = 0;
inline constexpr int kWallMessageOwners = 1;

class TWallWindow final : public QMainWindow {
  Q_OBJECT
 public:
  // config outlives the window (the wall owns it); screen counts from 1.
  TWallWindow(const TWallConfig& config, int screen, IWallCellSources* sources, QWidget* parent = nullptr);
  ~TWallWindow() override;

  int Screen() const { return screen_; }
  // The view's cells, each with its camera; a cell that keeps its camera
  // keeps its source.
  void ShowView(const TView& view);
  // The view as arranged now.
  const TView& View() const { return view_; }

  int CellCount() const { return static_cast<int>(view_.Cells.size()); }
  TWallCell* Cell(int number) const;  // from 1; nullptr past the view's cells
  // "" empties the cell.
  void PutCamera(int cell, const std::string& camera);
  void SwapCells(int a, int b);
  // A cell alone over the whole area (double-click); again, or Esc, goes back.
  void ToggleEnlarged(int cell);
  int Enlarged() const { return enlarged_; }
  void ToggleDock();
  TCameraDock* Dock() const { return dock_; }
  void ToggleFullScreen();
  // The placeholder picture of the cells whose camera has shown nothing yet.
  void SetPlaceholder(const QImage& placeholder);
  // The cameras file was read again: the list follows it, and a cell whose
  // camera is gone is emptied.
  void ConfigChanged();

  TStatusBar* StatusLine() const { return status_; }
  void SetStatusText(const std::string& text);  // the view and the tour
  // The window's own message (the file's problems, a save); "" takes it back.
  void SetMessage(const std::string& text, TMessageKind kind = TMessageKind::Problem);
  // A message of someone else's (a camera, its recording; owners from
  // kWallMessageOwners up): the line shows the newest problem still
  // standing, else the newest notice.
  void SetOwnedMessage(int owner, const std::string& text, TMessageKind kind = TMessageKind::Problem);
  const TStatusMessages& Messages() const { return messages_; }
  // The cells' area in the window.
  QRect CellArea() const;
  // The main or sub-stream for a cell, by its size (ChooseStream).
  TStreamChoice StreamOf(const TWallCell& cell) const;
  TScreenSnapshot Snapshot() const;
  // The cell's menu: "Camera…", "Empty", "Save view", "Save view as…", and
  // the tours of the file.
  QMenu* BuildCellMenu(TWallCell& cell);
  // Ctrl+S.
  void SaveView();
  void SaveViewAs();

  // Writes the view into the cameras file (the wall's); false with the reason.
  std::function<bool(const TView&, std::string* error)> OnSaveView;
  // The dialogs, which tests replace: a view's new name, a camera for a cell.
  std::function<std::optional<std::string>(const std::string& current)> AskViewName;
  std::function<std::optional<std::string>(const std::vector<std::string>& cameras)> AskCamera;
  // The camera of a cell of another window of the wall ("" when none).
  std::function<std::string(TCellRef)> CameraOfCell;
  // The view, the window's place or its state changed (the wall keeps them).
  std::function<void()> OnChanged;
  // The operator closed the window.
  std::function<void()> OnClosed;
  // A key or a click (a tour holds its step), T, PageUp/PageDown.
  std::function<void()> OnUserInput;
  std::function<void()> OnTourKey;
  std::function<void(int delta)> OnTourStep;
  // The menu's tour ("" stops the one running).
  std::function<void(const std::string& tour)> OnTourChosen;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  TWallCell* MakeCell(int number);
  void LayOutCells();
  // Sets a cell's camera and tells the sources what changed.
  void SetCellCamera(int index, const std::string& camera);
  void TellSources(int index);
  void ArrangementChanged();
  void Changed();
  void ShowMessages();

  struct TTold {
    std::string camera;
    TStreamChoice stream = TStreamChoice::None;
  };

  const TWallConfig& config_;
  int screen_;
  IWallCellSources* sources_;
  TView view_;
  std::vector<TWallCell*> cells_;  // made as needed, up to 64; those past the view hidden
  std::vector<TTold> told_;        // what the sources were last told per cell
  int enlarged_ = 0;
  QImage placeholder_;
  QWidget* area_;
  TStatusBar* status_;
  TStatusMessages messages_;
  TCameraDock* dock_;
};

}  // namespace npk
