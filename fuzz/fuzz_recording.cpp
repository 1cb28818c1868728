// Feeds arbitrary bytes to the recording reader as a whole file, and to the
// recorder's picture split, the stream-end test and the AVI writer's marker
// walk and comment lookups as a frame: nothing may be read outside the
// bytes, and what is reported must lie within them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "recording/RecordForms.h"
#include "recording/RecordingReader.h"
#include "recording/avi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const npk::TRecordingScan scan = npk::ScanRecording(bytes);
  for (const auto& f : scan.frames) {
    if (f.offset > size || f.size > size - f.offset) std::abort();
    if (f.complete && npk::JpegLength(bytes.subspan(f.offset, f.size)) != f.size) std::abort();
  }
  // As a frame the frame loop cut: its pictures lie within it, in order.
  size_t after = 0;
  for (const auto picture : npk::PicturesOf(bytes)) {
    if (picture.data() < data + after || picture.data() + picture.size() > data + size) std::abort();
    after = static_cast<size_t>(picture.data() - data) + picture.size();
  }
  (void)npk::EndsWithClosingBoundary(bytes);
  (void)npk::LooksLikeRecording(bytes.first(std::min<size_t>(size, 12)));
  const npk::TFrameMarkers m = npk::ReadFrameMarkers(bytes);
  if (m.width < 0 || m.width > 65535 || m.height < 0 || m.height > 65535) std::abort();
  const std::string comment = m.comment.value_or(std::string(reinterpret_cast<const char*>(data), size));
  (void)npk::AviFrameStamp(comment);
  (void)npk::AviDefaultText(comment);
  return 0;
}
