// The frame loop: cuts complete JPEG frames out of the receive buffer,
// decodes, captions and shows them, then compacts the buffer once.
#include <QElapsedTimer>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "control/NPKaltoImpl.h"
#include "display/StatusText.h"
#include "pipeline/CommentMetadata.h"
#include "pipeline/FrameCompositor.h"
#include "pipeline/FrameScanner.h"
#include "pipeline/ZoneOverlay.h"
#include "pipeline/mwajpeg.h"

namespace npk {

namespace {

// What DecodeComment will make of a comment, read before the rows: only the
// zones are kept, and nothing of the control changes.
class ZoneCollector final : public CommentSink {
 public:
  explicit ZoneCollector(std::vector<std::string>& zones) : zones_(zones) {}
  void DrawZone(std::string_view zoneValue) override { zones_.emplace_back(zoneValue); }
  int TextPanelFor(int) override { return 1; }
  bool StripVisible(int) override { return false; }
  void AddAlarmLine(int, std::string, int) override {}
  void MergeAlarmLines(int) override {}

 private:
  std::vector<std::string>& zones_;
};

// The smallest of 1/1, 1/2, 1/4 and 1/8 of the picture that still covers
// width x height (the library rounds scaled sizes up).
int FitScale(int imageWidth, int imageHeight, int width, int height) {
  for (int denom : {8, 4, 2})
    if ((imageWidth + denom - 1) / denom >= width && (imageHeight + denom - 1) / denom >= height)
      return denom;
  return 1;
}

}  // namespace

// The frame path's working state: one frame at a time, its memory kept.
struct TNPKaltoPlugin::FramePath final : TJPEGRowSink {
  FramePath(TNPKaltoPlugin& c, QImage& strip) : control(c), compositor(strip) {}

  TJPEGRowRequest Header(const TJPEGImageInfo& image) override { return control.PlanFrame(image); }
  void BeginRows(const TJPEGRowFormat& format) override {
    compositor.Begin(format);
    // The comment's zones are outlined on the rows as they are composed.
    for (const std::string& zone : zones) control.DispVMD(zone);
  }
  uint8_t* RowTarget(int y, int slot) override { return compositor.RowTarget(y, slot); }
  void TakeRows(int first, int count, uint8_t* const* rows) override {
    compositor.TakeRows(first, count, rows);
  }
  void TakePlanes(int first, int count, const TJPEGPlanes& planes) override {
    compositor.TakePlanes(first, count, planes);
  }

  bool Planned(int panel) const {
    for (int i = 0; i < panelCount; ++i)
      if (panels[static_cast<size_t>(i)] == panel) return true;
    return false;
  }

