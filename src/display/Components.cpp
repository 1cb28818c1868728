/*
 * Lays out, paints and handles the mouse for the form's widgets. A child's alignment is stored on
 * the child, and its TWinControl parent reads it in Realign, which resizes, shows and an event
 * filter on the children set off. Captions and panel texts are stored as given, then escaped and
 * fitted only when drawn. A picture takes one of two ways to the screen: SetPicture keeps it for a
 * later stretch, while a frame is composed into BackBuffer, made current by ShowBackBuffer and
 * then painted by the caller.
 */
#include "display/Components.h"

#include <QChildEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QToolTip>

#include "display/CaptionFit.h"
#include "display/StatusText.h"
#include "pipeline/Stretch.h"
#include "platform/DisplayText.h"

namespace npk {

namespace {
// A dynamic property, so that a plain QLabel or any other widget can be aligned without a class of
// its own.
constexpr const char* kAlignProperty = "npkAlign";
}

void SetAlign(QWidget* w, TAlign align) {
  w->setProperty(kAlignProperty, static_cast<int>(align));
  // Under another kind of parent the value is only stored and nothing moves.
  if (auto* p = qobject_cast<TWinControl*>(w->parentWidget())) p->Realign();
}

TAlign GetAlign(const QWidget* w) {
  const QVariant v = w->property(kAlignProperty);
  return v.isValid() ? static_cast<TAlign>(v.toInt()) : TAlign::alNone;
}

TWinControl::TWinControl(QWidget* parent) : QFrame(parent) {}

// Each top or bottom child cuts its height off the area, and the client gets what is left. In an
// area 100 high, a top child of 20 and a bottom one of 19 leave the client y 20 to 80, 61 pixels.
void TWinControl::Realign() {
  // setGeometry below resizes children, and their Resize events come back here through
  // eventFilter. Without this flag the layout would start again inside itself.
  if (realigning_) return;
  realigning_ = true;
  QRect area = contentsRect();
  QWidget* client = nullptr;
  // The order of children() is the stacking order: the first top child gets the topmost place.
  for (QObject* o : children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->isHidden() || w->isWindow()) continue;
    switch (GetAlign(w)) {
      case TAlign::alTop:
        w->setGeometry(area.left(), area.top(), area.width(), w->height());
        area.setTop(area.top() + w->height());
        break;
      case TAlign::alBottom:
        // QRect::bottom() is the last row inside the area, hence the + 1.
        w->setGeometry(area.left(), area.bottom() + 1 - w->height(), area.width(), w->height());
        area.setBottom(area.bottom() - w->height());
        break;
      case TAlign::alClient:
        // Placed after the loop, because later children may still take from the area. If several
        // are alClient, only the last one is placed.
        client = w;
        break;
      case TAlign::alNone:
        break;
    }
  }
  if (client)
    client->setGeometry(area.left(), area.top(), std::max(0, area.width()), std::max(0, area.height()));
  realigning_ = false;
}

void TWinControl::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  Realign();
}

void TWinControl::showEvent(QShowEvent* e) {
  QFrame::showEvent(e);
  Realign();
}

void TWinControl::childEvent(QChildEvent* e) {
  QFrame::childEvent(e);
  // When a child is added its constructor may still be running, so only isWidgetType is asked and
  // its alignment is read later.
  if (e->added() && e->child()->isWidgetType()) e->child()->installEventFilter(this);
}

bool TWinControl::eventFilter(QObject* watched, QEvent* e) {
  // The filter stays on a child that has moved to another parent; its events no longer concern
  // this layout.
  if (watched->parent() == this) {
    const auto t = e->type();
    // ShowToParent and HideToParent come when a child's own flag changes, even while the parent is
    // hidden. A resize of an unaligned child takes no room from the others and is passed over.
    if (t == QEvent::ShowToParent || t == QEvent::HideToParent ||
        (t == QEvent::Resize && GetAlign(static_cast<QWidget*>(watched)) != TAlign::alNone))
      Realign();
  }
  return QFrame::eventFilter(watched, e);
}

TPanel::TPanel(QWidget* parent, const QString& name) : TWinControl(parent) {
  setObjectName(name);
  setAutoFillBackground(true);
}

void TPanel::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

QString TPanel::CaptionAsShown() const {
  return EscapeControlCharacters(DisplayText(caption_));
}

void TPanel::SetMark(const std::string& mark) {
  if (mark == mark_) return;
  mark_ = mark;
  update();
}

