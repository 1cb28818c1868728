// The status bar: resolution, connection state, rates and the latest message.
#include <QFontMetrics>

#include "control/NPKaltoImpl.h"
#include "display/StatusText.h"
#include "platform/Clock.h"

namespace npk {

namespace {
int TextWidth(const QWidget* w, const char* text) {
  return QFontMetrics(w->font()).horizontalAdvance(QString::fromLatin1(text));
}
}  // namespace

int TNPKaltoPlugin::StatsPanelWidth() const {
  // The panel is sized from a sample text, not from the current rates, so it keeps its width as
  // the numbers change; with statistics off it shrinks to one pixel.
  return ShowStats ? TextWidth(this, "Inst=0000k bits/sec, Avg=0000k bits/sec") + 10 : 1;
}

void TNPKaltoPlugin::SetStatusWidths() {
  StatusBar1->SetPanelWidth(0, TextWidth(this, "HIGH") + 10);
  StatusBar1->SetPanelWidth(1, TextWidth(this, "Aborting") + 10);
  StatusBar1->SetPanelWidth(2, StatsPanelWidth());
}

void TNPKaltoPlugin::DisplayStats() {
  // Each state other than wsClosed counts as running.
  Running = Livesocket->State() != wsClosed;
  StatusBar1->SetPanelText(1, Running ? "Running" : "Stopped");
  if (!ShowStats || !Running) {
    StatusBar1->SetPanelText(2, " ");
    return;
  }
  // StatsLine works on this copy. Until an update is due it returns nothing and the panel keeps
  // its last text; otherwise the three counters it moved on are written back here.
  StatsState s{RecvCount, StatRecvCount, StatTick, StartTick, StatFrames};
  if (auto line = StatsLine(s, TickCountMs())) {
    StatTick = s.StatTick;
    StatRecvCount = s.StatRecvCount;
    StatFrames = s.StatFrames;
    StatusBar1->SetPanelText(2, *line);
  }
}

void TNPKaltoPlugin::StatMsg(const std::string& text) {
  StatusBar1->SetPanelText(3, text);
}

}  // namespace npk