  TNPKaltoPlugin& control;
  TFrameCompositor compositor;
  std::string plannedText;                // the comment the frame was planned from
  const std::string* planFrom = nullptr;  // plan from this text instead of CommentText
  std::string finalText;
  std::vector<std::string> zones;
  std::array<int, kPanels> panels{};
  int panelCount = 0;
};

void TNPKaltoPlugin::FramePathDeleter::operator()(FramePath* p) const {
  delete p;
}

void TNPKaltoPlugin::Mainloop() {
  QElapsedTimer pass;
  pass.start();
  size_t start = 0;
  bool consumed = false;
  bool outOfTime = false;
  size_t end = 0;
  for (;;) {
    const std::span<const uint8_t> filled(Connection.RecvBuffer.get(),
                                          static_cast<size_t>(std::max(Connection.BufLen, 0)));
    const auto frame = FindFrame(filled, start);
    if (!frame) break;
    // Past its budget a pass leaves the rest for the next one, queued at once:
    // every frame is still decoded, in order, while the window and the
    // automation interface answer.
    if (consumed && pass.elapsed() >= FrameLoopBudgetMs) {
      outOfTime = true;
      break;
    }
    consumed = true;
    end = frame->end;
    if (frame->soi && !BwTest) ProcessFrame(*frame->soi, end);
    if (frame->soi) CountFrame();
    ++StatFrames;
    DisplayStats();
    if (Recording.Downloading) StatMsg(RecordingStatusText());
    start = end;
  }
  if (consumed)
    Connection.BufLen = static_cast<int32_t>(
        CompactAfter(std::span(Connection.RecvBuffer.get(), static_cast<size_t>(Connection.RecvBufferSize)),
                     static_cast<size_t>(std::max(Connection.BufLen, 0)), end));
  if (outOfTime) {
    // The frames left come first: a close is acted on once they are shown.
    ScheduleFrameLoop();
    return;
  }
  // The close of our own restart is not acted on here: the restart goes on.
  if (Connection.State.SocketClosed && !Connection.InAbortLivin()) RestartAfterClose();
}

int TNPKaltoPlugin::FramePanels(bool hasComment, int32_t camera, std::array<int, kPanels>& panels) const {
  if (!hasComment || !Url.MultiCamera) {
    panels[0] = 1;
    return 1;
  }
  int n = 0;
  for (int i = 1; i <= std::min(Url.SeqCount, kPanels); ++i)
    if (Url.SeqCamera[static_cast<size_t>(i)] == camera) panels[static_cast<size_t>(n++)] = i;
  return n;
}

TJPEGRowRequest TNPKaltoPlugin::PlanFrame(const TJPEGImageInfo& image) {
  FramePath& p = *framePath_;
  const std::string& text = p.planFrom ? *p.planFrom : CommentText;
  p.plannedText = text;
  p.zones.clear();
  ZoneCollector zones(p.zones);
  const CommentResult r = DecodeCommentText(
      text, FrameCamera, CommentSettings{VmdActive, UtcOffsetSetting, LocaleSetting}, zones);
  p.panelCount = FramePanels(!text.empty(), r.FrameCamera, p.panels);
  for (int i = 0; i < p.panelCount; ++i)
    p.compositor.AddTarget(Image[p.panels[static_cast<size_t>(i)]]->BackBuffer());
  p.compositor.SetTurned((FlipSetting > 0 ? FlipSetting : r.Angle) > 0);
  TJPEGRowRequest request;
  // Panels much smaller than the picture take few of its pixels: only those
  // are converted from the planes.
  int64_t shown = 0;
  for (int i = 0; i < p.panelCount; ++i) {
    const QSize s = Image[p.panels[static_cast<size_t>(i)]]->size();
    shown += int64_t{s.width()} * s.height();
  }
  request.planes = shown * 3 < int64_t{image.width} * image.height;
  if (DecodeScale == TDecodeScale::Fit)
    request.scaleDenom =
        FitScale(image.width, image.height, p.compositor.MaxTargetWidth(), p.compositor.MaxTargetHeight());
  return request;
}

void TNPKaltoPlugin::OutlineZoneOnFrame(const std::string& zone) {
  if (!framePath_ || !framePath_->compositor.Composing()) return;
  TFrameCompositor& c = framePath_->compositor;
  if (auto rect = ParseZone(zone, c.Width(), c.Height())) c.AddZone(*rect);
}

bool TNPKaltoPlugin::DecodeFrame(std::span<const uint8_t> frame) {
  if (!framePath_) framePath_.reset(new FramePath(*this, Tempimage->MutablePicture()));
  FramePath& p = *framePath_;
  p.planFrom = nullptr;
  p.compositor.Reset();
  p.panelCount = 0;
  JPEGFileDecompressor1->DecodeToRows(frame, p);
  if (CommentText == p.plannedText) return true;
  // A comment after the picture's header changed what the frame shows:
  // compose it again, planned from the comment as it ended. Its warnings
  // were logged the first time.
  p.finalText = CommentText;
  p.planFrom = &p.finalText;
  p.compositor.Reset();
  p.panelCount = 0;
  TWarningEvent warnings = std::move(JPEGFileDecompressor1->OnWarning);
  JPEGFileDecompressor1->OnWarning = [](const std::string&) {};
  struct Restore {
    TJPEGFileDecompressor& d;
    TWarningEvent& w;
    ~Restore() { d.OnWarning = std::move(w); }
  } restore{*JPEGFileDecompressor1, warnings};
  JPEGFileDecompressor1->DecodeToRows(frame, p);
  return true;
}

void TNPKaltoPlugin::ProcessFrame(size_t soi, size_t end) {
  // Decoded in place: the frame's bytes stay where they are until the
  // buffer is compacted after the pass.
  const std::span<const uint8_t> frame(Connection.RecvBuffer.get() + soi, end - soi + 1);
  CommentText.clear();
  bool decoded = false;
  try {
    decoded = DecodeFrame(frame);
  } catch (const std::exception& e) {
    // A log that cannot be written must not stop the pictures; TryDbug says
    // so in the status bar instead of dropping the failure.
    TryDbug(std::string("Decompress error ") + e.what());
  }
  ++FrameCount;
  std::string caption;
  DecodeComment(caption);
  if (FlipSetting > 0) Angle = FlipSetting;
  // The zones and the turn (Angle > 0) were applied as the rows were
  // composed into the panels' next pictures. A frame that did not decode
  // changes no picture; its caption still follows its comment.
  const FramePath* p = framePath_.get();
  const QSize pictureSize = p ? QSize(p->compositor.Width(), p->compositor.Height()) : QSize();
  auto show = [&](int i) {
    if (!decoded || !p || !p->Planned(i)) return false;
    Image[i]->ShowBackBuffer(pictureSize);
    return true;
  };
  if (CommentText.empty()) {
    const bool shown = show(1);
    Companel[1]->SetCaption("");
    if (shown) Image[1]->repaint();
  } else if (Url.MultiCamera) {
    std::array<int, kPanels> panels{};
    const int count = FramePanels(true, FrameCamera, panels);
    for (int k = 0; k < count; ++k) {
      const int i = panels[static_cast<size_t>(k)];
      if (show(i)) Image[i]->repaint();
      Companel[i]->SetCaption(caption);
      PanelTitle[static_cast<size_t>(i)] =
          PanelTitleText(CommentText, Recording.Downloading, Recording.DownloadPath);
    }
  } else {
    const bool shown = show(1);
    Companel[1]->SetCaption(caption);
    PanelTitle[1] = PanelTitleText(CommentText, Recording.Downloading, Recording.DownloadPath);
    if (shown) Image[1]->repaint();
  }
  // Every frame received is recorded, also those still in the buffer when the
  // server has closed; the stop routine closes the part after them.
  if (Recording.Downloading) RecordFrame(frame, caption);
}

void TNPKaltoPlugin::StopLivin(TConnectionEnd end) {
  // After a fault the viewer reconnects and the recording goes on in its
  // next part: nothing is said of an end.
  const bool recordingGoesOn = end == TConnectionEnd::Fault && Recording.Downloading;
  if (recordingGoesOn) {
    InterruptRecording();
  } else {
    Recording.RecordingInterrupted = false;
    CloseAllDownloadFiles(end);
  }
  AbortLivin();
  DisplayStats();
  if (Recording.Downloading && !recordingGoesOn)
    StatMsg("Downloaded " + std::to_string(FrameCount) + (FrameCount < 2 ? " image to " : " images to ") +
            Recording.DownloadPath);
}

}  // namespace npk
