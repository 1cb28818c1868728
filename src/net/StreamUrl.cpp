// The stream URL: host, port, request path and the camera list, and the
// edits of its camera and resolution keys.
#include <QAction>

#include "control/NPKaltoImpl.h"
#include "net/UrlModel.h"
#include "platform/Clock.h"

namespace npk {

void TNPKaltoPlugin::CheckURL() {
  CameraSequence seq;
  seq.SeqCount = SeqCount;
  for (int i = 1; i <= kPanels; ++i)
    seq.SeqCamera[static_cast<size_t>(i)] = SeqCamera[static_cast<size_t>(i)];
  const StreamUrlExtras extras = ParseStreamUrlExtended(URLText, HostText, RequestPath, seq);
  Scheme = extras.scheme;
  ScopeLoginToUrl(extras.userInfo);
  MultiCamera = seq.MultiCamera;
  SeqCount = seq.SeqCount;
  for (int i = 1; i <= kPanels; ++i)
    SeqCamera[static_cast<size_t>(i)] = seq.SeqCamera[static_cast<size_t>(i)];
  if (MultiCamera)
    Showpanels(SeqCount);
  else
    Singlepanel();
  InitialiseListBoxs();
}

void TNPKaltoPlugin::CheckforPort() {
  SplitHostPort(HostText, PortText, Scheme);
}

void TNPKaltoPlugin::ChangeURLcam(const std::string& value) {
  URLText = ChangeUrlCam(URLText, value);
}

void TNPKaltoPlugin::ChangeURLRes(const std::string& value) {
  URLText = ChangeUrlRes(URLText, value);
}

void TNPKaltoPlugin::GetURLRes(std::string& result) {
  const UrlResolution res = GetUrlResolution(URLText);
  switch (res) {
    case UrlResolution::None:
      HIRes1->setChecked(false);
      MEDRes1->setChecked(false);
      LOWRes1->setChecked(false);
      break;
    case UrlResolution::Low:
    case UrlResolution::Medium:
    case UrlResolution::High:
      HIRes1->setChecked(res == UrlResolution::High);
      MEDRes1->setChecked(res == UrlResolution::Medium);
      LOWRes1->setChecked(res == UrlResolution::Low);
      break;
    case UrlResolution::Unknown:
      break;
  }
  result = ResolutionText(res);
}

void TNPKaltoPlugin::RestartURL() {
  AbortLivin();
  if (StatLine) {
    std::string res;
    GetURLRes(res);
    StatusBar1->SetPanelText(0, res);
  }
  BufLen = 0;
  EnsureRecvBuffer();
  StartTick = TickCountMs();
  Running = true;
  StartLivin();
  InitialiseDownloadFile();
}

}  // namespace npk
