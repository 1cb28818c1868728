// The popup menu's items, the about box and the debug controls.
#include <QAction>
#include <QLineEdit>

#include "control/NPKaltoImpl.h"
#include "net/UrlModel.h"
#include "pipeline/mwajpeg.h"

namespace npk {

void TNPKaltoPlugin::N11Click(QObject* Sender) {
  const auto* item = qobject_cast<const QAction*>(Sender);
  if (!item) return;
  ChangeURLcam(std::to_string(item->data().toInt()));
  CheckURL();
  RestartURL();
}

namespace {
// Only the clicked item of `items` carries a mark.
void MarkOnly(QAction* chosen, std::initializer_list<QAction*> items) {
  for (QAction* a : items) a->setChecked(a == chosen);
}

void ChooseResolution(TNPKaltoPlugin& c, const char* res, QAction* item) {
  c.ChangeURLRes(res);
  c.CheckURL();
  c.RestartURL();
  MarkOnly(item, {c.HIRes1, c.MEDRes1, c.LOWRes1});
}
}  // namespace

void TNPKaltoPlugin::HIRes1Click(QObject*) {
  ChooseResolution(*this, "HI", HIRes1);
}

void TNPKaltoPlugin::MEDRes1Click(QObject*) {
  ChooseResolution(*this, "MED", MEDRes1);
}

void TNPKaltoPlugin::LOWRes1Click(QObject*) {
  ChooseResolution(*this, "LO", LOWRes1);
}

void TNPKaltoPlugin::Colour1Click(QObject*) {
  JPEGFileDecompressor1->GrayScaleOutput = false;
  MarkOnly(Colour1, {Colour1, Monochrome1});
}

void TNPKaltoPlugin::Monochrome1Click(QObject*) {
  JPEGFileDecompressor1->GrayScaleOutput = true;
  MarkOnly(Monochrome1, {Colour1, Monochrome1});
}

namespace {
// Panel 1 says "Stopped" for a refused connection too: this one says how back.
constexpr const char* kUserStopText = "Stopped \xE2\x80\x94 press Space or choose Start to resume";
}  // namespace

void TNPKaltoPlugin::STOP1Click(QObject*) {
  // The hint first: what the stop itself says (a recording's end) is worth
  // more and is said after it.
  SetMessage(kStatusOwnerControl, kUserStopText, TMessageKind::Notice);
  AbortLivin();
  Sources->StopAll();
  userStopped_ = true;
}

void TNPKaltoPlugin::Start1Click(QObject*) {
  CheckURL();
  RestartURL();
}

void TNPKaltoPlugin::EndUserStop() {
  if (!userStopped_) return;
  userStopped_ = false;
  if (Messages().Of(kStatusOwnerControl) == kUserStopText) StatMsg("");
}

void TNPKaltoPlugin::About1Click(QObject*) {
  ShowAboutpanel();
}

void TNPKaltoPlugin::Button3Click(QObject*) {
  HideAboutpanel();
}

namespace {
// The about box's designed place inside Panel1.
const QRect kAboutPlace(32, 72, 193, 105);
}  // namespace

void TNPKaltoPlugin::ShowAboutpanel() {
  // Where Panel1 cannot hold the box whole (a cell of a grid, a hidden panel),
  // it goes on the form over Panel1's corner, moved in as far as it must to
  // be seen whole, OK button included.
  if (!Panel[1]->isHidden() && Panel[1]->rect().contains(kAboutPlace)) {
    if (Aboutpanel->parentWidget() != Panel[1]) Aboutpanel->setParent(Panel[1]);
    Aboutpanel->setGeometry(kAboutPlace);
  } else {
    if (Aboutpanel->parentWidget() != this) Aboutpanel->setParent(this);
    const int areaHeight = StatusBar1->isHidden() ? height() : height() - StatusBar1->height();
    const QPoint wanted =
        Panel[1]->isHidden() ? kAboutPlace.topLeft() : Panel[1]->pos() + kAboutPlace.topLeft();
    const int x = std::clamp(wanted.x(), 0, std::max(0, width() - kAboutPlace.width()));
    const int y = std::clamp(wanted.y(), 0, std::max(0, areaHeight - kAboutPlace.height()));
    Aboutpanel->setGeometry(x, y, kAboutPlace.width(), kAboutPlace.height());
  }
  Aboutpanel->raise();
  Aboutpanel->show();
}

void TNPKaltoPlugin::HideAboutpanel() {
  Aboutpanel->hide();
  if (Aboutpanel->parentWidget() != Panel[1]) Aboutpanel->setParent(Panel[1]);
  Aboutpanel->setGeometry(kAboutPlace);
}

void TNPKaltoPlugin::Button1Click(QObject*) {
  TryDbug("Load Button pressed");
  // The box shows a URL's credentials as "***"; they are not lost by a Start.
  Url.URLText = RestoreUserInfo(Edit1->text().toUtf8().toStdString(), Url.URLText);
  CheckURL();
  RestartURL();
}

void TNPKaltoPlugin::Button2Click(QObject*) {
  AbortLivin();
}

void TNPKaltoPlugin::Companel1Click(QObject*) {}

}  // namespace npk
