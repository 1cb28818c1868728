/*
 * Opens a file of JPEG pictures as one part and hands them out as packets with wall-clock times.
 * Open maps the file, scans it and builds two lists of equal length: where each kept picture lies,
 * and its time. Next reads the picture at next_ through the descriptor and moves on, while SeekKey
 * only sets next_ by searching the times, which must therefore never go backwards. The mapping is
 * gone before Open returns a reader; the descriptor stays open until the destructor.
 */
#include "review/JpegPartReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "recording/RecordingReader.h"
#include "recording/avi.h"

namespace npk {

namespace {

// A step between pictures that says nothing of the rate: a second.
constexpr TWallUs kUnknownStepUs = kUsPerSecond;

// The usual step between stamped pictures: the median of the positive ones.
TWallUs UsualStep(const std::vector<std::optional<TWallUs>>& stamps, uint32_t aviUsPerFrame) {
  // Stamps at 0, 40, 80 and 1080 ms give steps of 40, 40 and 1000, and the median is 40: one long
  // pause does not stretch the usual step as an average would.
  std::vector<TWallUs> steps;
  std::optional<TWallUs> last;
  for (const auto& s : stamps) {
    if (!s) continue;
    if (last && *s > *last) steps.push_back(*s - *last);
    last = s;
  }
  if (!steps.empty()) {
    std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
  }
  // Reached only when no two stamps rise. The header's value is used if it lies above zero and
  // within ten seconds.
  if (aviUsPerFrame > 0 && aviUsPerFrame <= 10 * kUsPerSecond) return aviUsPerFrame;
  return kUnknownStepUs;
}

std::string CameraOf(const std::string& comment) {
  const std::string name = AviCommentValue(comment, "Name");
  if (!name.empty()) return name;
  const std::string number = AviCommentValue(comment, "Number");
  if (!number.empty()) return "Camera " + number;
  return {};
}

}  // namespace

std::unique_ptr<TJpegPartReader> TJpegPartReader::Open(const TPartFacts& part, const TReaderLimits& limits,
                                                       std::string& error) {
  // From here the reader owns what Open acquires, except the mapping, so an early return closes
  // the descriptor through the destructor.
  std::unique_ptr<TJpegPartReader> r(new TJpegPartReader);
  r->facts_ = part;
  const std::string& path = part.path;
  r->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (r->fd_ < 0 || ::fstat(r->fd_, &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + " is not a recording (not a regular file)";
    return nullptr;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file has to be caught before it.
  if (size == 0) {
    error = path + " is not a recording (the file is empty)";
    return nullptr;
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, r->fd_, 0);
  if (mapped == MAP_FAILED) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(mapped), size);
  const TRecordingScan scan = ScanRecording(bytes);

  std::vector<std::optional<TWallUs>> stamps;
  std::string firstComment;
  bool sized = false;
  bool cut = scan.avi && !scan.avi->hasIndex;
  int skipped = 0;
  for (const TRecordedFrame& f : scan.frames) {
    // An incomplete picture marks the part as cut and gets no entry, so Next never meets it.
    if (!f.complete) {
      cut = true;
      continue;
    }
    const TFrameMarkers m = ReadFrameMarkers(bytes.subspan(f.offset, f.size));
    // The product is taken in 64 bits, as width times height could overflow an int. A picture
    // whose markers give no size passes here unmeasured.
    if (m.hasSize && int64_t{m.width} * m.height > std::max<int64_t>(limits.maxPixels, 1)) {
      ++skipped;  // the decoder would refuse it too
      continue;
    }
    if (m.comment && firstComment.empty()) firstComment = *m.comment;
    if (m.hasSize && !sized) {
      sized = true;
      r->facts_.width = m.width;
      r->facts_.height = m.height;
    }
    const std::optional<int64_t> ms = m.comment ? AviFrameStamp(*m.comment) : std::nullopt;
    // Milliseconds become microseconds. An entry is pushed even without a stamp, which keeps
    // stamps and frames_ at the same index.
    stamps.push_back(ms ? std::optional<TWallUs>(*ms * 1000) : std::nullopt);
    r->frames_.push_back({static_cast<int64_t>(f.offset), static_cast<int64_t>(f.size), f.text});
  }
  const uint32_t aviUsPerFrame = scan.avi ? scan.avi->usPerFrame : 0;
  ::munmap(mapped, size);

  TPartKind kind = TPartKind::Invalid;
  switch (scan.kind) {
    case RecordingKind::Avi:
      kind = TPartKind::Avi;
      break;
    case RecordingKind::Mjp:
      kind = TPartKind::Mjp;
      break;
    case RecordingKind::Frames:
    case RecordingKind::Jpeg:
      kind = TPartKind::JpegFrames;
      break;
    case RecordingKind::Unknown:
      break;
  }
  if (kind == TPartKind::Invalid) {
    error =
        path + " is not a recording (" + (scan.damage.empty() ? "unknown kind" : scan.damage.front()) + ")";
    return nullptr;
  }
  if (r->frames_.empty()) {
    error =
        path + " holds no complete picture" +
        (skipped ? " within the limit of " + std::to_string(limits.maxPixels) + " pixels" : std::string());
    return nullptr;
  }

  // Times: each frame's own stamp; a frame without one a usual step after the
  // one before (or before the first stamped one), never earlier than it.
  const TWallUs step = UsualStep(stamps, aviUsPerFrame);
  size_t firstStamped = stamps.size();
  for (size_t k = 0; k < stamps.size(); ++k)
    if (stamps[k]) {
      firstStamped = k;
      break;
    }
  r->facts_.timeFromFile = firstStamped < stamps.size();
  const TWallUs mtimeUs = int64_t{st.st_mtim.tv_sec} * kUsPerSecond + st.st_mtim.tv_nsec / 1000;
  // Counts back from the first stamp: with a step of 1 s and the third picture stamped 10 s, the
  // origin is 8 s and the times are 8, 9, 10. With no stamp at all the part is laid out to end at
  // the file's modification time: three pictures and a time of 100 s give 97, 98, 99 and an end of
  // 100.
  TWallUs origin = r->facts_.timeFromFile ? *stamps[firstStamped] - static_cast<TWallUs>(firstStamped) * step
                                          : mtimeUs - static_cast<TWallUs>(stamps.size()) * step;
  r->times_.resize(stamps.size());
  for (size_t k = 0; k < stamps.size(); ++k) {
    TWallUs t = k == 0 ? origin : r->times_[k - 1] + step;
    if (stamps[k]) t = *stamps[k];
    // A stamp that goes back is raised to the time before it, so 5 s then 3 s gives 5, 5. The
    // binary search in SeekKey needs this order.
    if (k > 0) t = std::max(t, r->times_[k - 1]);
    r->times_[k] = t;
  }

  r->facts_.kind = kind;
  r->facts_.camera = CameraOf(firstComment);
  if (r->facts_.camera.empty()) r->facts_.camera = CameraFromFileName(path);
  r->facts_.startUs = r->times_.front();
  // The last picture lasts one step. As step is positive, even a single picture gives an end after
  // its start, which the index reader demands of a part.
  r->facts_.endUs = r->times_.back() + step;
  r->facts_.cut = cut;
  r->facts_.codec = "mjpeg";
  r->facts_.frames = static_cast<int64_t>(r->frames_.size());
  r->facts_.size = st.st_size;
  r->facts_.mtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;

  r->parameters_ = avcodec_parameters_alloc();
  if (!r->parameters_) {
    error = "out of memory";
    return nullptr;
  }
  r->parameters_->codec_type = AVMEDIA_TYPE_VIDEO;
  r->parameters_->codec_id = AV_CODEC_ID_MJPEG;
  r->parameters_->width = r->facts_.width;
  r->parameters_->height = r->facts_.height;
  r->video_ = TStreamInfo{r->parameters_, 1, 1000000};
  return r;
}

TJpegPartReader::~TJpegPartReader() {
  if (fd_ >= 0) ::close(fd_);
  avcodec_parameters_free(&parameters_);
}

TReadResult TJpegPartReader::Next(TPacket& out, std::string& error) {
  if (next_ >= frames_.size()) return TReadResult::End;
  const TFrame& f = frames_[next_];
  TPacketPtr packet = AllocPacket();
  if (!packet || av_new_packet(packet.get(), static_cast<int>(f.size)) < 0) {
    error = "out of memory";
    return TReadResult::Error;
  }
  size_t done = 0;
  const size_t want = static_cast<size_t>(f.size);
  // pread may return less than asked for, so it is repeated from where it stopped. It takes its
  // own offset and leaves the descriptor's position alone.
  while (done < want) {
    const ssize_t n = ::pread(fd_, packet->data + done, want - done, static_cast<off_t>(f.offset + done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done != want) {
    // The file was cut back under us: the part ends here.
    facts_.cut = true;
    // With next_ at the end, further calls also return End until SeekKey moves it back.
    next_ = frames_.size();
    return TReadResult::End;
  }
  const TWallUs t = times_[next_];
  packet->pts = packet->dts = t;
  // A JPEG picture decodes without any other, so each packet is a key frame and SeekKey may land
  // on any picture.
  packet->flags |= AV_PKT_FLAG_KEY;
  packet->stream_index = 0;
  out.av = std::move(packet);
  out.wallUs = out.dtsWallUs = t;
  out.key = true;
  out.video = true;
  out.caption = f.caption;
  ++next_;
  return TReadResult::Packet;
}

bool TJpegPartReader::SeekKey(TWallUs t, std::string&) {
  // Finds the last picture at or before t. With times 8, 9, 10 a t of 9.5 gives index 1, and a t
  // past the end gives the last picture. A t before the first gives picture 0, where subtracting
  // one would wrap. Among equal times the last one is taken.
  const auto after = std::upper_bound(times_.begin(), times_.end(), t);
  next_ = after == times_.begin() ? 0 : static_cast<size_t>(after - times_.begin()) - 1;
  return true;
}

}  // namespace npk