// With 200 pixels and a mark that needs 60 with its gap, the caption is fitted into 140. If
// nothing of it fits, the mark stands alone without the gap.
QString TPanel::CaptionAsDrawn() const {
  const QFontMetrics fm(font());
  const int width = contentsRect().width();
  if (mark_.empty()) return FitCaption(CaptionAsShown(), fm, width);
  // The mark is read whole; a caption too long for both gives way by the
  // caption's own rule.
  const QString mark = DisplayText(mark_), gap = QStringLiteral("   ");
  const QString text =
      FitCaption(CaptionAsShown(), fm, std::max(0, width - fm.horizontalAdvance(mark + gap)));
  return (text.isEmpty() ? QString() : text + gap) + mark;
}

void TPanel::paintEvent(QPaintEvent* e) {
  // The block ends this painter before QFrame::paintEvent opens its own, as a widget takes one
  // active painter at a time. The fill comes first so that the frame and text lie on top.
  if (!mark_.empty()) {
    // Amber under black text: seen at a glance on any camera's picture.
    QPainter back(this);
    back.fillRect(rect(), QColor(255, 176, 0));
  }
  QFrame::paintEvent(e);
  // A mark is drawn even when the caption is empty or ShowCaption is false.
  if ((caption_.empty() || !ShowCaption) && mark_.empty()) return;
  QPainter p(this);
  p.setPen(mark_.empty() ? palette().color(QPalette::WindowText) : QColor(Qt::black));
  p.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, CaptionAsDrawn());
}

void TPanel::mousePressEvent(QMouseEvent* e) {
  if (OnClick && e->button() == Qt::LeftButton) OnClick();
  TWinControl::mousePressEvent(e);
}

TImage::TImage(QWidget* parent, const QString& name) : QWidget(parent) {
  setObjectName(name);
}

// No pixels are copied or stretched here: QImage shares its data, and stale_ leaves the stretch to
// the next Refresh. Several pictures set between two paints therefore cost one stretch.
void TImage::SetPicture(const QImage& picture) {
  picture_ = picture;
  hasPicture_ = !picture_.isNull();
  pictureSize_ = picture_.size();
  stale_ = true;
  // A picture covers the whole widget: nothing behind it needs painting.
  setAttribute(Qt::WA_OpaquePaintEvent, hasPicture_);
  update();
}

void TImage::ClearPicture() {
  SetPicture(QImage());
  // SetPicture with a null image leaves the painted copy in place; without this line Shown() would
  // still return the old picture.
  shown_ = QImage();
}

// The buffer is not cleared: after a swap it holds an earlier frame, and a new one is
// uninitialised. Whoever composes a frame must write every pixel.
QImage& TImage::BackBuffer() {
  const QSize s = size();
  if (s.isEmpty())
    back_ = QImage();
  else if (back_.size() != s || back_.format() != QImage::Format_RGB32)
    back_ = QImage(s, QImage::Format_RGB32);
  return back_;
}

