#include "control/NPKaltoImpl.h"
#include "sources/SourceUrl.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <atomic>

#include "display/HSListBox.h"
#include "pipeline/mwajpeg.h"
#include "platform/DisplayText.h"
#include "platform/FormatSettings.h"
#include "platform/Stream.h"

namespace npk {

namespace {
std::atomic<int> gLiveControls{0};
}

int LiveControlCount() {
  return gLiveControls;
}

TSharedSettings& Shared() {
  static TSharedSettings settings;
  return settings;
}

TNPKaltoPlugin::TNPKaltoPlugin(QWidget* parent)
    : TWinControl(parent), framePath_(std::make_unique<TFramePath>(FramePath, *this, *this)) {
  ++gLiveControls;
  JPEGFileDecompressor1 = &framePath_->Decoder();
  // Workers wake this thread once until it has taken their pictures.
  threadWake_ = std::make_unique<TThreadWakeUp>([this] { ShowDecodedPictures(); });
  decodeWake_ = std::make_unique<TWakeUp>([wake = threadWake_.get()] { wake->Post(); });
  framePath_->SetDecodeWake([wake = decodeWake_.get()] { wake->Post(); });
  BuildForm();
  Sources = std::make_unique<TPanelSources>(*this);

  BindAuthPanel();
  BindInteraction();
  FormCreate(this);
}

TNPKaltoPlugin::~TNPKaltoPlugin() {
  // No worker may post to a control that is going, and the cameras' threads
  // are joined before anything they were given goes.
  framePath_->StopDecoding();
  Sources.reset();
  FormDestroy(this);
  Fire(evOnDestroy);
  Automation.EventSink.reset();
  PropErrorLog.reset();
  PropBag.reset();
  // No event of the connection may reach a half-destroyed control.
  Connection.Detach();
  --gLiveControls;
}

HRESULT TNPKaltoPlugin::GetClassID(CLSID* classId) {
  if (!classId) return E_POINTER;
  *classId = CLASS_NPKaltoPlugin;
  return S_OK;
}

HRESULT TNPKaltoPlugin::InitNew() {
  return S_OK;
}

HRESULT TNPKaltoPlugin::Load(PropertyBagRef bag, ErrorLogRef errorLog) {
  PropBag = std::move(bag);
  PropErrorLog = std::move(errorLog);
  try {
    LoadPlugin();
    FormResize(this);
  } catch (const std::exception& e) {
    // A failure of the load never reaches the container; the user and the log hear of it.
    ReportFailure("Load", e.what(), std::string("Load failed: ") + e.what());
  } catch (...) {
    ReportFailure("Load", "unknown error", "Load failed");
  }
  return S_OK;
}

HRESULT TNPKaltoPlugin::Save(IPropertyBag* bag, bool, bool) {
  if (!bag) return E_POINTER;
  bag->Write("ShowLegend", "");
  bag->Write("XMLDSOID", "");
  return S_OK;
}

void TNPKaltoPlugin::LoadPlugin() {
  Metadata.UtcOffsetSetting.clear();
  Metadata.LocaleSetting.clear();
  Connection.ForgetLogin();
  SetControlFormats();
  Statistics.StatFrames = 0;
  FramePath.FrameCount = 0;
  Automation.FlipSetting = 0;
  Recording.DownloadPath.clear();
  RecordingSettings.DownloadFilename.clear();
  RecordingSettings.DownloadDirectory.clear();
  Recording.Downloading = false;
  Recording.DownloadFileOpen = false;
  Automation.RestartPending = false;
  Layout.ClearOnLayout = false;
  // A reload watches the pictures afresh.
  for (int n = 1; n <= kPanels; ++n) {
    Layout.Watch[static_cast<size_t>(n)] = TPanelWatch();
    ShowPanelMark(n);
  }

  Getini();
  if (PropBag) Getargs();
  // The container has resized the control since the page set its start size.
  if (Display.ContainerAreaSet) {
    Display.EmbedWidth = Display.ContainerWidth;
    Display.EmbedHeight = Display.ContainerHeight;
  }

  SetStatusWidths();
  if (!Display.StatLine) StatusBar1->hide();
  Statistics.Running = false;
  // Without a URL the message shows and the debug controls still follow the
  // debug setting, as the page author expects.
  // Panels with cameras of their own need none.
  if (Url.URLText.empty() && Sources->HighestPanel() == 0) StatMsg("Error - no URL in Embed tag");
  if (Display.DebugMode) {
    Edit1->setText(DisplayText(RedactSourceUrl(Url.URLText)));
  } else {
    Button1->hide();
    Button2->hide();
    Edit1->hide();
  }
  if (Display.BwTest) Companel[1]->SetCaption("SPEED TEST");
}

void TNPKaltoPlugin::Fillarrays() {
  // The arrays were filled when the form was built; the alignment and the
  // first two panels' places are re-applied before every layout.
  for (int n = 1; n <= kPanels; ++n) SetAlign(Image[n], TAlign::alClient);
  Panel[1]->move(0, 0);
  Panel[2]->move(Panel[2]->x(), 0);
}

void TNPKaltoPlugin::FormCreate(QObject*) {
  Label2->setText(QStringLiteral("Version %1 (%2)").arg(NPKaltoVersion, NPKaltoReleaseDate));
}

void TNPKaltoPlugin::FormDestroy(QObject*) {
  Recorder.CloseForDestruction();
}

void TNPKaltoPlugin::Initialize() {
  forwardersBound_ = true;
}

void TNPKaltoPlugin::EventSinkChanged(std::shared_ptr<INPKaltoPluginEvents> sink) {
  Automation.EventSink = std::move(sink);
}

void TNPKaltoPlugin::Fire(int dispId, int16_t* key) {
  if (forwardersBound_ && Automation.EventSink) Automation.EventSink->Invoke(dispId, key);
}

bool TNPKaltoPlugin::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::WindowActivate:
      Fire(evOnActivate);
      break;
    case QEvent::WindowDeactivate:
      Fire(evOnDeactivate);
      break;
    default:
      break;
  }
  return TWinControl::event(e);
}

void TNPKaltoPlugin::paintEvent(QPaintEvent* e) {
  TWinControl::paintEvent(e);
  Fire(evOnPaint);
}

void TNPKaltoPlugin::mousePressEvent(QMouseEvent* e) {
  TWinControl::mousePressEvent(e);
  Fire(evOnClick);
}

void TNPKaltoPlugin::mouseDoubleClickEvent(QMouseEvent* e) {
  TWinControl::mouseDoubleClickEvent(e);
  Fire(evOnDblClick);
}

void TNPKaltoPlugin::keyPressEvent(QKeyEvent* e) {
  int16_t key = KeyCodeOf(*e);
  if (keyPreviewFilter_)
    key = previewedCode_;  // the preview sent it already and kept what came back
  else if (key != 0)
    Fire(evOnKeyPress, &key);
  if (key != 0) {
    // The sink may change the key; 0 swallows it.
    if ((key & 0xFF) == 0 || FormKeyAction(static_cast<char>(key & 0xFF))) {
      e->accept();
      return;
    }
  }
  TWinControl::keyPressEvent(e);
}

}  // namespace npk
