// The host's one window: it holds the controls at their places and, when it
// changes size (the user, the window manager, F11), gives each control its
// share of the new client area and its panels the size to match.
#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace npk {

class IPanelArea;

class THostWindow final : public QWidget {
  Q_OBJECT
 public:
  explicit THostWindow(QWidget* parent = nullptr);
  ~THostWindow() override;

  // A control at `start`, a place in the window of the start size, whose
  // panel area starts at `startArea` (the page's width and height). The
  // window's start size is the smallest that holds every place.
  void Place(QWidget* control, IPanelArea* area, const QRect& start, const QSize& startArea);
  QSize StartSize() const { return start_; }

  // F11; Esc also leaves full screen.
  void ToggleFullScreen();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void LayOut();

  struct TPlaced {
    QWidget* control;
    IPanelArea* area;
    QRect start;
    QSize startArea;
    QSize lastArea;  // what the control was last told
  };
  std::vector<TPlaced> placed_;
  QSize start_;
};

}  // namespace npk
