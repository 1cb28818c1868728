/*
 * Shows one screen's grid of camera cells and keeps three records in step: view_ (which camera
 * belongs in which cell), the cells themselves, and told_ (the camera and stream last reported to
 * the sources). Drops, menus and new views change view_ first, then the cells, and TellSources
 * passes on only what differs from told_. Resizes take the same last step, because a cell's size
 * helps to choose its stream. Cells are made when first needed and hidden, not deleted, when a
 * smaller view follows, so cells_ can be longer than the view. Callbacks such as OnChanged and
 * OnSaveView are optional and tested before use.
 */
#include "host/WallWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>

#include "display/Components.h"
#include "wall/WallLayout.h"

namespace npk {

namespace {

// Cancel and a blank name both give nothing, so a caller that gets a name has one that is trimmed
// and not empty: "  Yard " comes back as "Yard".
std::optional<std::string> AskViewNameByDialog(QWidget* parent, const std::string& current) {
  bool ok = false;
  const QString name =
      QInputDialog::getText(parent, QStringLiteral("Save view as"),
                            QStringLiteral("Name of the view (an existing view of that name is "
                                           "replaced):"),
                            QLineEdit::Normal, QString::fromStdString(current), &ok);
  if (!ok || name.trimmed().isEmpty()) return std::nullopt;
  return name.trimmed().toStdString();
}

// The list is not editable, so the result is one of the given names. The first is preselected, and
// the caller must see to it that the list is not empty.
std::optional<std::string> AskCameraByDialog(QWidget* parent, const std::vector<std::string>& cameras) {
  QStringList names;
  for (const std::string& c : cameras) names << QString::fromStdString(c);
  bool ok = false;
  const QString name = QInputDialog::getItem(parent, QStringLiteral("Camera"),
                                             QStringLiteral("Camera for the cell:"), names, 0, false, &ok);
  if (!ok) return std::nullopt;
  return name.toStdString();
}

}  // namespace

TWallWindow::TWallWindow(const TWallConfig& config, int screen, IWallCellSources* sources, QWidget* parent)
    : QMainWindow(parent), config_(config), screen_(screen), sources_(sources) {
  setObjectName(QStringLiteral("Wall%1").arg(screen));
  auto* central = new TWinControl(this);
  central->setObjectName(QStringLiteral("WallCentral"));
  setCentralWidget(central);
  status_ = new TStatusBar(central, QStringLiteral("WallStatus"));
  status_->Panels().resize(2);
  status_->SetPanelWidth(0, 240);
  SetAlign(status_, TAlign::alBottom);
  area_ = new QWidget(central);
  area_->setObjectName(QStringLiteral("WallCells"));
  area_->setAutoFillBackground(true);
  QPalette dark = area_->palette();
  dark.setColor(QPalette::Window, QColor(24, 24, 24));
  area_->setPalette(dark);
  SetAlign(area_, TAlign::alClient);
  // The cells have no Qt layout. The filter sees each resize of the area, also one caused by the
  // alignment beside the status bar, and places the cells again.
  area_->installEventFilter(this);
  dock_ = new TCameraDock(this);
  addDockWidget(Qt::LeftDockWidgetArea, dock_);
  dock_->hide();
  dock_->SetCameras(config_);
  // These are defaults an owner may replace. SaveViewAs and the cell menu call them without a
  // test, so they must stay set.
  AskViewName = [this](const std::string& current) { return AskViewNameByDialog(this, current); };
  AskCamera = [this](const std::vector<std::string>& cameras) { return AskCameraByDialog(this, cameras); };
  setWindowTitle(QStringLiteral("NPKalto wall, screen %1").arg(screen));
}

// The cells are children of the area and are deleted only after this body has run, so the sources
// still get whole objects. Hidden cells past the view are reported too.
TWallWindow::~TWallWindow() {
  if (sources_)
    for (TWallCell* cell : cells_) sources_->CellGone(*cell);
}

// Cell numbers begin at 1 and cells_ at 0, so cell 1 is cells_[0]. Numbers outside the view give
// nullptr.
TWallCell* TWallWindow::Cell(int number) const {
  if (number < 1 || number > CellCount()) return nullptr;
  return cells_[static_cast<size_t>(number - 1)];
}

TWallCell* TWallWindow::MakeCell(int number) {
  // The window's address goes along as its identity. A drop compares it with the reference's
  // window to tell a swap within this window from a camera brought over from another.
  auto* cell = new TWallCell(area_, number, reinterpret_cast<quintptr>(this));
  cell->SetPlaceholder(placeholder_);
  cell->OnCameraDropped = [this](TWallCell& c, const std::string& camera) {
    if (OnUserInput) OnUserInput();
    // A name the cameras file does not hold is dropped without effect, though the drop still
    // counts as user input.
    if (config_.FindCamera(camera)) PutCamera(c.Number(), camera);
  };
  cell->OnCellDropped = [this](TWallCell& c, TCellRef from) {
    if (OnUserInput) OnUserInput();
    if (from.Window == reinterpret_cast<quintptr>(this)) {
      SwapCells(from.Cell, c.Number());
    } else if (CameraOfCell) {
      // From another screen's window: the camera is shown here as well.
      if (const std::string camera = CameraOfCell(from); !camera.empty()) PutCamera(c.Number(), camera);
    }
  };
  cell->OnDoubleClick = [this](TWallCell& c) { ToggleEnlarged(c.Number()); };
  cell->OnClick = [this](TWallCell&) {
    if (OnUserInput) OnUserInput();
  };
  cell->OnMenu = [this](TWallCell& c, QPoint at) {
    QMenu* menu = BuildCellMenu(c);
    menu->exec(at);
    menu->deleteLater();
  };
  cell->OnResized = [this](TWallCell& c) {
    const size_t i = static_cast<size_t>(c.Number() - 1);
    // A new cell can be resized before ShowView has extended told_, and a cell whose sources were
    // told of no camera has no use for a size.
    if (!sources_ || i >= told_.size() || told_[i].camera.empty()) return;
    sources_->CellResized(c, c.PictureArea());
    TellSources(static_cast<int>(i));  // a cell grown past the sub-stream's picture shows the main stream
  };
  cell->OnSubStreamSize = [this](TWallCell& c) {
    if (c.Number() <= CellCount()) TellSources(c.Number() - 1);
  };
  return cell;
}

// Cells are reused from view to view. told_ keeps its entries as well, so a cell that gets the
// same camera and stream again leads to no call, and its picture runs on.
void TWallWindow::ShowView(const TView& view) {
  const int count = std::clamp(view.Layout.CellCount(), 0, kMaxWallCells);
  view_ = view;
  // Missing entries become empty cells and surplus ones are dropped: a layout of 4 cells whose
  // view lists 3 cameras gets an empty fourth.
  view_.Cells.resize(static_cast<size_t>(count));
  while (static_cast<int>(cells_.size()) < count)
    cells_.push_back(MakeCell(static_cast<int>(cells_.size()) + 1));
  told_.resize(cells_.size());
  enlarged_ = 0;
  // Cells past the view go empty first, so that their cameras' sources are
  // free before the view's cells ask for theirs.
  for (int i = count; i < static_cast<int>(cells_.size()); ++i) {
    cells_[static_cast<size_t>(i)]->hide();
    SetCellCamera(i, "");
  }
  // The cameras first, then their sizes, then the sources are told: a cell
  // that changes camera and size at once is one call.
  for (int i = 0; i < count; ++i) {
    TWallCell* cell = cells_[static_cast<size_t>(i)];
    cell->SetCamera(view_.Cells[static_cast<size_t>(i)]);
    cell->SetKeepAspect(view_.KeepAspect);
    cell->show();
  }
  // The stream is chosen from the picture area, so the geometry must be set before TellSources
  // runs; otherwise the choice would rest on the previous view's sizes.
  LayOutCells();
  for (int i = 0; i < count; ++i) TellSources(i);
  SetStatusText("View " + view_.Name);
  setWindowTitle(QStringLiteral("NPKalto wall: %1").arg(QString::fromStdString(view_.Name)));
  Changed();
}

void TWallWindow::SetCellCamera(int index, const std::string& camera) {
  cells_[static_cast<size_t>(index)]->SetCamera(camera);
  TellSources(index);
}

// Reports a cell only when its camera or stream differs from the last report. If "Yard" stays in
// cell 1 but the cell grows until StreamOf picks another stream, the names match, the streams do
// not, and CellChanged is called. told_ is set before that call, so a nested call for the same
// cell finds nothing new. It is also set when there are no sources, because Snapshot reads it.
void TWallWindow::TellSources(int index) {
  const size_t i = static_cast<size_t>(index);
  TWallCell& cell = *cells_[i];
  const TTold now{cell.Camera(), cell.Camera().empty() ? TStreamChoice::None : StreamOf(cell)};
  if (now.camera == told_[i].camera && now.stream == told_[i].stream) return;
  told_[i] = now;
  if (sources_) sources_->CellChanged(cell, config_.FindCamera(now.camera), now.stream);
}

// The answer depends on the cell's present size and on the sub-stream's picture size, so it can
// change while the camera stays. That is why a resize and a newly reported sub-stream size both
// lead back to TellSources. A camera missing from the configuration gets None.
TStreamChoice TWallWindow::StreamOf(const TWallCell& cell) const {
  const TCamera* camera = config_.FindCamera(cell.Camera());
  if (!camera) return TStreamChoice::None;
  return ChooseStream(cell.PictureArea(), cell.SubStreamSize(), !camera->Main.empty(), cell.KeepAspect());
}

// An empty name is valid and empties the cell, as the menu's "Empty" does. view_ is changed
// together with the cell, since it is view_ that SaveView hands on.
void TWallWindow::PutCamera(int cell, const std::string& camera) {
  if (cell < 1 || cell > CellCount()) return;
  view_.Cells[static_cast<size_t>(cell - 1)] = camera;
  SetCellCamera(cell - 1, camera);
  ArrangementChanged();
}

// With "Yard" in cell 1 and "Gate" in cell 3, cell 1 is told "Gate" first and cell 3 "Yard"
// second. In between, no cell of the pair shows "Yard", so the sources must not end a feed within
// CellChanged itself. A cell dropped on itself changes nothing and does not count as an
// arrangement.
void TWallWindow::SwapCells(int a, int b) {
  if (a < 1 || b < 1 || a > CellCount() || b > CellCount() || a == b) return;
  std::swap(view_.Cells[static_cast<size_t>(a - 1)], view_.Cells[static_cast<size_t>(b - 1)]);
  SetCellCamera(a - 1, view_.Cells[static_cast<size_t>(a - 1)]);
  SetCellCamera(b - 1, view_.Cells[static_cast<size_t>(b - 1)]);
  ArrangementChanged();
}

void TWallWindow::ArrangementChanged() {
  // Arranged by hand: no longer the group it was filled from.
  view_.Group.clear();
  SetMessage("");
  Changed();
}

void TWallWindow::ToggleEnlarged(int cell) {
  // 0 means that no cell is enlarged. With cell 3 enlarged, 3 gives 0 and 2 gives 2; a number
  // outside the view also gives 0.
  enlarged_ = enlarged_ == cell || cell < 1 || cell > CellCount() ? 0 : cell;
  LayOutCells();
}

void TWallWindow::LayOutCells() {
  const QRect whole(QPoint(0, 0), area_->size());
  const std::vector<QRect> rects = CellRects(view_.Layout, whole);
  // Stops at the shorter list: cells_ may hold spare cells from a larger view, which stay hidden.
  // The others keep their grid places while one cell is enlarged, and are only hidden. The size
  // changes made here reach the sources through each cell's OnResized.
  for (size_t i = 0; i < rects.size() && i < cells_.size(); ++i) {
    TWallCell* cell = cells_[i];
    const bool alone = enlarged_ == static_cast<int>(i) + 1;
    cell->setGeometry(alone ? whole : rects[i]);
    cell->setVisible(enlarged_ == 0 || alone);
    if (alone) cell->raise();
  }
}

void TWallWindow::ToggleDock() {
  // isHidden tells whether the dock itself was hidden. isVisible would also be false while the
  // window is not shown, and the toggle would then go the wrong way.
  dock_->setVisible(dock_->isHidden());
}

void TWallWindow::ToggleFullScreen() {
  // Only the full screen bit is flipped, so a maximized window is maximized again afterwards.
  setWindowState(windowState() ^ Qt::WindowFullScreen);
}

void TWallWindow::SetPlaceholder(const QImage& placeholder) {
  placeholder_ = placeholder;
  for (TWallCell* cell : cells_) cell->SetPlaceholder(placeholder);
}

// Cameras that the configuration no longer holds are taken out of view_ too, through the
// reference. This is not an arrangement by hand, so the view's group and the window's message stay
// as they are.
void TWallWindow::ConfigChanged() {
  dock_->SetCameras(config_);
  for (int n = 1; n <= CellCount(); ++n) {
    std::string& camera = view_.Cells[static_cast<size_t>(n - 1)];
    if (!camera.empty() && !config_.FindCamera(camera)) camera.clear();
    SetCellCamera(n - 1, camera);
  }
}

void TWallWindow::SetStatusText(const std::string& text) {
  status_->SetPanelText(0, text);
}

void TWallWindow::SetMessage(const std::string& text, TMessageKind kind) {
  SetOwnedMessage(kWallWindowOwner, text, kind);
}

void TWallWindow::SetOwnedMessage(int owner, const std::string& text, TMessageKind kind) {
  // Each owner has one text, and the same text again leaves the status bar alone, so a source may
  // repeat its state freely.
  if (messages_.Of(owner) == text) return;
  messages_.Set(owner, text, kind);
  ShowMessages();
}

void TWallWindow::ShowMessages() {
  status_->SetPanelText(1, messages_.Shown());
  // The tooltip appears only when several owners have a message at once; with one or none, an
  // empty text removes the old tooltip.
  status_->SetPanelToolTip(1, messages_.Count() > 1 ? messages_.Tooltip() : std::string());
}

QRect TWallWindow::CellArea() const {
  return QRect(area_->mapTo(this, QPoint(0, 0)), area_->size());
}

TScreenSnapshot TWallWindow::Snapshot() const {
  TScreenSnapshot s;
  s.Screen = screen_;
  s.View = view_.Name;
  s.Geometry = geometry();
  for (int n = 1; n <= CellCount(); ++n) {
    const TWallCell* cell = Cell(n);
    TCellSnapshot c;
    c.Cell = n;
    c.Camera = cell->Camera();
    // This is the stream the sources were last told, not a new choice, so the snapshot agrees with
    // what they were asked for.
    c.Stream = told_[static_cast<size_t>(n - 1)].stream;
    if (sources_)
      c.State = cell->Camera().empty() ? TCameraState::Off : sources_->CellState(*cell);
    else
      c.State = cell->HasCameraPicture() ? TCameraState::Playing : TCameraState::Off;
    c.Frames = cell->PicturesShown();
    // A hidden cell, such as those behind an enlarged one, gets an empty rectangle; its camera and
    // state are still listed.
    c.Rect = cell->isHidden() ? QRect() : QRect(cell->mapTo(this, QPoint(0, 0)), cell->size());
    s.Cells.push_back(std::move(c));
  }
  return s;
}

// The menu is built anew for each opening, so its tours follow the current configuration. The
// window is its parent, but the caller should delete it after use or menus pile up until the
// window goes. The actions hold the cell's number and a copy of the tour's name, not references
// into the configuration.
QMenu* TWallWindow::BuildCellMenu(TWallCell& cell) {
  auto* menu = new QMenu(this);
  const int n = cell.Number();
  menu->addAction(QStringLiteral("Camera…"), this, [this, n] {
    std::vector<std::string> names;
    for (const TCamera& c : config_.Cameras) names.push_back(c.Name);
    if (names.empty()) return SetMessage("The cameras file holds no camera");
    if (const auto camera = AskCamera(names)) PutCamera(n, *camera);
  });
  menu->addAction(QStringLiteral("Empty"), this, [this, n] { PutCamera(n, ""); })
      ->setEnabled(!cell.Camera().empty());
  menu->addSeparator();
  menu->addAction(QStringLiteral("Save view"), this, [this] { SaveView(); });
  menu->addAction(QStringLiteral("Save view as…"), this, [this] { SaveViewAs(); });
  if (!config_.Tours.empty()) {
    QMenu* tours = menu->addMenu(QStringLiteral("Tour"));
    for (const TTour& t : config_.Tours)
      tours->addAction(QString::fromStdString(t.Name), this, [this, name = t.Name] {
        if (OnTourChosen) OnTourChosen(name);
      });
    tours->addSeparator();
    tours->addAction(QStringLiteral("Stop tour"), this, [this] {
      if (OnTourChosen) OnTourChosen("");
    });
  }
  return menu;
}

// SaveView and SaveViewAs call each other. The round ends because SaveViewAs refuses the "group:"
// prefix and the default dialog gives no empty name, so the second SaveView goes on to OnSaveView.
void TWallWindow::SaveView() {
  // A group shown by a tour has no view of its own yet: it is given a name.
  if (view_.Name.empty() || view_.Name.starts_with("group:")) return SaveViewAs();
  std::string error;
  if (!OnSaveView) return SetMessage("Cannot save view " + view_.Name + ": no cameras file");
  if (OnSaveView(view_, &error))
    SetMessage("View " + view_.Name + " saved", TMessageKind::Notice);
  else
    SetMessage("Cannot save view " + view_.Name + ": " + error);
}

void TWallWindow::SaveViewAs() {
  // The prefix is six characters long: "group:Yard" offers "Yard" as the name to begin with.
  const std::string current = view_.Name.starts_with("group:") ? view_.Name.substr(6) : view_.Name;
  const auto name = AskViewName(current);
  if (!name) return;
  if (name->starts_with("group:")) return SetMessage("A view's name cannot begin with 'group:'");
  // A tour's group step or a view of that name: the arrangement gets its own name.
  view_.Name = *name;
  SetStatusText("View " + view_.Name);
  // view_ already has the new name here. If saving fails, the window keeps that name and shows the
  // error as its message.
  SaveView();
  Changed();
}

void TWallWindow::keyPressEvent(QKeyEvent* e) {
  if (OnUserInput) OnUserInput();
  // Keys of the numeric pad carry a modifier of their own, which is masked out so that its Page Up
  // and Page Down work as well.
  const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (e->key() == Qt::Key_S && e->modifiers() == Qt::ControlModifier) {
    SaveView();
  } else if (plain && e->key() == Qt::Key_C) {
    ToggleDock();
  } else if (plain && e->key() == Qt::Key_F11) {
    ToggleFullScreen();
  } else if (plain && e->key() == Qt::Key_Escape) {
    // Escape undoes one thing at a time: the first press shrinks the enlarged cell, the next
    // leaves full screen. With neither, the key is taken without effect.
    if (enlarged_)
      ToggleEnlarged(enlarged_);
    else if (windowState() & Qt::WindowFullScreen)
      ToggleFullScreen();
  } else if (plain && e->key() == Qt::Key_T) {
    if (OnTourKey) OnTourKey();
  } else if (plain && (e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown)) {
    if (OnTourStep) OnTourStep(e->key() == Qt::Key_PageDown ? 1 : -1);
  } else {
    QMainWindow::keyPressEvent(e);
    return;
  }
  e->accept();
}

bool TWallWindow::eventFilter(QObject* watched, QEvent* e) {
  // The area already has its new size when this event arrives. The event then goes on to the area,
  // since the base filter's result is returned.
  if (watched == area_ && e->type() == QEvent::Resize) LayOutCells();
  return QMainWindow::eventFilter(watched, e);
}

void TWallWindow::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  Changed();
}

void TWallWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  Changed();
}

void TWallWindow::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange) Changed();
}

void TWallWindow::closeEvent(QCloseEvent* e) {
  QMainWindow::closeEvent(e);
  // The base class decides first whether the close is accepted. The callback comes last, as
  // nothing of the window is used after it.
  if (e->isAccepted() && OnClosed) OnClosed();
}

void TWallWindow::Changed() {
  if (OnChanged) OnChanged();
}

}  // namespace npk
