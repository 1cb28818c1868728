// The form library's components as Qt widgets: panels that align their
// children to top, bottom or the rest of their area, stretched pictures, and
// a status bar of fixed-width panels. Each keeps the design name as its
// objectName.
#pragma once

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace npk {

enum class TAlign { alNone, alTop, alBottom, alClient };

void SetAlign(QWidget* w, TAlign align);
TAlign GetAlign(const QWidget* w);

// A container that places its aligned children as the form library does:
// top ones stacked from the top, bottom ones from the bottom, the client one
// in what is left. Re-aligns when it resizes or a child shows, hides or
// changes size.
class TWinControl : public QFrame {
  Q_OBJECT
 public:
  explicit TWinControl(QWidget* parent = nullptr);
  void Realign();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void childEvent(QChildEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool realigning_ = false;
};

class TPanel : public TWinControl {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* parent, const QString& name);
  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return caption_; }
  // The caption as it is drawn: a camera's control characters escaped, so
  // that they cannot change what the line shows.
  QString CaptionAsShown() const;
  // What the bar draws in its width: the caption shortened to fit (the
  // camera and the time kept), and the mark after it.
  QString CaptionAsDrawn() const;
  // A warning after the caption, on a warning colour (a frozen picture);
  // empty takes it away. The caption itself stays as it is.
  void SetMark(const std::string& mark);
  const std::string& Mark() const { return mark_; }
  std::function<void()> OnClick;
  // Whether the caption is drawn (a panel whose children say it all keeps
  // its caption unseen).
  bool ShowCaption = true;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  std::string caption_;
  std::string mark_;
};

// A picture stretched to fill the widget. Tag holds the panel number.
// What is painted is one 32-bit copy of the widget's size. A whole picture
// (SetPicture) is stretched into it when painted; a frame is composed into a
// second copy of the same size (BackBuffer) and swapped in when it is done,
// so no memory is taken per frame and a frame that fails shows nothing of
// itself.
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent, const QString& name);
  void SetPicture(const QImage& picture);
  void ClearPicture();
  bool HasPicture() const { return hasPicture_; }
  // The size of the picture shown, as it was decoded (before the stretch).
  QSize PictureSize() const { return pictureSize_; }
  // The pixels painted: Format_RGB32 of the widget's size (null without a picture).
  const QImage& Shown();
  // Where the next frame is composed: Format_RGB32 of the widget's size, or
  // null while the widget has no area. Its memory is reused.
  QImage& BackBuffer();
  // Makes what was composed into BackBuffer the picture shown, a picture of
  // pictureSize. The caller paints it (repaint, or update for later).
  void ShowBackBuffer(QSize pictureSize);
  // For drawing into the picture in place; the painted copy is made anew.
  QImage& MutablePicture() {
    stale_ = true;
    return picture_;
  }
  int Tag = 0;
  std::function<void(TImage&, QMouseEvent*)> OnMouseDown;
  std::function<void(TImage&, QMouseEvent*)> OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void Refresh();

  QImage picture_;     // a whole picture given by SetPicture, else null
  QImage shown_;       // what is painted
  QImage back_;        // the next frame, or the last shown copy when stale
  QSize pictureSize_;  // of the picture shown
  bool hasPicture_ = false;
  bool stale_ = false;  // shown_ no longer matches the picture or the size
};

class TStatusBar : public QWidget {
  Q_OBJECT
 public:
  struct TStatusPanel {
    int Width = 50;
    std::string Text;
    std::string ToolTip;  // empty: the text itself
  };
  explicit TStatusBar(QWidget* parent, const QString& name);
  std::vector<TStatusPanel>& Panels() { return panels_; }
  const std::vector<TStatusPanel>& Panels() const { return panels_; }
  void SetPanelText(int index, const std::string& text);
  void SetPanelWidth(int index, int width);
  void SetPanelToolTip(int index, const std::string& text);
  // A panel's text as it is drawn and told in its tooltip: control
  // characters escaped (a file name, a server's text).
  QString ShownText(int index) const;
  // The panel under x, or -1.
  int PanelAt(int x) const;
  // The width panel `index` takes in the bar: the width it was given, or
  // more when its text needs more (the last panel: the rest of the bar).
  int PanelWidth(int index) const;

 signals:
  // Every change of a panel's text, also one that the next replaces at once.
  void PanelTextChanged(int index, const QString& text);

 protected:
  void paintEvent(QPaintEvent* e) override;
  // The tooltip of a panel holds its whole text, however narrow the panel.
  bool event(QEvent* e) override;

 private:
  QRect PanelRect(size_t i) const;
  std::vector<TStatusPanel> panels_;
};

}  // namespace npk
