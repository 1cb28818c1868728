// One cell of the wall: a panel of the display units with its camera's
// caption bar and its picture, letterboxed to the picture's shape. It is a
// drag source (its camera, to swap it with another cell) and a drop target
// (a camera from the camera list, or another cell); what a drop means is the
// window's.
#pragma once

#include <QImage>
#include <QMimeData>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "display/Components.h"

namespace npk {

// The drag data of a camera (its name) and of a cell (its window and number).
inline constexpr const char* kCameraMimeType = "application/x-npkalto-camera";
inline constexpr const char* kCellMimeType = "application/x-npkalto-cell";

QMimeData* CameraMimeData(const std::string& camera);
QMimeData* CellMimeData(quintptr window, int cell);
std::optional<std::string> CameraOfMime(const QMimeData* mime);
struct TCellRef {
  quintptr Window = 0;
  int Cell = 0;
};
std::optional<TCellRef> CellOfMime(const QMimeData* mime);

class TWallCell final : public TPanel {
  Q_OBJECT
 public:
  // Named "Cell<number>"; its caption bar "CellCaption<number>", its picture "CellImage<number>".
  TWallCell(QWidget* parent, int number, quintptr window);

  int Number() const { return number_; }
  // The camera's name, shown in the caption bar; "" is an empty cell.
  void SetCamera(const std::string& camera);
  const std::string& Camera() const { return camera_; }
  void SetKeepAspect(bool keep);
  bool KeepAspect() const { return keepAspect_; }
  // The picture shown until a camera's own: the placeholder, or none.
  void SetPlaceholder(const QImage& placeholder);
  // A camera's picture (the sources hand them in).
  void ShowPicture(const QImage& picture);
  bool HasCameraPicture() const { return cameraPicture_; }
  int64_t PicturesShown() const { return picturesShown_; }
  // The sub-stream's picture size once known; it decides main or sub.
  void SetSubStreamSize(QSize size);
  QSize SubStreamSize() const { return subStreamSize_; }

  TPanel* CaptionBar() const { return caption_; }
  TImage* Image() const { return image_; }
  // The area the picture may take (the cell without its caption bar), and
  // where in the cell the picture is.
  QSize PictureArea() const;
  QRect PictureRect() const;

  std::function<void(TWallCell&, const std::string& camera)> OnCameraDropped;
  std::function<void(TWallCell&, TCellRef from)> OnCellDropped;
  std::function<void(TWallCell&)> OnDoubleClick;
  std::function<void(TWallCell&)> OnClick;
  std::function<void(TWallCell&, QPoint globalPos)> OnMenu;
  // The picture area changed size, or the sub-stream's: main or sub may change.
  std::function<void(TWallCell&)> OnResized;
  std::function<void(TWallCell&)> OnSubStreamSize;

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool Accepts(const QMimeData* mime) const;
  void PlacePicture();

  int number_;
  quintptr window_;
  std::string camera_;
  bool keepAspect_ = true;
  bool cameraPicture_ = false;
  int64_t picturesShown_ = 0;
  QSize subStreamSize_;
  QImage placeholder_;
  QPoint pressedAt_;
  bool pressed_ = false;
  TPanel* caption_;
  QWidget* area_;
  TImage* image_;
};

}  // namespace npk
