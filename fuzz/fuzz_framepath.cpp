// The frame path alone, fed from memory: bytes into a buffer in chunks, as
// the connection would receive them, and a pass over them after each chunk,
// the consumed bytes dropped as the connection does: scanner, decoder,
// comment (read once), zones, alarm lines, turning and composing into panel
// pictures of several sizes. No widgets, no control; fuzz_frameloop drives
// the same through whole controls and their layouts.
//
// Input: byte 0 picks the routing and panel sizes, byte 1 the flags (turn,
// grey, speed test, zones, fit, UTC offset), byte 2 the chunk size of the
// first 8 KiB; the rest is the stream.
#include <QImage>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PanelTargets.h"
#include "pipeline/FramePath.h"
#include "pipeline/FrameScanner.h"
#include "pipeline/mwajpeg.h"

namespace {

constexpr size_t kBufferSize = 200000;

using Panels = npktest::PanelTargets;

struct Sink final : npk::IFramePathSink {
  void ShowInPanel(int panel, const npk::TPanelPicture& p) override {
    if (panel < 1 || panel > npk::kSourcePanels) std::abort();
    if (p.Kind == npk::TPanelPicture::TKind::Composed && p.ComposedSize.isEmpty()) std::abort();
  }
  void FrameCut(bool) override {}
  void FrameProcessed(std::span<const uint8_t>, const std::string&) override {}
  bool AlarmStripVisible(int panel) override { return panel % 2 == 1; }
  void AddPanelAlarmLine(int panel, std::string, int) override {
    if (panel < 1 || panel > npk::kSourcePanels) std::abort();
  }
  void MergePanelAlarmLines(int) override {}
  void DecodeFailed(const std::string&) override {}
  void DecodeWarning(const std::string&) override {}
};

struct Fixture {
  Fixture() {
    path.Decoder().MaxPixels = 1000000;  // keeps an input fast while the limit's path is still taken
    state.FrameLoopBudgetMs = 1000000;
  }
  npk::TFramePathState state;
  Panels panels;
  Sink sink;
  npk::TFramePath path{state, panels, sink};
};

// One panel of the seeds' picture size (rows go straight in), two of one
// camera enlarged, four cameras at odd sizes, sixteen small panels (the planes
// path), a sliver, nine. Small panels keep an input quick: composing costs
// per panel pixel.
struct Layout {
  bool multi;
  int count;
  int width, height;
};
constexpr Layout kLayouts[] = {{false, 1, 80, 64}, {true, 3, 100, 90}, {true, 4, 41, 29},
                               {true, 16, 16, 12}, {false, 1, 7, 3},   {true, 9, 27, 21}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A frame path of its own per input, so that one input never depends on
  // another and every allocation of a run is freed in it (libFuzzer runs an
  // input twice when it is not); the receive buffer is kept, as the
  // connection's is.
  Fixture f;
  static std::vector<uint8_t> buffer(kBufferSize);
  if (size < 3) return 0;
  const Layout& layout = kLayouts[data[0] % std::size(kLayouts)];
  const uint8_t flags = data[1];
  // Chunks of 1 to 10000 bytes, the most one read takes; small ones are likelier.
  // Past the first kSplitBytes the rest comes in whole reads: the scan goes on
  // where the last pass stopped, so tiny reads find nothing new after the
  // first few KiB and would only spend the run on passes (fuzz_frameloop
  // keeps the small chunks throughout).
  constexpr size_t kSplitBytes = 8192;
  const size_t firstChunk = data[2] < 128 ? 1 + data[2] : 1 + (size_t{data[2]} - 128) * 78;
  data += 3;
  size -= 3;

  npk::TFramePathInputs in;
  in.Routing.MultiCamera = layout.multi;
  in.Routing.SeqCount = layout.count;
  for (int i = 1; i <= layout.count; ++i) in.Routing.SeqCamera[static_cast<size_t>(i)] = (i - 1) % 4 + 1;
  in.FlipSetting = (flags & 1) ? 1 : 0;
  in.BwTest = (flags & 4) != 0;
  in.Comment.VmdActive = (flags & 8) != 0;
  in.Comment.UtcOffsetSetting = (flags & 32) ? "60" : "";
  f.path.Decoder().GrayScaleOutput = (flags & 2) != 0;
  f.state.DecodeScale = (flags & 16) ? npk::TDecodeScale::Fit : npk::TDecodeScale::Full;
  for (int i = 1; i <= npk::kSourcePanels; ++i) {
    QImage& p = f.panels.next[static_cast<size_t>(i)];
    if (p.width() != layout.width || p.height() != layout.height)
      p = QImage(layout.width, layout.height, QImage::Format_RGB32);
  }

  size_t length = 0;
  npk::TFrameScan scan;
  for (size_t offset = 0, n = 0; offset < size; offset += n) {
    n = std::min(offset < kSplitBytes ? firstChunk : size_t{10000}, size - offset);
    // The connection aborts when a read does not fit; the restart empties the buffer.
    if (length + n > kBufferSize) {
      length = 0;
      scan = npk::TFrameScan{};
    }
    std::memcpy(buffer.data() + length, data + offset, n);
    length += n;
    const auto pass = f.path.CutFrames(std::span<const uint8_t>(buffer.data(), length), in, scan);
    if (pass.consumed > length) std::abort();
    if (pass.consumed > 0) length = npk::CompactAfter(buffer, length, pass.consumed - 1);
  }
  return 0;
}
