/*
 * Shows one camera's picture under a caption bar and turns mouse and drag events into callbacks.
 * The picture sits in an area below the caption; it is placed again when the area, the picture's
 * size or the aspect setting changes. A drag carries its source as text in a private MIME format,
 * and the drop side parses that text before it calls out. The cell changes no camera on a drop
 * itself: it reports to the callbacks, which may be unset.
 */
#include "host/WallCell.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMouseEvent>

#include "wall/WallLayout.h"

namespace npk {

namespace {
constexpr int kCaptionHeight = 17;  // as the control's caption bars
}

QMimeData* CameraMimeData(const std::string& camera) {
  auto* mime = new QMimeData;
  mime->setData(kCameraMimeType, QByteArray::fromStdString(camera));
  mime->setText(QString::fromStdString(camera));
  return mime;
}

// The window and cell as decimal text with a colon between: window 4096, cell 3 is "4096:3".
// CellOfMime reads this form back.
QMimeData* CellMimeData(quintptr window, int cell) {
  auto* mime = new QMimeData;
  mime->setData(kCellMimeType,
                QByteArray::number(static_cast<qulonglong>(window)) + ":" + QByteArray::number(cell));
  return mime;
}

std::optional<std::string> CameraOfMime(const QMimeData* mime) {
  if (!mime || !mime->hasFormat(kCameraMimeType)) return std::nullopt;
  return mime->data(kCameraMimeType).toStdString();
}

// Nothing comes back unless there are exactly two parts and both parse as numbers: "4096" and
// "4096:x" are refused.
std::optional<TCellRef> CellOfMime(const QMimeData* mime) {
  if (!mime || !mime->hasFormat(kCellMimeType)) return std::nullopt;
  const QList<QByteArray> parts = mime->data(kCellMimeType).split(':');
  if (parts.size() != 2) return std::nullopt;
  bool windowOk = false, cellOk = false;
  const TCellRef ref{static_cast<quintptr>(parts[0].toULongLong(&windowOk)), parts[1].toInt(&cellOk)};
  if (!windowOk || !cellOk) return std::nullopt;
  return ref;
}

TWallCell::TWallCell(QWidget* parent, int number, quintptr window)
    : TPanel(parent, QStringLiteral("Cell%1").arg(number)), number_(number), window_(window) {
  ShowCaption = false;  // the caption bar says it
  setAcceptDrops(true);
  // Dark cells with a thin line between them, and a caption bar that reads
  // on them: the pictures are what the eye is for.
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  QPalette cellColours = palette();
  cellColours.setColor(QPalette::Window, QColor(24, 24, 24));
  cellColours.setColor(QPalette::WindowText, QColor(72, 72, 72));
  setPalette(cellColours);
  caption_ = new TPanel(this, QStringLiteral("CellCaption%1").arg(number));
  QPalette captionColours = caption_->palette();
  captionColours.setColor(QPalette::Window, QColor(44, 44, 44));
  captionColours.setColor(QPalette::WindowText, QColor(230, 230, 230));
  caption_->setPalette(captionColours);
  caption_->resize(width(), kCaptionHeight);
  SetAlign(caption_, TAlign::alTop);
  area_ = new QWidget(this);
  area_->setObjectName(QStringLiteral("CellArea%1").arg(number));
  area_->setAutoFillBackground(true);
  QPalette dark = area_->palette();
  dark.setColor(QPalette::Window, Qt::black);
  area_->setPalette(dark);
  SetAlign(area_, TAlign::alClient);
  // The alignment resizes the area, not this class, so its resizes are caught by the filter to
  // place the picture again.
  area_->installEventFilter(this);
  image_ = new TImage(area_, QStringLiteral("CellImage%1").arg(number));
  image_->Tag = number;
  // The cell takes the mouse: clicks, drags and the menu are the cell's.
  image_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The same name again changes nothing, so the picture on show and its count survive a repeated
// call.
void TWallCell::SetCamera(const std::string& camera) {
  if (camera == camera_) return;
  camera_ = camera;
  caption_->SetCaption(camera);
  caption_->SetMark("");
  cameraPicture_ = false;
  picturesShown_ = 0;
  // Set directly, not through SetSubStreamSize: the old camera's size is forgotten without a call
  // to OnSubStreamSize.
  subStreamSize_ = QSize();
  // Until the camera's first picture: the placeholder, as the panels show it.
  if (camera.empty())
    image_->ClearPicture();
  else
    image_->SetPicture(placeholder_);
  PlacePicture();
}

void TWallCell::SetKeepAspect(bool keep) {
  keepAspect_ = keep;
  PlacePicture();
}

void TWallCell::SetPlaceholder(const QImage& placeholder) {
  placeholder_ = placeholder;
  // A camera's own picture is not replaced, and an empty cell stays without one; the new
  // placeholder then waits for the next SetCamera.
  if (!camera_.empty() && !cameraPicture_) {
    image_->SetPicture(placeholder_);
    PlacePicture();
  }
}

void TWallCell::ShowPicture(const QImage& picture) {
  // Compared before SetPicture replaces the old picture. Frames of an unchanged size skip the
  // placing, as the area's own resizes are handled in eventFilter.
  const bool resized = picture.size() != image_->PictureSize();
  cameraPicture_ = true;
  ++picturesShown_;
  image_->SetPicture(picture);
  if (resized) PlacePicture();
}

void TWallCell::SetSubStreamSize(QSize size) {
  // Reporting a known size again makes no callback, which ends the round trip when a callback
  // leads back here with the same size.
  if (size == subStreamSize_) return;
  subStreamSize_ = size;
  if (OnSubStreamSize) OnSubStreamSize(*this);
}

QSize TWallCell::PictureArea() const {
  return area_->size();
}

QRect TWallCell::PictureRect() const {
  // The image's geometry is relative to the area, so the area's position is added to give cell
  // coordinates.
  return image_->geometry().translated(area_->pos());
}

void TWallCell::PlacePicture() {
  const QRect whole(QPoint(0, 0), area_->size());
  // With no picture there is no shape to keep, so the image fills the area. A 640x480 picture in a
  // 320x180 area can be at most 240x180 at its own shape.
  image_->setGeometry(keepAspect_ && image_->HasPicture() ? Letterbox(whole, image_->PictureSize()) : whole);
}

bool TWallCell::eventFilter(QObject* watched, QEvent* e) {
  if (watched == area_ && e->type() == QEvent::Resize) {
    PlacePicture();
    if (OnResized) OnResized(*this);
  }
  return TPanel::eventFilter(watched, e);
}

bool TWallCell::Accepts(const QMimeData* mime) const {
  if (CameraOfMime(mime)) return true;
  const auto ref = CellOfMime(mime);
  // A cell dropped on itself is refused; both parts must match, so cell 3 of another window is
  // welcome in cell 3 here.
  return ref && !(ref->Window == window_ && ref->Cell == number_);
}

void TWallCell::dragEnterEvent(QDragEnterEvent* e) {
  if (Accepts(e->mimeData())) e->acceptProposedAction();
}

void TWallCell::dragMoveEvent(QDragMoveEvent* e) {
  if (Accepts(e->mimeData())) e->acceptProposedAction();
}

void TWallCell::dropEvent(QDropEvent* e) {
  if (!Accepts(e->mimeData())) return;
  e->acceptProposedAction();
  // Camera data is looked at first, so a drop that carried both formats would count as a camera.
  if (const auto camera = CameraOfMime(e->mimeData())) {
    if (OnCameraDropped) OnCameraDropped(*this, *camera);
  } else if (const auto ref = CellOfMime(e->mimeData())) {
    if (OnCellDropped) OnCellDropped(*this, *ref);
  }
}

void TWallCell::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    pressed_ = true;
    pressedAt_ = e->position().toPoint();
  }
  // Any button counts as a click, on the press and not the release; only the left one prepares a
  // drag.
  if (OnClick) OnClick(*this);
  e->accept();
}

void TWallCell::mouseMoveEvent(QMouseEvent* e) {
  // A release does not clear pressed_, so the button must also still be held. An empty cell has
  // nothing to drag.
  if (!pressed_ || !(e->buttons() & Qt::LeftButton) || camera_.empty()) return;
  if ((e->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
  // Cleared before the drag starts, so that later moves do not begin a second one from the same
  // press.
  pressed_ = false;
  auto* drag = new QDrag(this);
  drag->setMimeData(CellMimeData(window_, number_));
  // exec returns when the drag has ended, and a drop's callback may have changed this cell by
  // then; nothing is done after it.
  drag->exec(Qt::MoveAction);
}

void TWallCell::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && OnDoubleClick) OnDoubleClick(*this);
  e->accept();
}

void TWallCell::contextMenuEvent(QContextMenuEvent* e) {
  if (OnMenu) OnMenu(*this, e->globalPos());
  e->accept();
}

}  // namespace npk
