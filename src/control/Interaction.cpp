// The user's hands on the viewer: mouse presses on the pictures (information
// label, popup menu, clipboard copy), the keys of the focused control and
// double-click enlarging of one panel.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <functional>

#include "control/NPKaltoImpl.h"
#include "display/Interaction.h"
#include "platform/DisplayText.h"

namespace npk {

namespace {

// An event filter that hands every event to a function.
class TEventHook final : public QObject {
 public:
  explicit TEventHook(std::function<bool(QObject*, QEvent*)> hook) : hook_(std::move(hook)) {}
  bool eventFilter(QObject* watched, QEvent* e) override { return hook_(watched, e); }

 private:
  std::function<bool(QObject*, QEvent*)> hook_;
};

TxMouseButton ButtonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return mbLeft;
    case Qt::RightButton:
      return mbRight;
    default:
      return mbMiddle;
  }
}

// A comment's lines end in CR LF; a label breaks lines at LF.
QString LabelText(const std::string& title) {
  QString t = DisplayText(title);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t;
}

}  // namespace

void TNPKaltoPlugin::BindInteraction() {
  // Keys reach the form when it or a picture was clicked.
  setFocusPolicy(Qt::StrongFocus);
  auto handlers = [this](TImage* image) {
    image->OnMouseDown = [this](TImage& i, QMouseEvent* e) {
      const QPoint at = e->position().toPoint();
      Image1MouseDown(&i, ButtonOf(e->button()),
                      ShiftStateOf(e->buttons(), e->modifiers(), e->type() == QEvent::MouseButtonDblClick),
                      at.x(), at.y());
    };
    image->OnMouseUp = [this](TImage& i, QMouseEvent* e) {
      const QPoint at = e->position().toPoint();
      Image1MouseUp(&i, ButtonOf(e->button()), ShiftStateOf(e->buttons(), e->modifiers(), false), at.x(),
                    at.y());
    };
    image->installEventFilter(this);
  };
  for (int n = 1; n <= kPanels; ++n) {
    handlers(Image[n]);
    panListBox[n]->OnClick = [this, strip = panListBox[n]] { Companel1Click(strip); };
  }
  handlers(Tempimage);

  // A failure inside a handler is shown to the user, never lost in the event loop.
  auto bind = [this](auto* sender, auto signal, void (TNPKaltoPlugin::*handler)(QObject*)) {
    connect(sender, signal, this, [this, sender, handler] {
      try {
        (this->*handler)(sender);
      } catch (const std::exception& e) {
        ReportFailure(sender->objectName().toStdString(), e.what(), e.what());
      }
    });
  };
  for (int n = 1; n <= kPanels; ++n) bind(CameraItem[n], &QAction::triggered, &TNPKaltoPlugin::N11Click);
  bind(HIRes1, &QAction::triggered, &TNPKaltoPlugin::HIRes1Click);
  bind(MEDRes1, &QAction::triggered, &TNPKaltoPlugin::MEDRes1Click);
  bind(LOWRes1, &QAction::triggered, &TNPKaltoPlugin::LOWRes1Click);
  bind(Colour1, &QAction::triggered, &TNPKaltoPlugin::Colour1Click);
  bind(Monochrome1, &QAction::triggered, &TNPKaltoPlugin::Monochrome1Click);
  bind(STOP1, &QAction::triggered, &TNPKaltoPlugin::STOP1Click);
  bind(Start1, &QAction::triggered, &TNPKaltoPlugin::Start1Click);
  bind(About1, &QAction::triggered, &TNPKaltoPlugin::About1Click);
  bind(CopyMessage1, &QAction::triggered, &TNPKaltoPlugin::CopyMessage1Click);
  bind(Button3, &QPushButton::clicked, &TNPKaltoPlugin::Button3Click);
  bind(Button1, &QPushButton::clicked, &TNPKaltoPlugin::Button1Click);
  bind(Button2, &QPushButton::clicked, &TNPKaltoPlugin::Button2Click);
}

void TNPKaltoPlugin::Image1MouseDown(QObject* Sender, TxMouseButton, TShiftState Shift, int X, int Y) {
  const auto* image = qobject_cast<const TImage*>(Sender);
  if (!(Shift & ssLeft)) {
    CopyToClipboard();
    return;
  }
  if (!(Shift & ssShift)) {
    const int n = image ? image->Tag : 0;
    if (n < 1 || n > kPanels) return;
    QLabel* label = Comlabel[n];
    label->move(X, Y);
    label->setText(LabelText(Layout.PanelTitle[static_cast<size_t>(n)]));
    label->adjustSize();
    label->raise();
    label->show();
    return;
  }
  if (Display.MenuDisp && image) {
    // The camera and resolution items edit a server-push URL's query.
    const bool streamKeys = !Sources->ControlUrlIsCamera();
    for (int i = 1; i <= kPanels; ++i) CameraItem[i]->setEnabled(streamKeys);
    for (QAction* item : {HIRes1, MEDRes1, LOWRes1}) item->setEnabled(streamKeys);
    STOP1->setVisible(!userStopped_);
    Start1->setVisible(userStopped_);
    PopupMenu1->popup(image->mapToGlobal(QPoint(X, Y)));
  }
}

