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
  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  std::string caption_;
};

// A picture stretched to fill the widget. Tag holds the panel number.
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent, const QString& name);
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return picture_; }
  // For drawing into the picture in place; the painted copy is made anew.
  QImage& MutablePicture() {
    stale_ = true;
    return picture_;
  }
  void ClearPicture();
  int Tag = 0;
  std::function<void(TImage&, QMouseEvent*)> OnMouseDown;
  std::function<void(TImage&, QMouseEvent*)> OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QImage picture_;
  QImage shown_;        // picture_ stretched to the widget, made when painted
  bool stale_ = false;  // shown_ no longer matches picture_ or the size
};

class TStatusBar : public QWidget {
  Q_OBJECT
 public:
  struct TStatusPanel {
    int Width = 50;
    std::string Text;
  };
  explicit TStatusBar(QWidget* parent, const QString& name);
  std::vector<TStatusPanel>& Panels() { return panels_; }
  const std::vector<TStatusPanel>& Panels() const { return panels_; }
  void SetPanelText(int index, const std::string& text);
  void SetPanelWidth(int index, int width);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  std::vector<TStatusPanel> panels_;
};

}  // namespace npk
