#include "host/HostWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <algorithm>

#include "control/NPKalto_TLB.h"

namespace npk {

namespace {
// `value` of a side `from` long as it would be on a side `to` long.
int Scaled(int value, int from, int to) {
  return from <= 0 ? value : static_cast<int>(int64_t{value} * to / from);
}
}  // namespace

THostWindow::THostWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("NPKalto"));
  auto* fullScreen = new QShortcut(QKeySequence(Qt::Key_F11), this);
  connect(fullScreen, &QShortcut::activated, this, &THostWindow::ToggleFullScreen);
  // Esc reaches the focused control first (it closes the about box there):
  // the window looks at it on its way, and lets it go on.
  QApplication::instance()->installEventFilter(this);
}

THostWindow::~THostWindow() {
  QApplication::instance()->removeEventFilter(this);
}

void THostWindow::Place(QWidget* control, IPanelArea* area, const QRect& start, const QSize& startArea) {
  placed_.push_back({control, area, start, startArea, startArea});
  control->setGeometry(start);
  start_ = start_.expandedTo(QSize(start.right() + 1, start.bottom() + 1));
}

void THostWindow::ToggleFullScreen() {
  setWindowState(windowState() ^ Qt::WindowFullScreen);
}

void THostWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayOut();
}

void THostWindow::LayOut() {
  const QSize now = size();
  for (TPlaced& p : placed_) {
    // Edges scale with the window, so neighbours keep meeting without a gap.
    const int left = Scaled(p.start.left(), start_.width(), now.width());
    const int top = Scaled(p.start.top(), start_.height(), now.height());
    const int right = Scaled(p.start.right() + 1, start_.width(), now.width());
    const int bottom = Scaled(p.start.bottom() + 1, start_.height(), now.height());
    const QSize size(std::max(1, right - left), std::max(1, bottom - top));
    p.control->setGeometry(left, top, size.width(), size.height());
    // The panels keep the share of the control the page gave them.
    const QSize area(std::max(1, Scaled(p.startArea.width(), p.start.width(), size.width())),
                     std::max(1, Scaled(p.startArea.height(), p.start.height(), size.height())));
    if (area == p.lastArea) continue;
    p.lastArea = area;
    p.area->SetPanelArea(area.width(), area.height());
  }
}

bool THostWindow::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape &&
      (windowState() & Qt::WindowFullScreen) && watched->isWidgetType() &&
      (watched == this || isAncestorOf(static_cast<QWidget*>(watched))))
    setWindowState(windowState() & ~Qt::WindowFullScreen);
  return QWidget::eventFilter(watched, e);
}

}  // namespace npk
