// The status bar: resolution, connection state, rates and the latest message.
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>

#include "control/NPKaltoImpl.h"
#include "display/StatusText.h"
#include "platform/Clock.h"
#include "platform/DisplayText.h"

namespace npk {

namespace {
int TextWidth(const QWidget* w, const char* text) {
  return QFontMetrics(w->font()).horizontalAdvance(QString::fromLatin1(text));
}
}  // namespace

int TNPKaltoPlugin::StatsPanelWidth() const {
  return ShowStats ? TextWidth(this, "Inst=0000k bits/sec, Avg=0000k bits/sec") + 10 : 1;
}

void TNPKaltoPlugin::SetStatusWidths() {
  StatusBar1->SetPanelWidth(0, TextWidth(this, "HIGH") + 10);
  StatusBar1->SetPanelWidth(1, TextWidth(this, "Aborting") + 10);
  StatusBar1->SetPanelWidth(2, StatsPanelWidth());
}

void TNPKaltoPlugin::DisplayStats() {
  ShowRunning(Connection.Livesocket->State() != wsClosed);
  if (!ShowStats || !Running) {
    StatusBar1->SetPanelText(2, " ");
    return;
  }
  StatsState s{Connection.State.RecvCount, StatRecvCount, StatTick, StartTick, StatFrames};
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

void TNPKaltoPlugin::CopyMessage1Click(QObject*) {
  // The text itself, not as drawn: a fingerprint or a path pastes as it is.
  // The message stays: a copy must not replace what was copied.
  QApplication::clipboard()->setText(DisplayText(StatusBar1->Panels()[3].Text));
}

}  // namespace npk
