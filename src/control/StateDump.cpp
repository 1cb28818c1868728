// The state record and every component as one JSON object, for scripts,
// tests and support. Credentials appear only as set or not set.
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "control/NPKaltoImpl.h"
#include "control/SettingsTable.h"
#include "display/HSListBox.h"
#include "net/UrlModel.h"
#include "pipeline/mwajpeg.h"
#include "platform/DisplayText.h"
#include "recording/ProcessAvi.h"
#include "recording/avi.h"

namespace npk {

namespace {
// The conversion the panels and the status bar draw with, but without their
// EscapeControlCharacters step: a control character in a caption can differ between the dump and
// the screen.
QString Text(const std::string& s) {
  return DisplayText(s);
}

// Element 0 is left out, since these arrays are used from 1: an array of N = 5 gives four JSON
// values, and JSON index 0 holds element 1. A script that looks up panel n reads index n - 1.
template <typename T, size_t N>
QJsonArray Array(const std::array<T, N>& a) {
  QJsonArray r;
  for (size_t i = 1; i < N; ++i) {
    // The choice must be made at compile time, because Text() would not compile for a number. The
    // bool case stands before the numbers so that flags stay true and false instead of becoming 1
    // and 0.
    if constexpr (std::is_same_v<T, std::string>)
      r.append(Text(a[i]));
    else if constexpr (std::is_same_v<T, bool>)
      r.append(a[i]);
    else
      r.append(static_cast<double>(a[i]));
  }
  return r;
}

// Whether some of w can be seen on the form: it and every parent up to the
// form are shown, some of it lies inside each parent, and no sibling drawn
// above it (or above a parent) covers all of that.
bool Seen(const QWidget* w, const QWidget* form) {
  // isHidden tells the widget's own flag and stays false for a child of a hidden parent, which is
  // why the parents are asked one by one below. When w is the form itself the loop does not run
  // and this test alone decides.
  if (w->isHidden() || form->isHidden()) return false;
  QRect area = w->rect();
  for (const QWidget* child = w; child != form; child = child->parentWidget()) {
    const QWidget* parent = child->parentWidget();
    // The parents ran out before the form was met, so w does not belong to this form.
    if (!parent) return false;
    if (parent != form && parent->isHidden()) return false;
    // area moves into the parent's coordinates and is clipped there. A child 100 wide at x = 80 in
    // a parent 120 wide keeps x 80 to 119, 40 pixels, and only these count at the next level up.
    area = area.translated(child->pos()) & parent->rect();
    if (area.isEmpty()) return false;
    // Later children are drawn above earlier ones.
    const QObjectList& siblings = parent->children();
    // The scan starts one after the child itself. If indexOf found nothing it would give -1, i
    // would start at 0 and the test i > 0 would end the loop at once.
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(child)) + 1; i > 0 && i < siblings.size(); ++i) {
      const auto* above = qobject_cast<const QWidget*>(siblings[i]);
      // geometry() is in the parent's coordinates, as area is by now. One sibling has to cover the
      // area alone: two that cover half each leave w counted as seen. Windows are skipped because
      // they are not drawn inside the parent.
      if (above && !above->isHidden() && !above->isWindow() && above->geometry().contains(area)) return false;
    }
  }
  return true;
}

// "visible": not hidden (the form's own flag); "seen": see Seen.
QJsonObject Geometry(const QWidget* w, const QWidget* form) {
  // left and top are relative to the widget's own parent, so the place of a nested widget on the
  // form is the sum along its parents.
  return QJsonObject{{"visible", !w->isHidden()}, {"seen", Seen(w, form)}, {"left", w->x()}, {"top", w->y()},
                     {"width", w->width()},       {"height", w->height()}};
}
}  // namespace

