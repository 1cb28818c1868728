// Reads our recordings back from memory: JPEG frames back to back,
// length-prefixed Motion-JPEG records and AVI files, also when a crash or a
// full disk cut them short. Every length in the file is checked against the
// bytes that are there; what does not fit is reported as damage, and the
// frames around it are recovered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace npk {

// The length of the structurally complete JPEG image at the start of data:
// start-of-image, marker segments within their lengths, at least one scan
// with its entropy-coded data, end-of-image. nullopt when the image is cut
// short or is no JPEG.
std::optional<size_t> JpegLength(std::span<const uint8_t> data);

// The pictures in a frame as the frame loop cuts it: usually one, but a
// frame that begins with pictures the cut does not stop at (greyscale ones)
// holds them too, with the bytes the stream put between them. Each complete
// picture is one span (what lies between them is left out); bytes from a
// start-of-image on that hold no complete picture are one span as received,
// so that nothing of a picture is lost. Never empty for a non-empty frame.
std::vector<std::span<const uint8_t>> PicturesOf(std::span<const uint8_t> frame);

// Whether a file beginning with these bytes is one of our recordings: an AVI
// ("RIFF", size, "AVI "), JPEG frames back to back (FF D8 FF) or ".mjp"
// records (a 2- or 6-byte length, then FF D8). Needs at most 12 bytes.
bool LooksLikeRecording(std::span<const uint8_t> start);

enum class RecordingKind { Unknown, Jpeg, Frames, Mjp, Avi };
const char* RecordingKindName(RecordingKind kind);

struct TRecordedFrame {
  size_t offset = 0;  // of the image's first byte in the file
  size_t size = 0;    // the image's bytes (an AVI chunk's pad byte excluded)
  bool complete = true;
  std::string text;      // AVI: the frame's caption
  bool inHeader = true;  // AVI: within the sizes that the header gives
};

struct TAviFacts {
  uint32_t riffSize = 0, usPerFrame = 0, flags = 0, totalFrames = 0, streams = 0;
  uint32_t width = 0, height = 0;
  uint32_t videoScale = 0, videoRate = 0, videoLength = 0;
  uint32_t textScale = 0, textRate = 0, textLength = 0;
  uint32_t bitmapWidth = 0, bitmapHeight = 0;
  uint32_t moviSize = 0;
  bool hasMovi = false, hasIndex = false;
  size_t indexEntries = 0;
  size_t textChunks = 0;
};

struct TRecordingScan {
  RecordingKind kind = RecordingKind::Unknown;
  std::vector<TRecordedFrame> frames;
  std::optional<TAviFacts> avi;
  std::vector<std::string> damage;  // one line each, with file offsets
};

// progress(bytesDone) is called now and then on long files.
TRecordingScan ScanRecording(std::span<const uint8_t> data,
                             const std::function<void(size_t)>& progress = nullptr);

}  // namespace npk
