// The control's side of the frame path: the frame loop's entry point over the
// receive buffer, the panels it draws into, and what it tells the control
// (pictures and captions, counts, alarm lines, recording, decode failures).
#include <algorithm>
#include <span>
#include <string>

#include "control/NPKaltoImpl.h"
#include "display/HSListBox.h"
#include "display/RealTimeListbox.h"
#include "display/StatusText.h"
#include "pipeline/FrameScanner.h"

namespace npk {

TFramePathInputs TNPKaltoPlugin::FrameInputs() const {
  TFramePathInputs in;
  in.Routing = TCameraRouting{Url.MultiCamera, Url.SeqCount, Url.SeqCamera};
  in.Comment = CommentSettings{Display.VmdActive, Metadata.UtcOffsetSetting, Metadata.LocaleSetting};
  in.FlipSetting = Automation.FlipSetting;
  in.BwTest = Display.BwTest;
  return in;
}

int TNPKaltoPlugin::FramePanels(bool hasComment, int32_t camera, std::array<int, kPanels>& panels) const {
  return TCameraRouting{Url.MultiCamera, Url.SeqCount, Url.SeqCamera}.PanelsOf(hasComment, camera, panels);
}

void TNPKaltoPlugin::Mainloop() {
  const auto filled = static_cast<size_t>(std::max(Connection.BufLen, 0));
  if (frameScanOf_ != Connection.BufferEmptied || cutFrom_ > filled) {
    // The buffer was emptied: its cut bytes and the scan of it went with it.
    cutFrom_ = 0;
    frameScan_ = TFrameScan{};
    frameScanOf_ = Connection.BufferEmptied;
  }
  const TFramePath::TPass pass = framePath_->CutFrames(
      std::span<const uint8_t>(Connection.RecvBuffer.get() + cutFrom_, filled - cutFrom_), FrameInputs(),
      frameScan_);
  cutFrom_ += pass.consumed;
  // What is left moves to the front once the pass is over. A pass that
  // waits for a panel may have cut one frame off a long queue: the queue
  // moves only when that is cheaper than what was cut, or the next read needs
  // the room, so that it is not moved again for every frame.
  const size_t left = filled - cutFrom_;
  const auto room = static_cast<size_t>(Connection.RecvBufferSize) - filled;
  if (cutFrom_ > 0 &&
      (!pass.waiting || left <= cutFrom_ || room < static_cast<size_t>(Connection.RecvBufferSize) / 4)) {
    Connection.BufLen = static_cast<int32_t>(
        CompactAfter(std::span(Connection.RecvBuffer.get(), static_cast<size_t>(Connection.RecvBufferSize)),
                     filled, cutFrom_ - 1));
    cutFrom_ = 0;
  }
  if (pass.outOfTime) {
    // The frames left come first: a close is acted on once they are shown.
    ScheduleFrameLoop();
    return;
  }
  // A frame waits for its panel's last picture: the wake-up runs the loop again.
  if (pass.waiting) return;
  // The close of our own restart is not acted on here: the restart goes on.
  // Neither is a close while pictures are decoding: they are shown first.
  if (Connection.State.SocketClosed && !Connection.InAbortLivin() && !framePath_->DecodesInFlight())
    RestartAfterClose();
}

void TNPKaltoPlugin::ShowDecodedPictures() {
  decodeWake_->Clear();
  if (!framePath_->ShowDecoded()) return;
  if (Connection.BufLen > 0 || Connection.State.SocketClosed) ScheduleFrameLoop();
}

bool TNPKaltoPlugin::FramesHeld() const {
  return framePath_->Waiting();
}

bool TNPKaltoPlugin::PicturesPending() const {
  return DecodesInFlight();
}

bool TNPKaltoPlugin::DecodesInFlight() const {
  return framePath_->DecodesInFlight();
}

void TNPKaltoPlugin::ShowInPanel(int panel, const TPanelPicture& picture) {
  if (panel < 1 || panel > kPanels) return;
  // A panel with a camera of its own shows that camera only.
  if (Sources->OwnsPanel(panel) && !Sources->InHandOver()) return;
  switch (picture.Kind) {
    case TPanelPicture::TKind::Composed:
      Image[panel]->ShowBackBuffer(picture.ComposedSize);
      break;
    case TPanelPicture::TKind::Whole:
      Image[panel]->SetPicture(picture.Whole);
      break;
    default:
      break;
  }
  Companel[panel]->SetCaption(picture.Caption);
  if (picture.TitleComment)
    Layout.PanelTitle[static_cast<size_t>(panel)] =
        PanelTitleText(*picture.TitleComment, Recording.Downloading, Recording.DownloadPath);
  if (picture.Kind == TPanelPicture::TKind::Composed || picture.Kind == TPanelPicture::TKind::Whole)
    Image[panel]->repaint();
}

QImage& TNPKaltoPlugin::NextPicture(int panel) {
  return Image[panel]->BackBuffer();
}

QSize TNPKaltoPlugin::PanelSize(int panel) const {
  return Image[panel]->size();
}

QImage& TNPKaltoPlugin::StripPicture() {
  return Tempimage->MutablePicture();
}

void TNPKaltoPlugin::FrameCut(bool hadStart) {
  if (hadStart) CountFrame();
  ++Statistics.StatFrames;
  DisplayStats();
  if (Recording.Downloading) {
    const std::string text = RecordingStatusText();
    SetMessage(kStatusOwnerRecorder, text, RecordingMessageKind(text));
  }
}

void TNPKaltoPlugin::FrameProcessed(std::span<const uint8_t> frame, const std::string& caption) {
  // Every frame received is recorded, also those still in the buffer when the
  // server has closed; the stop routine closes the part after them.
  if (Recording.Downloading) RecordFrame(frame, caption);
}

bool TNPKaltoPlugin::AlarmStripVisible(int panel) {
  return panel >= 1 && panel <= kPanels && !panListBox[panel]->isHidden();
}

void TNPKaltoPlugin::AddPanelAlarmLine(int panel, std::string text, int number) {
  if (panel < 1 || panel > kPanels) return;
  HSListBoxAlarmList staging(*lstHidden[panel]);
  npk::AddAlarmLine(staging, std::move(text), number);
}

void TNPKaltoPlugin::MergePanelAlarmLines(int panel) {
  if (panel < 1 || panel > kPanels) return;
  HSListBoxAlarmList staging(*lstHidden[panel]);
  HSListBoxAlarmList visible(*lstVisible[panel]);
  npk::MergeAlarmLines(staging, visible, Shared().ListForward, Shared().ListMax);
}

void TNPKaltoPlugin::DecodeFailed(const std::string& what) {
  // A log that cannot be written must not stop the pictures; TryDbug says
  // so in the status bar instead of dropping the failure.
  TryDbug("Decompress error " + what);
}

void TNPKaltoPlugin::DecodeWarning(const std::string& message) {
  JPEGFileDecompressor1Warning(message);
}

void TNPKaltoPlugin::JPEGFileDecompressor1Warning(const std::string& message) {
  // Never throws into the decoder's C frames; a log that fails shows in the status bar.
  TryDbug("decompress warning; " + message);
}

int32_t TNPKaltoPlugin::Hextoint(const std::string& text) {
  return npk::Hextoint(text);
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
    StatMsg("Downloaded " + std::to_string(FramePath.FrameCount) +
            (FramePath.FrameCount < 2 ? " image to " : " images to ") + Recording.DownloadPath);
}

}  // namespace npk
