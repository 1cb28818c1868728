/*
 * Makes the bytes and decisions for deliberately faulty streams: filler, enlarged JPEGs, and what
 * happens after a given frame. Nothing is sent or closed here; FaultPlan only reads its options,
 * which must outlive it.
 */
#include "Faults.h"

#include <algorithm>

namespace camserver {

std::string MakeGarbage(size_t n, std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 0xFE);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(byte(rng));
  return out;
}

std::string PadJpeg(std::string_view jpeg, size_t minBytes) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  if (jpeg.size() >= minBytes || jpeg.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return std::string(jpeg);
  size_t insertAt = 2;
  // The APP0 length counts its own two bytes but not the marker: with length 16 the padding goes
  // in at byte 20. A length running past the data leaves it right after SOI.
  if (at(2) == 0xFF && at(3) == 0xE0 && jpeg.size() >= 6) {
    const size_t len = (static_cast<size_t>(at(4)) << 8) | at(5);
    if (2 + 2 + len <= jpeg.size()) insertAt = 4 + len;
  }
  std::string out(jpeg.substr(0, insertAt));
  out.reserve(minBytes + 65536);
  constexpr size_t kMaxPayload = 65533;  // segment length field counts itself
  // Each segment costs 4 bytes of marker and length besides its payload.
  while (out.size() + (jpeg.size() - insertAt) < minBytes) {
    // The four header bytes come on top, so 1000 bytes padded to 1500 get a payload of 500 and end
    // at 1504.
    const size_t missing = minBytes - out.size() - (jpeg.size() - insertAt);
    const size_t payload = std::min(kMaxPayload, std::max<size_t>(missing, 1));
    const size_t len = payload + 2;
    out += static_cast<char>(0xFF);
    out += static_cast<char>(0xEF);
    out += static_cast<char>(len >> 8);
    out += static_cast<char>(len & 0xFF);
    for (size_t i = 0; i < payload; ++i) out += static_cast<char>('A' + i % 26);
  }
  out.append(jpeg.substr(insertAt));
  return out;
}

// When several options name the same frame, the first match here wins.
AfterFrame FaultPlan::After(int64_t frameNo) const {
  if (frameNo == options_.closeAtEoiFrame) return AfterFrame::CutAtEoi;
  if (frameNo == options_.closeAfterFrames) return AfterFrame::Cut;
  if (frameNo == options_.totalFrames) return AfterFrame::EndCleanly;
  if (frameNo == options_.stallAfterFrames) return AfterFrame::Stall;
  return AfterFrame::Continue;
}

}  // namespace camserver