void TNPKaltoPlugin::Image1MouseUp(QObject* Sender, TxMouseButton, TShiftState, int, int) {
  const auto* image = qobject_cast<const TImage*>(Sender);
  const int n = image ? image->Tag : 0;
  if (n >= 1 && n <= kPanels) Comlabel[n]->hide();
}

void TNPKaltoPlugin::CopyToClipboard() {
  // The client area above the status bar, with every panel, caption and label.
  const int barHeight = StatusBar1->isHidden() ? 0 : StatusBar1->height();
  const QRect area(0, 0, width(), std::max(0, height() - barHeight));
  StatusBar1->hide();
  const QImage picture = grab(area).toImage();
  QApplication::clipboard()->setImage(picture);
  if (Display.StatLine) StatusBar1->show();
  StatMsg("Copied to Clipboard");
}

void TNPKaltoPlugin::ApplyKeyPreview() {
  if (!formProperties_.KeyPreview) {
    keyPreviewFilter_.reset();
    return;
  }
  if (keyPreviewFilter_) return;
  keyPreviewFilter_ = std::make_unique<TEventHook>([this](QObject* watched, QEvent* e) {
    if (e->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* target = static_cast<QWidget*>(watched);
    if (target != this && !isAncestorOf(target)) return false;
    // A key that a child left goes on to its parent: the same event, one level up.
    const bool onItsWay = e == previewedKey_ && previewedAt_ && target == previewedAt_->parentWidget();
    previewedAt_ = target;
    if (onItsWay) return false;
    previewedKey_ = e;
    previewedCode_ = KeyCodeOf(*static_cast<QKeyEvent*>(e));
    if (previewedCode_ == 0) return false;
    Fire(evOnKeyPress, &previewedCode_);
    return (previewedCode_ & 0xFF) == 0;  // the sink swallowed it
  });
  QApplication::instance()->installEventFilter(keyPreviewFilter_.get());
}

bool TNPKaltoPlugin::FormKeyAction(char key) {
  if (key == '\x1b') {
    // Esc closes what is open: the login panel as its Cancel does.
    if (!Authpanel->isHidden()) AuthCancelClick();
    HideAboutpanel();
    for (int n = 1; n <= kPanels; ++n) Comlabel[n]->hide();
    return true;
  }
  // Ctrl+C: the message panel's text, not a stream action, so also without the menu.
  if (key == '\x03') {
    CopyMessage1Click(CopyMessage1);
    return true;
  }
  // The keys do what the menu does, so a page that forbids the menu forbids them.
  if (!Display.MenuDisp) return false;
  if (key >= '1' && key <= '9') {
    N11Click(CameraItem[key - '0']);
    return true;
  }
  switch (key) {
    case 'H':
    case 'h':
      HIRes1Click(HIRes1);
      return true;
    case 'M':
    case 'm':
      MEDRes1Click(MEDRes1);
      return true;
    case 'L':
    case 'l':
      LOWRes1Click(LOWRes1);
      return true;
    case ' ':
      if (userStopped_)
        Start1Click(Start1);
      else
        STOP1Click(STOP1);
      return true;
    default:
      return false;
  }
}

int TNPKaltoPlugin::EnlargedPanel() const {
  if (enlargedPanel_ == 0) return 0;
  // A new layout (after a restart) shows the grid again.
  for (int i = 1; i <= std::min(PanelsInUse(), kPanels); ++i)
    if (i != enlargedPanel_ && !Panel[i]->isHidden()) return 0;
  return enlargedPanel_;
}

void TNPKaltoPlugin::TogglePanelEnlarged(int n) {
  const int inUse = PanelsInUse();
  if (inUse < 2 || n < 1 || n > std::min(inUse, kPanels)) return;
  if (EnlargedPanel() != 0) {
    enlargedPanel_ = 0;
    Showpanels(inUse);
    Sources->LayoutChanged();
    return;
  }
  // Only the geometry changes: the frame loop keeps routing every camera to
  // its own panel, so this one keeps its pictures and the hidden ones their
  // counts.
  enlargedPanel_ = n;
  for (int i = 1; i <= kPanels; ++i)
    if (i != n) Panel[i]->hide();
  Panel[n]->setGeometry(0, 0, Layout.CellWidth[1], Layout.CellHeight[1]);
  Panel[n]->raise();
  Panel[n]->show();
  Sources->LayoutChanged();  // its main stream, at the enlarged size
}

bool TNPKaltoPlugin::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonDblClick) {
    const auto* image = qobject_cast<const TImage*>(watched);
    const auto* me = static_cast<const QMouseEvent*>(e);
    if (image && me->button() == Qt::LeftButton && !(me->modifiers() & Qt::ShiftModifier)) {
      TogglePanelEnlarged(image->Tag);
      Fire(evOnDblClick);
    }
  }
  return TWinControl::eventFilter(watched, e);
}

}  // namespace npk
