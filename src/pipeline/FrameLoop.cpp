// The frame loop: cuts complete JPEG frames out of the receive buffer,
// decodes, captions and shows them, then compacts the buffer once.
#include "control/NPKaltoImpl.h"
#include "pipeline/FlipReverseRotateLibrary.h"
#include "pipeline/FrameScanner.h"
#include "pipeline/mwajpeg.h"
#include "platform/Stream.h"

namespace npk {

void TNPKaltoPlugin::Mainloop() {
  size_t start = 0;
  bool consumed = false;
  size_t end = 0;
  for (;;) {
    const std::span<const uint8_t> filled(RecvBuffer.get(), static_cast<size_t>(std::max(BufLen, 0)));
    const auto frame = FindFrame(filled, start);
    if (!frame) break;
    consumed = true;
    end = frame->end;
    if (frame->soi && !BwTest) ProcessFrame(*frame->soi, end);
    ++StatFrames;
    DisplayStats();
    if (Downloading) StatMsg("Saving to: " + DownloadPath);
    start = end;
  }
  if (consumed)
    BufLen = static_cast<int32_t>(CompactAfter(std::span(RecvBuffer.get(), kRecvBufferSize),
                                               static_cast<size_t>(std::max(BufLen, 0)), end));
  if (SocketClosed) {
    StopLivin();
    CheckURL();
    RestartURL();
    RestartPending = false;
  }
}

void TNPKaltoPlugin::ProcessFrame(size_t soi, size_t end) {
  frameStream_->Assign(std::span<const uint8_t>(RecvBuffer.get() + soi, end - soi + 1));
  CommentText.clear();
  try {
    JPEGFileDecompressor1->DecodeToPicture(&Tempimage->MutablePicture(), *frameStream_);
  } catch (const std::exception& e) {
    try {
      Dbug(std::string("Decompress error ") + e.what());
    } catch (const std::exception&) {
      // A log that cannot be written must not stop the pictures.
    }
  }
  ++FrameCount;
  std::string caption;
  DecodeComment(caption);
  if (FlipSetting > 0) Angle = FlipSetting;
  if (Angle > 0 && !Tempimage->Picture().isNull())
    Tempimage->MutablePicture() = FlipGraphic(true, true, Tempimage->Picture());

  const QImage& picture = Tempimage->Picture();
  if (CommentText.empty()) {
    Image[1]->SetPicture(picture);
    Companel[1]->SetCaption("");
    Image[1]->repaint();
  } else if (MultiCamera) {
    for (int i = 1; i <= std::min(SeqCount, kPanels); ++i) {
      if (SeqCamera[static_cast<size_t>(i)] != FrameCamera) continue;
      Image[i]->SetPicture(picture);
      Image[i]->repaint();
      Companel[i]->SetCaption(caption);
      PanelTitle[static_cast<size_t>(i)] = CommentText + (Downloading ? "File: " + DownloadPath : "");
    }
  } else {
    Image[1]->SetPicture(picture);
    Companel[1]->SetCaption(caption);
    PanelTitle[1] = CommentText + (Downloading ? "File: " + DownloadPath : "");
    Image[1]->repaint();
  }
  if (Downloading && Running)
    RecordFrame(std::span<const uint8_t>(RecvBuffer.get() + soi, end - soi + 1), caption);
  frameStream_->Clear();
}

void TNPKaltoPlugin::StopLivin() {
  CloseAllDownloadFiles();
  AbortLivin();
  DisplayStats();
  if (Downloading)
    StatMsg("Downloaded " + std::to_string(FrameCount) + (FrameCount < 2 ? " image to " : " images to ") +
            DownloadPath);
}

}  // namespace npk
