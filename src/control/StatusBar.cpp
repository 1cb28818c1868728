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

// The sample line stands for the widest usual text. The width 1 shuts the panel: TStatusBar does
// not widen a panel of 1 or less for its text.
int TNPKaltoPlugin::StatsPanelWidth() const {
  return Display.ShowStats ? TextWidth(this, "Inst=0000k bits/sec, Avg=0000k bits/sec") + 10 : 1;
}

// These are least widths, since PanelWidth grows with a longer text. Panel 3 is not set because it
// takes the rest of the bar.
void TNPKaltoPlugin::SetStatusWidths() {
  StatusBar1->SetPanelWidth(0, TextWidth(this, "HIGH") + 10);
  StatusBar1->SetPanelWidth(1, TextWidth(this, "Aborting") + 10);
  StatusBar1->SetPanelWidth(2, StatsPanelWidth());
}

void TNPKaltoPlugin::DisplayStats() {
  // Comes before the early return, so the running state is kept up to date even while the stats
  // are off.
  ShowRunning(Connection.Livesocket->State() != wsClosed || Sources->AnyPlaying());
  if (!Display.ShowStats || !Statistics.Running) {
    StatusBar1->SetPanelText(2, " ");
    return;
  }
  StatsState s{Connection.State.RecvCount + static_cast<int64_t>(Sources->BytesReceived()),
               Statistics.StatRecvCount, Statistics.StatTick, Statistics.StartTick, Statistics.StatFrames};
  // StatsLine works on the copy s. Its new starting points are stored only when it gives a line;
  // otherwise the interval being measured goes on.
  if (auto line = StatsLine(s, TickCountMs())) {
    Statistics.StatTick = s.StatTick;
    Statistics.StatRecvCount = s.StatRecvCount;
    Statistics.StatFrames = s.StatFrames;
    StatusBar1->SetPanelText(2, *line);
  }
}

void TNPKaltoPlugin::StatMsg(const std::string& text) {
  SetMessage(kStatusOwnerControl, text);
}

void TNPKaltoPlugin::SetMessage(int owner, const std::string& text, TMessageKind kind) {
  messages_.Set(owner, text, kind);
  // With a single message the tooltip is left empty, and the bar then shows the panel's own text.
  StatusBar1->SetPanelToolTip(3, messages_.Count() > 1 ? messages_.Tooltip() : std::string());
  StatusBar1->SetPanelText(3, messages_.Shown());
}

void TNPKaltoPlugin::EchoReason(const std::string& text) {
  if (!reasonEcho_ || text.empty()) return;
  try {
    reasonEcho_(text);
  } catch (const std::exception& e) {
    // An exception from the callback ends here as a report, so the code that gave the reason
    // carries on.
    ReportFailure("EchoReason", e.what(), std::string());
  }
}

HRESULT TNPKaltoPlugin::SetReasonEcho(std::function<void(const std::string&)> echo) {
  reasonEcho_ = std::move(echo);
  return S_OK;
}

void TNPKaltoPlugin::CopyMessage1Click(QObject*) {
  // The text itself, not as drawn: a fingerprint or a path pastes as it is.
  // The message stays: a copy must not replace what was copied.
  QApplication::clipboard()->setText(DisplayText(StatusBar1->Panels()[3].Text));
}

}  // namespace npk
