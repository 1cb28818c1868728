// Feeds arbitrary comment text (and settings) to the comment reader with a
// sink that checks every panel it is handed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "pipeline/CommentMetadata.h"

namespace {

// Holds the reader to a call order: alarm lines first, then one merge, then no further line. The
// fields are never reset, so each input needs a new sink.
struct CheckingSink : npk::CommentSink {
  int panelBase = 0;
  bool visible = true;
  int added = 0;
  int lastPanel = 0;
  bool merged = false;

  void DrawZone(std::string_view) override {}
  int TextPanelFor(int camera) override {  // also out of range
    // Added in 64 bits, since a camera near the int limit plus panelBase would overflow an int.
    // The remainder keeps its sign: camera 17 with base 2 gives 19, camera -5 with base 0 gives
    // -5.
    return static_cast<int>((static_cast<int64_t>(camera) + panelBase) % 20);
  }
  bool StripVisible(int panel) override {
    if (panel < 1 || panel > 16) std::abort();
    return visible;
  }
  void AddAlarmLine(int panel, std::string, int) override {
    if (panel < 1 || panel > 16 || merged) std::abort();
    ++added;
    lastPanel = panel;
  }
  void MergeAlarmLines(int panel) override {
    // Only the last line's panel is compared, so earlier lines may have gone to others.
    if (added == 0 || merged || panel != lastPanel) std::abort();
    merged = true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  npk::CommentSettings settings;
  settings.VmdActive = fdp.ConsumeBool();
  settings.UtcOffsetSetting = fdp.ConsumeRandomLengthString(12);
  settings.LocaleSetting = fdp.ConsumeRandomLengthString(8);
  CheckingSink sink;
  sink.visible = fdp.ConsumeBool();
  sink.panelBase = fdp.ConsumeIntegralInRange<int>(0, 19);
  const int camera = fdp.ConsumeIntegral<int>();
  const std::string text = fdp.ConsumeRemainingBytesAsString();
  const npk::CommentResult r = npk::DecodeCommentText(text, camera, settings, sink);
  // Lines left without their merge fail here, as the sink can't notice a call that never comes.
  if (sink.added > 0 && !sink.merged) std::abort();
  (void)npk::Hextoint(text);
  (void)r;
  return 0;
}
