/*
 * Writes Motion-JPEG AVI files with a picture stream and a caption stream, over several files when
 * a size limit asks for it. AviCreateFile comes first, then AviWriteHeader, then the frames.
 * AviWriteFrame only holds a frame back; Commit appends it, together with its caption when
 * AviWriteText brings one, and notes both in an index kept in memory. goodEnd_ is the end of the
 * last complete write, from which offsets, sizes and truncation follow. AviRefresh renews the
 * header while recording goes on, and Finish adds the index and the final header. Durations come
 * from time stamps in the JPEG comments.
 */
#include "recording/avi.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "pipeline/CommentMetadata.h"
#include "pipeline/mwajpeg.h"
#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/Stream.h"
#include "recording/RecordForms.h"

namespace npk {

namespace {

// Little-endian whatever the host's byte order: 1000 (0x3E8) is stored as E8 03 00 00. The caller
// sees to it that four bytes fit at the position.
void Put32(std::span<uint8_t> h, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) h[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::span<uint8_t> h, size_t at, uint16_t v) {
  h[at] = static_cast<uint8_t>(v);
  h[at + 1] = static_cast<uint8_t>(v >> 8);
}
// The array type admits only literals of four characters; their terminating zero is not copied.
void PutId(std::span<uint8_t> h, size_t at, const char (&id)[5]) {
  std::memcpy(h.data() + at, id, 4);
}

// Clamped while still a double, because converting an out-of-range double to an integer is
// undefined: -1 gives 0, 5e9 gives 4294967295.
uint32_t Clamp32(double v) {
  return static_cast<uint32_t>(std::clamp(v, 0.0, static_cast<double>(std::numeric_limits<uint32_t>::max())));
}

bool IsFrameHeader(uint8_t marker) {
  // SOF0..SOF15 share one layout; C4, C8 and CC are other segments.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::optional<int32_t> ParseInt32(std::string_view s) {
  s = TrimBlanks(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // At most ten digits after the sign, so the 64-bit sum below cannot overflow; the 32-bit range
  // is checked at the end, where "2147483648" fails and "-2147483648" passes.
  if (s.empty() || s.size() > 10) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(v);
}

}  // namespace

// Walks the segments up to the start of scan. A malformed or cut segment ends the walk, and what
// was found before it is still returned; of several comments the last one counts.
TFrameMarkers ReadFrameMarkers(std::span<const uint8_t> frame) {
  TFrameMarkers r;
  const size_t n = frame.size();
  if (n < 2 || frame[0] != 0xFF || frame[1] != 0xD8) return r;
  size_t i = 2;
  while (i + 1 < n && frame[i] == 0xFF) {
    const uint8_t marker = frame[i + 1];
    if (marker == 0xFF) {  // a fill byte before the marker
      ++i;
      continue;
    }
    i += 2;
    if (marker == 0xDA) break;
    // These markers stand alone without a length field, so reading one here would misplace the
    // walk.
    if ((marker >= 0xD0 && marker <= 0xD9) || marker == 0x01) continue;
    if (n - i < 2) break;
    // The length counts its own two bytes: FF FE 00 05 has a body of three bytes, and adding 5 to
    // i lands on the next marker. A length below 2 is invalid.
    const size_t length = size_t{frame[i]} << 8 | frame[i + 1];
    if (length < 2 || length > n - i) break;
    const auto body = frame.subspan(i + 2, length - 2);
    if (marker == 0xFE) {
      r.comment.emplace(reinterpret_cast<const char*>(body.data()), body.size());
    } else if (IsFrameHeader(marker) && body.size() >= 5) {
      // body[0] is the sample precision; height comes before width, high byte first, so 02 80 is
      // 640.
      r.height = body[1] << 8 | body[2];
      r.width = body[3] << 8 | body[4];
      r.hasSize = true;
    }
    i += length;
  }
  return r;
}

// Returns the rest of the line after the first match of the key, ignoring case; empty when there
// is no match. In "Time: 12:30" the key ends at 4, v starts at 5 behind the colon, the blank is
// skipped and "12:30" remains.
std::string AviCommentValue(std::string_view comment, std::string_view key) {
  if (key.empty() || key.size() > comment.size()) return {};
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  const auto found = std::search(comment.begin(), comment.end(), key.begin(), key.end(), same);
  if (found == comment.end()) return {};
  size_t v = static_cast<size_t>(found - comment.begin()) + key.size() + 1;
  if (v > comment.size()) return {};
  while (v < comment.size() && (comment[v] == ' ' || comment[v] == ':')) ++v;
  const size_t end = comment.find_first_of("\r\n", v);
  return std::string(comment.substr(v, end == std::string_view::npos ? end : end - v));
}

// Milliseconds, built from the whole seconds plus the optional MSec: 100 s and "250" give 100250.
// An MSec that is present but no number voids the whole stamp.
std::optional<int64_t> AviFrameStamp(std::string_view comment) {
  const std::string date = AviCommentValue(comment, "Date"), time = AviCommentValue(comment, "Time");
  if (date.empty() || time.empty()) return std::nullopt;
  const auto seconds = CommentDateTimeSeconds(TrimBlanks(date), TrimBlanks(time));
  if (!seconds) return std::nullopt;
  int64_t ms = *seconds * 1000;
  const std::string msec = AviCommentValue(comment, "MSec");
  if (!msec.empty()) {
    const auto extra = ParseInt32(msec);
    if (!extra) return std::nullopt;
    ms += *extra;
  }
  return ms;
}

// Missing values leave their separating blanks behind, so the caption is not empty even for an
// empty comment.
std::string AviDefaultText(std::string_view comment) {
  const std::string date = AviCommentValue(comment, "Date"), time = AviCommentValue(comment, "Time");
  const std::string printed = date.empty() || time.empty()
                                  ? std::string()
                                  : FormatCommentStamp(TrimBlanks(date), TrimBlanks(time), 0);
  return AviCommentValue(comment, "Site-Id") + " " + AviCommentValue(comment, "Number") + " " +
         AviCommentValue(comment, "Name") + " " + " " + printed + " ";
}

// Sizes, rates, frame counts and picture dimensions are provisional here and are overwritten by
// AviFillCloseFields; the identifiers, the chunk lengths within the header and the remaining
// values stay as set.
std::vector<uint8_t> AviHeaderTemplate() {
  std::vector<uint8_t> bytes(kAviHeaderSize, 0);
  const std::span<uint8_t> h(bytes);
  PutId(h, 0, "RIFF");
  Put32(h, 4, 47980);
  PutId(h, 8, "AVI ");
  PutId(h, 12, "LIST");
  // A list's size counts from behind its size field: 20 + 308 = 328, where "JUNK" starts, so both
  // stream lists lie inside.
  Put32(h, 16, 308);
  PutId(h, 20, "hdrl");
  PutId(h, 24, "avih");
  Put32(h, 28, 56);
  Put32(h, 32, 40856);
  Put32(h, 36, 3931);
  Put32(h, 44, kAviFlagsHasIndex);
  Put32(h, 48, 514);
  Put32(h, 56, 2);
  Put32(h, 60, 15918);
  Put32(h, 64, 640);
  Put32(h, 68, 256);
  // The video stream.
  PutId(h, 88, "LIST");
  // 96 + 144 = 240, the start of the text stream's list.
  Put32(h, 92, 144);
  PutId(h, 96, "strl");
  PutId(h, 100, "strh");
  Put32(h, 104, 56);
  PutId(h, 108, "vids");
  PutId(h, 112, "mjpg");
  Put32(h, 128, 40);
  Put32(h, 132, 1000);
  Put32(h, 140, 514);
  Put32(h, 144, 15918);
  Put32(h, 148, 10000);
  Put16(h, 160, 640);
  Put16(h, 162, 256);
  PutId(h, 164, "strf");
  Put32(h, 168, 68);
  Put32(h, 172, 68);
  Put32(h, 176, 640);
  Put32(h, 180, 256);
  Put16(h, 184, 1);
  Put16(h, 186, 24);
  PutId(h, 188, "MJPG");
  Put32(h, 192, 397312);
  Put32(h, 212, 44);
  Put32(h, 216, 24);
  Put32(h, 224, 2);
  Put32(h, 228, 8);
  Put32(h, 232, 2);
  Put32(h, 236, 1);
  // The text stream.
  PutId(h, 240, "LIST");
  // 248 + 80 = 328: this list ends together with the enclosing "hdrl" list.
  Put32(h, 244, 80);
  PutId(h, 248, "strl");
  PutId(h, 252, "strh");
  Put32(h, 256, 56);
  PutId(h, 260, "txts");
  PutId(h, 264, "DRAW");
  Put32(h, 280, 40);
  Put32(h, 284, 1000);
  Put32(h, 292, 561);
  Put32(h, 296, 18);
  Put16(h, 310, 120);
  Put16(h, 312, 160);
  Put16(h, 314, 140);
  PutId(h, 316, "strf");
  Put32(h, 320, 4);
  Put32(h, 324, 4);
  PutId(h, 328, "JUNK");
  // 336 + 1700 = 2036, exactly where the "movi" list begins. Changing anything before it means
  // adjusting this filler.
  Put32(h, 332, 1700);
  PutId(h, 2036, "LIST");
  Put32(h, 2040, 70570);
  PutId(h, 2044, "movi");
  return bytes;
}

// Overwrites fields in place, so h must hold the full template. Example: 50 frames in 10 s give
// 10000000 / 50 = 200000 microseconds per frame and a rate of 5000, which over the scale of 1000
// is 5 frames per second.
void AviFillCloseFields(std::span<uint8_t> h, const TAviCloseFields& f) {
  constexpr uint32_t kScale = 1000;
  double usPerFrame = 1000000, rate = kScale;  // no frames or no duration: 1 frame per second
  // A duration of at least 1 stays above zero when truncated, and it is the divisor below.
  if (f.frames > 0 && f.durationUs >= 1) {
    // Truncated as the layout asks, in integers so that no rounding moves a value.
    const auto durationUs = static_cast<uint64_t>(std::min(f.durationUs, 1.8e19));
    usPerFrame = static_cast<double>(durationUs / f.frames);
    // scale * frames / seconds; never 0, which readers refuse.
    rate = std::max<double>(static_cast<double>(uint64_t{1000000000} * f.frames / durationUs), 1);
  }
  const uint32_t width = Clamp32(f.width), height = Clamp32(f.height);
  // The 16-bit fields saturate, since a plain cast would wrap 70000 to 4464.
  const auto width16 = static_cast<uint16_t>(std::min<uint32_t>(width, 65535));
  const auto height16 = static_cast<uint16_t>(std::min<uint32_t>(height, 65535));
  Put32(h, 4, f.riffSize);
  Put32(h, 32, Clamp32(usPerFrame));
  Put32(h, 44, f.flags);
  Put32(h, 48, f.frames);
  Put32(h, 64, width);
  Put32(h, 68, height);
  Put32(h, 128, kScale);
  Put32(h, 132, Clamp32(rate));
  Put32(h, 140, f.frames);
  Put16(h, 160, width16);
  Put16(h, 162, height16);
  Put32(h, 176, width);
  Put32(h, 180, height);
  Put32(h, 280, kScale);
  Put32(h, 284, Clamp32(rate));
  Put32(h, 292, f.frames);
  Put32(h, 2040, f.moviSize);
}

TAviWriter::TAviWriter(int32_t& width, int32_t& height) : AviWidth(width), AviHeight(height) {}

TAviWriter::~TAviWriter() {
  AviClose();
}

// Returns false so that a failing method can record its message and return in one statement.
bool TAviWriter::Fail(const std::string& what) {
  lastError_ = what;
  return false;
}

// Runs for every part, so the count and stamps describe one file, not the whole recording. Quality
// and smoothing go back to 75 as well.
void TAviWriter::ResetFigures() {
  AviDuration = 0;
  AviFirstStamp.reset();
  AviLastStamp.reset();
  AviFrames = 0;
  AviQuality = 75;
  AviSmoothing = 75;
}

bool TAviWriter::OpenFile(const std::string& path) {
  if (ReplaceExisting) RemoveExistingFile(path);
  index_.clear();
  // Only the flag is cleared. pendingData_ and pendingStamp_ survive, which Commit relies on when
  // it changes files with a frame in hand.
  hasPending_ = false;
  failed_ = false;
  int error = 0;
  file_ = OutputFileFactory()({AviFolder, path}, error);
  if (!file_) return Fail("cannot create " + path + ": " + CreationErrorText(error));
  return true;
}

bool TAviWriter::AviCreateFile() {
  SetControlFormats();
  if (AviOpen) AviClose();
  // Reached with a file that was created but got no header: AviClose passes over it because
  // AviOpen is false.
  if (file_) file_->Close();
  file_.reset();
  lastError_.clear();
  // Kept apart because NextPart changes AviFileName, while each part's name is derived from the
  // first one.
  baseName_ = AviFileName;
  AviPart = 1;
  return OpenFile(AviFileName);
}

bool TAviWriter::WriteHeaderArea() {
  header_ = AviHeaderTemplate();
  if (!file_ || !file_->Append({header_})) {
    if (file_) {
      Fail("cannot write " + AviFileName + ": " + file_->ErrorText());
      file_->Close();
      file_.reset();
    }
    return false;
  }
  goodEnd_ = kAviHeaderSize;
  lastRefreshMs_ = TickCountMs();
  AviOpen = true;
  return true;
}

bool TAviWriter::AviWriteHeader() {
  ResetFigures();
  return WriteHeaderArea();
}

// Decoder and encoder are created on first use and kept for later frames.
std::vector<uint8_t> TAviWriter::Reencode(std::span<const uint8_t> frame, int width, int height) {
  try {
    if (!decoder_) {
      decoder_ = std::make_unique<TJPEGFileDecompressor>();
      decoder_->OnWarning = [](const std::string&) {};
    }
    if (!encoder_) {
      encoder_ = std::make_unique<TJPEGFileCompressor>();
      encoder_->OnWarning = [](const std::string&) {};
    }
    decoder_->TwoPassQuantize = true;
    decoder_->GrayScaleOutput = false;
    TMemoryStream in(frame);
    const QImage picture = decoder_->DecodeToBitmap(in);
    encoder_->Quality = AviQuality;
    encoder_->SmoothingFactor = AviSmoothing;
    // The frame's comment goes with it: its time stamp stays in the file.
    encoder_->Comment = ReadFrameMarkers(frame).comment.value_or(std::string());
    TMemoryStream out;
    encoder_->CompressToStream(picture, out, width, height);
    return {out.Bytes().begin(), out.Bytes().end()};
  } catch (const std::exception&) {
    // A frame that cannot be re-encoded is kept as it came, not lost.
    return {frame.begin(), frame.end()};
  }
}

bool TAviWriter::AviWriteFrame(std::span<const uint8_t> frame) {
  if (!AviOpen) return false;
  try {
    // A frame still pending here got no caption, so it is written without one before its buffer is
    // reused.
    if (hasPending_ && !Commit(nullptr)) return false;
    const TFrameMarkers markers = ReadFrameMarkers(frame);
    if (markers.comment) AviComment = *markers.comment;
    if (markers.hasSize) {
      AviSourceWidth = markers.width;
      AviSourceHeight = markers.height;
    }
    // AviComment keeps its value when a frame has no comment, so such a frame takes the previous
    // stamp.
    pendingStamp_ = AviFrameStamp(AviComment);
    if (AviResize) {
      // A dimension not set is fixed by the first frame that has a size: with 0 and a first frame
      // 640 wide, later ones are scaled to 640.
      if (AviWidth <= 0) AviWidth = AviSourceWidth;
      if (AviHeight <= 0) AviHeight = AviSourceHeight;
      // A frame that already has the size is kept as received.
      if (AviWidth == AviSourceWidth && AviHeight == AviSourceHeight)
        pendingData_.assign(frame.begin(), frame.end());
      else
        pendingData_ = Reencode(frame, AviWidth, AviHeight);
    } else {
      // Without resizing the size follows the frames, so the header ends up with the last one's.
      AviWidth = AviSourceWidth;
      AviHeight = AviSourceHeight;
      pendingData_.assign(frame.begin(), frame.end());
    }
    // Set last, so that an exception above leaves no half-prepared frame pending.
    hasPending_ = true;
    return true;
  } catch (const std::exception& e) {
    return Fail(std::string("cannot record a frame: ") + e.what());
  }
}

// With no frame pending, the caption is written as a chunk of its own.
bool TAviWriter::AviWriteText(const std::string& text) {
  if (!AviOpen) return false;
  try {
    const std::string chunkText = text.empty() ? AviDefaultText(AviComment) : text;
    return Commit(&chunkText);
  } catch (const std::exception& e) {
    return Fail(std::string("cannot record a caption: ") + e.what());
  }
}

// Writes the pending video chunk and, when given, the text chunk after it,
// in one write; a file that would pass SplitLimit goes on in the next part.
bool TAviWriter::Commit(const std::string* text) {
  static constexpr uint8_t kZeros[4] = {};
  if (!file_ || failed_) return false;
  // Copied now because NextPart clears hasPending_ although the frame is still to be written, into
  // the new file.
  const bool video = hasPending_;
  // RIFF chunks start at even offsets; the padded size is also what the chunk head and index
  // state.
  const size_t videoSize = (pendingData_.size() + 1) & ~size_t{1};
  // At least two zero bytes follow the text, three when needed for an even size: 4 becomes 6, 5
  // becomes 8. kZeros covers that.
  const size_t textSize = text ? ((text->size() + 2 + 1) & ~size_t{1}) : 0;
  const int64_t videoChunk = video ? 8 + static_cast<int64_t>(videoSize) : 0;
  const int64_t textChunk = text ? 8 + static_cast<int64_t>(textSize) : 0;
  const int64_t entries = (video ? 1 : 0) + (text ? 1 : 0);
  // The file's length if it were closed right after this write. With goodEnd_ 100000, chunks of
  // 5008 and 28 and an index of 320 bytes: 100000 + 5008 + 28 + 8 + 320 + 32 = 105396.
  const int64_t closedLength =
      goodEnd_ + videoChunk + textChunk + 8 + static_cast<int64_t>(index_.size()) + 16 * entries;
  // A part without frames is not split, or a frame larger than the limit would open one empty part
  // after another.
  if (closedLength > SplitLimit && AviFrames > 0 && !NextPart()) return false;

  uint8_t videoHead[8], textHead[8];
  std::memcpy(videoHead, "00db", 4);
  Put32(videoHead, 4, static_cast<uint32_t>(videoSize));
  std::memcpy(textHead, "01dc", 4);
  Put32(textHead, 4, static_cast<uint32_t>(textSize));
  const TBytes none;
  const TBytes videoBytes = video ? TBytes(pendingData_) : none;
  const TBytes videoPad(kZeros, video ? videoSize - pendingData_.size() : 0);
  const TBytes textBytes = text ? TBytes(reinterpret_cast<const uint8_t*>(text->data()), text->size()) : none;
  const TBytes textPad(kZeros, text ? textSize - text->size() : 0);
  const bool written = file_->Append({video ? TBytes(videoHead) : none, videoBytes, videoPad,
                                      text ? TBytes(textHead) : none, textBytes, textPad});
  hasPending_ = false;
  if (!written) {
    // Fetched before Truncate, so that the message is about the failed append.
    const std::string error = file_->ErrorText();
    failed_ = true;
    file_->Truncate(goodEnd_);  // only complete frames stay
    return Fail("cannot write " + AviFileName + ": " + error);
  }

  // An entry has 16 bytes: identifier, flags (0x10 is a key frame, as each JPEG decodes alone),
  // the chunk's offset from kAviMoviBase, and its size. Call it before goodEnd_ moves on.
  const auto addEntry = [this](const char(&id)[5], int64_t at, size_t size) {
    uint8_t e[16];
    std::memcpy(e, id, 4);
    Put32(e, 4, 0x10);
    Put32(e, 8, static_cast<uint32_t>(at - kAviMoviBase));
    Put32(e, 12, static_cast<uint32_t>(size));
    index_.insert(index_.end(), e, e + 16);
  };
  if (video) {
    addEntry("00db", goodEnd_, videoSize);
    ++AviFrames;
    if (pendingStamp_) {
      // Smallest and largest rather than first and last received: 5000, 3000, 9000 span 6 s, and
      // the duration cannot turn negative.
      if (!AviFirstStamp || *pendingStamp_ < *AviFirstStamp) AviFirstStamp = pendingStamp_;
      if (!AviLastStamp || *pendingStamp_ > *AviLastStamp) AviLastStamp = pendingStamp_;
    }
  }
  if (text) addEntry("01dc", goodEnd_ + videoChunk, textSize);
  goodEnd_ += videoChunk + textChunk;

  if (file_->Removed()) {
    failed_ = true;
    return Fail(AviFileName + " was removed while recording");
  }
  // The first picture refreshes at once, replacing the template's provisional figures on disk.
  if ((video && AviFrames == 1) || TickCountMs() - lastRefreshMs_ >= RefreshIntervalMs) return AviRefresh();
  return true;
}

TAviCloseFields TAviWriter::Fields(int64_t fileLength, bool hasIndex) const {
  TAviCloseFields f;
  // The RIFF size leaves out the identifier and the size field itself: 100008 bytes give 100000.
  f.riffSize = static_cast<uint32_t>(std::max<int64_t>(fileLength - 8, 0));
  f.moviSize = static_cast<uint32_t>(goodEnd_ - kAviMoviBase);
  f.frames = AviFrames;
  f.width = AviWidth;
  f.height = AviHeight;
  f.durationUs =
      AviFirstStamp && AviLastStamp ? static_cast<double>(*AviLastStamp - *AviFirstStamp) * 1000 : 0;
  f.flags = hasIndex ? kAviFlagsHasIndex : kAviFlagsNoIndex;
  return f;
}

bool TAviWriter::AviRefresh() {
  // Nothing to refresh is no error; a write failure was already reported when failed_ was set.
  if (!AviOpen || !file_ || failed_) return true;
  lastRefreshMs_ = TickCountMs();
  // The data first, so that the header never claims frames that a system
  // crash could still lose.
  if (!file_->Sync()) {
    failed_ = true;
    return Fail("cannot write " + AviFileName + ": " + file_->ErrorText());
  }
  // The index exists only in memory at this point, so the header says there is none and ends the
  // file at the last complete chunk.
  AviFillCloseFields(header_, Fields(goodEnd_, false));
  if (!file_->WriteAt(0, header_)) {
    failed_ = true;
    return Fail("cannot write " + AviFileName + ": " + file_->ErrorText());
  }
  return true;
}

// The index and the close fields; the file is closed afterwards. A file
// whose index cannot be written still gets sizes that cover its frames.
void TAviWriter::Finish(bool withPending) {
  // A frame without its text yet still goes in; not so when the file is
  // finished to make room for that frame.
  if (withPending && hasPending_ && !failed_) Commit(nullptr);
  // The Commit above may have closed this part and failed to open the next.
  if (!file_) return;
  if (withPending) hasPending_ = false;
  AviMoviSize = static_cast<uint32_t>(goodEnd_ - kAviMoviBase);
  std::vector<uint8_t> idx1(8 + index_.size());
  std::memcpy(idx1.data(), "idx1", 4);
  Put32(idx1, 4, static_cast<uint32_t>(index_.size()));
  std::copy(index_.begin(), index_.end(), idx1.begin() + 8);
  const int64_t indexedEnd = goodEnd_ + static_cast<int64_t>(idx1.size());
  // Truncate removes anything that lies beyond the index.
  const bool indexed = file_->WriteAt(goodEnd_, idx1) && file_->Truncate(indexedEnd);
  if (!indexed) file_->Truncate(goodEnd_);
  const TAviCloseFields fields = Fields(indexed ? indexedEnd : goodEnd_, indexed);
  AviDuration = fields.durationUs;
  AviFillCloseFields(header_, fields);
  // Written after the index, so that the header announces an index only once it is in the file.
  file_->WriteAt(0, header_);
  file_->Close();
  file_.reset();
  index_.clear();
}

bool TAviWriter::NextPart() {
  Finish(false);
  // Stays false when the next file cannot be opened; WriteHeaderArea sets it again.
  AviOpen = false;
  // A file of that name is someone else's (the writer's own parts have
  // lower numbers): the recording goes on past it.
  AviFileName = SplitPartName(baseName_, ++AviPart);
  for (int skipped = 0; NameTaken(AviFileName); ++skipped) {
    if (skipped == kMaxPartSkips) return Fail("no free name for " + AviFileName);
    AviFileName = SplitPartName(baseName_, ++AviPart);
  }
  // Only after Finish, which still needs the old part's count and stamps.
  ResetFigures();
  return OpenFile(AviFileName) && WriteHeaderArea();
}

// A second call does nothing, so the destructor may follow an explicit close.
void TAviWriter::AviClose() {
  if (!AviOpen) return;
  Finish(true);
  AviOpen = false;
}

}  // namespace npk