// Reads the live objects and returns three parts: "state" for the fields, "components" for the
// widgets by name, "form" for the form's own geometry. Keys are what scripts look up, so renaming
// one changes the interface.
QJsonObject TNPKaltoPlugin::DumpState() const {
  const TSharedSettings& s = Shared();
  // Pointers are told as words and not as addresses, so two dumps can be compared. Counters cast
  // to double stay exact up to 2^53. The inserts after this list replace a value that already has
  // the same key, so a setting's dumpKey must differ from the keys here.
  QJsonObject st{
      {"ListForward", s.ListForward},
      {"HostText", Text(Url.HostText)},
      {"PortText", Text(Url.PortText)},
      {"RequestPath", Text(Url.RequestPath)},
      {"MultiCamera", Url.MultiCamera},
      {"SeqCount", Url.SeqCount},
      {"SeqCamera", Array(Url.SeqCamera)},
      {"UserID", Connection.State.UserID.empty() ? "not set" : "set"},
      {"Password", Connection.State.Password.empty() ? "not set" : "set"},
      {"FirstChunk", Connection.State.FirstChunk},
      {"DataStarted", Connection.State.DataStarted},
      {"TimerResumed", Connection.State.TimerResumed},
      {"Aborting", Connection.State.Aborting},
      {"SocketClosed", Connection.State.SocketClosed},
      {"RecvCount", static_cast<double>(Connection.State.RecvCount)},
      {"BufLen", Connection.BufLen},
      {"CommentText", Text(FramePath.CommentText)},
      {"FrameCount", FramePath.FrameCount},
      {"FrameCamera", FramePath.FrameCamera},
      {"Angle", FramePath.Angle},
      {"CellWidth", Array(Layout.CellWidth)},
      {"CellHeight", Array(Layout.CellHeight)},
      {"ClearOnLayout", Layout.ClearOnLayout},
      {"PanelTitle", Array(Layout.PanelTitle)},
      {"Running", Statistics.Running},
      {"StatTick", static_cast<double>(Statistics.StatTick)},
      {"StatRecvCount", static_cast<double>(Statistics.StatRecvCount)},
      {"StartTick", static_cast<double>(Statistics.StartTick)},
      {"StatFrames", Statistics.StatFrames},
      {"Downloading", Recording.Downloading},
      {"DownloadFileOpen", Recording.DownloadFileOpen},
      {"DownloadPath", Text(Recording.DownloadPath)},
      {"DownloadKind", Text(Recording.DownloadKind)},
      {"DownloadDrive", Recording.DownloadDrive},
      {"DownloadStream", Recording.DownloadStream ? "open" : "null"},
      {"RecordingFolder", Text(RecordingSettings.RecordingFolder)},
      {"AviOpen", Recorder.AviOpenHere()},
      {"AviFileName", Text(Avi().AviFileName)},
      {"AviResize", Avi().AviResize},
      {"AviSourceWidth", Avi().AviSourceWidth},
      {"AviSourceHeight", Avi().AviSourceHeight},
      {"AviFrames", static_cast<double>(Avi().AviFrames)},
      {"AviPart", Avi().AviPart},
      {"RestartPending", Automation.RestartPending},
      {"HoldRestarts", Automation.HoldRestarts},
      {"FlipSetting", Automation.FlipSetting},
      {"EventSink", Automation.EventSink ? "connected" : "none"},
      {"PropBag", PropBag ? "present" : "none"},
      {"PropErrorLog", PropErrorLog ? "present" : "none"},
      {"Proctimer", Connection.Proctimer->isActive()},
      {"LivesocketState", SocketStateName(Connection.Livesocket->State())},
      {"RecvBufferSize", Connection.RecvBufferSize},
      {"Scheme", Url.Scheme == UrlScheme::Https ? "https" : "http"},
      {"TotalFrames", static_cast<double>(FramePath.TotalFrames)},
      {"PanelStalled", [this] {
         // A lambda called on the spot, because the list takes finished values and each entry must
         // be asked with Marked(). It starts at 1, as Array does.
         QJsonArray marked;
         for (size_t i = 1; i < Layout.Watch.size(); ++i) marked.append(Layout.Watch[i].Marked());
         return marked;
       }()},
      // Milliseconds until the next attempt of the policy's wait; -1 when none waits.
      {"ReconnectInMs",
       Connection.ReconnectTimer->isActive() ? Connection.ReconnectTimer->remainingTime() : -1},
      {"LoginHoldsReconnect", Connection.Staying.HeldDelayMs >= 0},
  };
  // The settings' keys: the settings table's.
  for (const TSetting& setting : Settings())
    if (!setting.dumpKey.empty())
      st.insert(QLatin1StringView(setting.dumpKey.data(), setting.dumpKey.size()),
                DumpSetting(*this, setting));
  // The panels with cameras of their own (never a password).
  st.insert("PanelSources", Sources->Dump());

  // Keyed by objectName: two components of the same name would leave only the later one here.
  QJsonObject comps;
  // An empty textKey gives geometry alone. With a key, the text is inserted even when it is empty,
  // so a script can rely on the key being there.
  auto add = [this, &comps](const QWidget* w, const QString& textKey, const QString& text) {
    QJsonObject o = Geometry(w, this);
    if (!textKey.isEmpty()) o.insert(textKey, text);
    comps.insert(w->objectName(), o);
  };
  for (int n = 1; n <= kPanels; ++n) {
    add(Panel[n], {}, {});
    QJsonObject img = Geometry(Image[n], this);
    // The size as decoded, such as "640x480"; the stretched size on the form is the width and
    // height beside it.
    img.insert("picture", !Image[n]->HasPicture() ? QStringLiteral("none")
                                                  : QStringLiteral("%1x%2")
                                                        .arg(Image[n]->PictureSize().width())
                                                        .arg(Image[n]->PictureSize().height()));
    comps.insert(Image[n]->objectName(), img);
    add(Companel[n], "caption", Text(Companel[n]->Caption()));
    // toObject returns a copy, so the mark reaches comps only when the changed object is inserted
    // again under the same name.
    QJsonObject caption = comps[Companel[n]->objectName()].toObject();
    caption.insert("mark", Text(Companel[n]->Mark()));
    comps.insert(Companel[n]->objectName(), caption);
    add(Comlabel[n], "caption", Comlabel[n]->text());
    add(panListBox[n], {}, {});
    for (THSListBox* list : {lstVisible[n], lstHidden[n]}) {
      QJsonObject o = Geometry(list, this);
      QJsonArray items;
      for (int i = 0; i < list->Count(); ++i) items.append(list->ItemText(i));
      o.insert("items", items);
      comps.insert(list->objectName(), o);
    }
  }
  add(Tempimage, {}, {});
  add(Aboutpanel, "caption", Text(Aboutpanel->Caption()));
  add(Label1, "caption", Label1->text());
  add(Label2, "caption", Label2->text());
  add(Label3, "caption", Label3->text());
  add(Button3, "caption", Button3->text());
  add(Authpanel, {}, {});
  // An empty field gives "" here, whereas the state's UserID and Password say "not set"; the typed
  // text itself is not put out.
  add(UserIDedit, "text", UserIDedit->text().isEmpty() ? "" : "set");
  add(Passwordedit, "text", Passwordedit->text().isEmpty() ? "" : "set");
  add(AuthOK, "caption", AuthOK->text());
  add(AuthCancel, "caption", AuthCancel->text());
  add(Button1, "caption", Button1->text());
  add(Button2, "caption", Button2->text());
  add(Edit1, "text", Edit1->text());
  QJsonObject bar = Geometry(StatusBar1, this);
  QJsonArray panels;
  // PanelWidth gives the width in effect, which a long text can raise above the stored one. For
  // the last panel it is the stored width, although that panel is drawn across the rest of the
  // bar.
  for (int i = 0; i < static_cast<int>(StatusBar1->Panels().size()); ++i)
    panels.append(QJsonObject{{"width", StatusBar1->PanelWidth(i)},
                              {"text", Text(StatusBar1->Panels()[static_cast<size_t>(i)].Text)}});
  bar.insert("panels", panels);
  comps.insert(StatusBar1->objectName(), bar);
  QJsonObject menu;
  // Actions are not widgets and have no geometry, so only their check marks are told.
  for (QAction* a : {HIRes1, MEDRes1, LOWRes1, Colour1, Monochrome1})
    menu.insert(a->objectName(), QJsonObject{{"checked", a->isChecked()}});
  comps.insert("PopupMenu1", menu);
  comps.insert("JPEGFileDecompressor1",
               QJsonObject{{"GrayScaleOutput", JPEGFileDecompressor1->GrayScaleOutput}});

  // For the form, "seen" equals "visible", as Seen has no parents to walk.
  return QJsonObject{{"state", st}, {"components", comps}, {"form", Geometry(this, this)}};
}

}  // namespace npk
