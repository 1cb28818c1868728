// Cuts JPEG frames out of the received bytes by their markers alone; headers
// and boundaries around them are never parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace npk {

struct FrameBounds {
  std::optional<size_t> soi;  // FF of the first FF D8 after the scan start, if any
  size_t end = 0;             // index of the D9 byte of the end-of-image marker
};

// One scan step from `start`: the first FF D8 (when none was seen yet), then a
// colour scan header FF DA 00 0C, then the first FF D9 after it. A frame
// without a start-of-image marker is still reported (soi empty) so the caller
// can consume it. Greyscale scans (FF DA 00 08) never complete a frame.
// Returns nullopt when no frame is complete within bytes.
std::optional<FrameBounds> FindFrame(std::span<const uint8_t> bytes, size_t start);

// The comment of one frame (start-of-image through end-of-image marker) as
// the decoder reports it, read from the markers alone: the text of the last
// comment segment with text, up to its first NUL; empty when there is none.
// A segment that runs past the frame is not taken, nor anything after it.
std::string FrameComment(std::span<const uint8_t> frame);

// Width times height from the frame's start-of-frame header, read from the
// markers before the first scan; 0 when there is none or a segment runs past
// the frame.
int64_t FramePixels(std::span<const uint8_t> frame);

// How far a scan got without finding a complete frame, so that the next scan
// of the same bytes with more appended goes on from there: a stream trickling
// in small reads is then scanned once, not once per read. Positions are
// indices into the scanned bytes; the owner of the buffer resets it whenever
// it empties the buffer other than by dropping consumed frames.
struct TFrameScan {
  size_t from = 0;
  std::optional<size_t> soi;
  bool sos = false;

  static TFrameScan From(size_t from) {
    TFrameScan scan;
    scan.from = from;
    return scan;
  }
};

// FindFrame from where `scan` stopped. Found: scan starts after the frame's
// end. Not found: scan holds what was seen, up to the last bytes that need
// more to be judged.
std::optional<FrameBounds> FindFrame(std::span<const uint8_t> bytes, TFrameScan& scan);

// Moves the bytes after `end` (of the first `length` bytes) to the front and
// returns how many remain; 0 when `end` is at or past the last byte.
size_t CompactAfter(std::span<uint8_t> buffer, size_t length, size_t end);

}  // namespace npk