void TImage::ShowBackBuffer(QSize pictureSize) {
  // Drops a picture from SetPicture, which Refresh would otherwise stretch over the new frame at
  // the next resize.
  picture_ = QImage();
  hasPicture_ = true;
  pictureSize_ = pictureSize;
  if (!back_.isNull() && back_.size() == size()) {
    shown_.swap(back_);
    stale_ = false;
  } else {
    // The widget changed size after BackBuffer was called, so the composed frame does not fit. The
    // copy shown before stays and Refresh stretches it.
    stale_ = true;
  }
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void TImage::resizeEvent(QResizeEvent* e) {
  stale_ = true;
  QWidget::resizeEvent(e);
}

void TImage::Refresh() {
  if (!stale_) return;
  stale_ = false;
  if (!picture_.isNull()) {
    // Stretched once per picture and size, then painted as a straight copy.
    StretchForDisplay(picture_, size(), shown_);
  } else if (!shown_.isNull() && shown_.size() != size()) {
    // A frame's copy for another size: from what is shown until the next frame.
    StretchForDisplay(shown_, size(), back_);
    // The stretch needs a target apart from its source, so it borrows back_; the swap then makes
    // the result the painted copy.
    shown_.swap(back_);
  }
}

const QImage& TImage::Shown() {
  Refresh();
  return shown_;
}

void TImage::paintEvent(QPaintEvent*) {
  if (!hasPicture_) return;
  Refresh();
  if (shown_.isNull()) return;
  QPainter p(this);
  p.drawImage(0, 0, shown_);
}

void TImage::mousePressEvent(QMouseEvent* e) {
  if (OnMouseDown) OnMouseDown(*this, e);
}

void TImage::mouseReleaseEvent(QMouseEvent* e) {
  if (OnMouseUp) OnMouseUp(*this, e);
}

TStatusBar::TStatusBar(QWidget* parent, const QString& name) : QWidget(parent), panels_(4) {
  setObjectName(name);
  setFixedHeight(19);
  setAutoFillBackground(true);
  // Starting widths; with them the last panel begins at 40 + 50 + 200 = 290.
  const int designWidths[4] = {40, 50, 200, 50};
  for (int i = 0; i < 4; ++i) panels_[static_cast<size_t>(i)].Width = designWidths[i];
}

void TStatusBar::SetPanelText(int index, const std::string& text) {
  if (index < 0 || index >= static_cast<int>(panels_.size())) return;
  auto& p = panels_[static_cast<size_t>(index)];
  if (p.Text == text) return;
  // Stored before the signal goes out, so a slot that reads Panels() finds the new text. An
  // unchanged text sends no signal.
  p.Text = text;
  update();
  emit PanelTextChanged(index, QString::fromStdString(text));
}

void TStatusBar::SetPanelWidth(int index, int width) {
  if (index < 0 || index >= static_cast<int>(panels_.size())) return;
  panels_[static_cast<size_t>(index)].Width = width;
  update();
}

// Given 40, a text 75 pixels wide makes it 85, and one 20 wide leaves it at 40.
int TStatusBar::PanelWidth(int index) const {
  if (index < 0 || index >= static_cast<int>(panels_.size())) return 0;
  const int set = panels_[static_cast<size_t>(index)].Width;
  // The last panel takes the rest of the bar anyway. A panel shut to one
  // pixel (the stats panel while stats are off) stays shut, whatever text it
  // still holds; a blank text keeps the width it was given.
  if (index + 1 == static_cast<int>(panels_.size()) || set <= 1) return set;
  const QString text = ShownText(index);
  if (text.trimmed().isEmpty()) return set;
  // Never narrower than it was made, but as wide as its text (a picture size
  // of an RTSP camera in the resolution's panel): the load's rule, text + 10.
  return std::max(set, QFontMetrics(font()).horizontalAdvance(text) + 10);
}

// Left edges are summed from PanelWidth, so a panel widened by its text pushes all later ones to
// the right.
QRect TStatusBar::PanelRect(size_t i) const {
  int x = 0;
  for (size_t k = 0; k < i && k < panels_.size(); ++k) x += PanelWidth(static_cast<int>(k));
  // The last panel takes the rest of the bar.
  const int w = i + 1 == panels_.size() ? std::max(0, width() - x) : PanelWidth(static_cast<int>(i));
  return QRect(x, 0, w, height());
}

int TStatusBar::PanelAt(int x) const {
  for (size_t i = 0; i < panels_.size(); ++i)
    if (const QRect r = PanelRect(i); x >= r.left() && x <= r.right()) return static_cast<int>(i);
  return -1;
}

QString TStatusBar::ShownText(int index) const {
  if (index < 0 || index >= static_cast<int>(panels_.size())) return {};
  return EscapeControlCharacters(DisplayText(panels_[static_cast<size_t>(index)].Text));
}

void TStatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (size_t i = 0; i < panels_.size(); ++i) {
    const QRect r = PanelRect(i);
    p.setPen(palette().color(QPalette::Mid));
    // The outline is drawn one pixel wider than its rectangle, so -2 leaves one pixel free before
    // the next panel.
    p.drawRect(r.adjusted(0, 1, -2, -1));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               ShownText(static_cast<int>(i)));
  }
}

void TStatusBar::SetPanelToolTip(int index, const std::string& text) {
  if (index < 0 || static_cast<size_t>(index) >= panels_.size()) return;
  panels_[static_cast<size_t>(index)].ToolTip = text;
}

bool TStatusBar::event(QEvent* e) {
  if (e->type() != QEvent::ToolTip) return QWidget::event(e);
  const auto* help = static_cast<QHelpEvent*>(e);
  const int i = PanelAt(help->pos().x());
  QString text = i >= 0 ? ShownText(i).trimmed() : QString();
  if (i >= 0 && !panels_[static_cast<size_t>(i)].ToolTip.empty()) {
    // One message a line, each shown as the one line it is.
    QStringList lines = QString::fromStdString(panels_[static_cast<size_t>(i)].ToolTip).split('\n');
    // Escaped after the split: done before it, the line breaks between messages would be escaped
    // too.
    for (QString& line : lines) line = EscapeControlCharacters(line);
    text = lines.join('\n');
  }
  if (text.isEmpty()) {
    QToolTip::hideText();
    e->ignore();
  } else {
    // The rectangle makes Qt take the tooltip away once the mouse leaves this panel. Here i is a
    // real panel, since text stays empty for -1.
    QToolTip::showText(help->globalPos(), text, this, PanelRect(static_cast<size_t>(i)));
  }
  return true;
}

}  // namespace npk
