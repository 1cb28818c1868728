// The control's side of the frame comment: captions, camera routing, zones
// and alarm lines.
#include "control/NPKaltoImpl.h"
#include "display/HSListBox.h"
#include "display/RealTimeListbox.h"
#include "pipeline/CommentMetadata.h"

namespace npk {

namespace {
class PanelSink final : public CommentSink {
 public:
  explicit PanelSink(TNPKaltoPlugin& c) : c_(c) {}
  void DrawZone(std::string_view zoneValue) override { c_.DispVMD(std::string(zoneValue)); }
  int TextPanelFor(int frameCamera) override {
    if (c_.Url.MultiCamera)
      for (int i = 1; i <= std::min(c_.Url.SeqCount, kPanels); ++i)
        if (c_.Url.SeqCamera[static_cast<size_t>(i)] == frameCamera) return i;
    return 1;
  }
  bool StripVisible(int panel) override { return Valid(panel) && !c_.panListBox[panel]->isHidden(); }
  void AddAlarmLine(int panel, std::string text, int number) override {
    if (!Valid(panel)) return;
    HSListBoxAlarmList staging(*c_.lstHidden[panel]);
    npk::AddAlarmLine(staging, std::move(text), number);
  }
  void MergeAlarmLines(int panel) override {
    if (!Valid(panel)) return;
    HSListBoxAlarmList staging(*c_.lstHidden[panel]);
    HSListBoxAlarmList visible(*c_.lstVisible[panel]);
    npk::MergeAlarmLines(staging, visible, Shared().ListForward, Shared().ListMax);
  }

 private:
  static bool Valid(int panel) { return panel >= 1 && panel <= kPanels; }
  TNPKaltoPlugin& c_;
};
}  // namespace

void TNPKaltoPlugin::DecodeComment(std::string& caption) {
  PanelSink sink(*this);
  const CommentSettings settings{VmdActive, UtcOffsetSetting, LocaleSetting};
  CommentResult r = DecodeCommentText(CommentText, FrameCamera, settings, sink);
  caption = std::move(r.caption);
  FrameCamera = r.FrameCamera;
  Angle = r.Angle;
}

void TNPKaltoPlugin::DispVMD(const std::string& zone) {
  // Outlined on the frame whose rows are passing through Tempimage; the frame
  // loop reads a frame's zones before its rows, so a call after them draws
  // nothing.
  OutlineZoneOnFrame(zone);
}

int32_t TNPKaltoPlugin::Hextoint(const std::string& text) {
  return npk::Hextoint(text);
}

void TNPKaltoPlugin::JPEGFileDecompressor1JPEGComment(const char* comment) {
  CommentText = comment ? comment : "";
}

void TNPKaltoPlugin::JPEGFileDecompressor1Warning(const std::string& message) {
  // Never throws into the decoder's C frames; a log that fails shows in the status bar.
  TryDbug("decompress warning; " + message);
}

}  // namespace npk
