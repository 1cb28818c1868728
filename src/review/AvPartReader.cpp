/*
 * Opens one Matroska or MP4 recording, checks its structure and declared figures, and hands out
 * its video and audio packets stamped with wall-clock time. Opening runs the structure check
 * before libavformat parses the file, then picks the streams and fills in the part's facts.
 * Reading takes packets a seek has queued before it asks the demuxer for more, so a seek and the
 * reads after it form one sequence. The open format context and the stream indexes are the shared
 * state; a reopen must close the old context first. Damage at the end of a file counts as its end,
 * not as an error.
 */
#include "review/AvPartReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "review/ContainerCheck.h"

namespace npk {

namespace {

constexpr AVRational kMicroseconds{1, 1000000};
// Neither side of a picture may pass this, whatever the pixel limit allows.
constexpr int kMaxSide = 16384;
// Codec data (parameter sets) of a camera's stream is a few hundred bytes.
constexpr int kMaxExtradata = 1 << 20;

// av_strerror fails for a code it has no text for; the message then carries the bare number.
std::string AvErrorText(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(err, text, sizeof text) < 0) return "error " + std::to_string(err);
  return text;
}

// This list and the audio one below match codec_whitelist in OpenFile; a codec added to one place
// alone is still refused or left out by the other.
bool IsVideoCodec(AVCodecID id) {
  return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_MJPEG ||
         id == AV_CODEC_ID_MPEG4;
}
bool IsAudioCodec(AVCodecID id) {
  return id == AV_CODEC_ID_AAC || id == AV_CODEC_ID_PCM_MULAW || id == AV_CODEC_ID_PCM_ALAW;
}

// The file through a descriptor of its own, for the structure check.
class TFileBytes {
 public:
  explicit TFileBytes(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~TFileBytes() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Repeats pread until the buffer is full, since one call may return less than asked. A count
  // below out.size() tells the structure check that the file ended or could not be read there.
  size_t Read(int64_t offset, std::span<uint8_t> out) const {
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  int fd_;
};

// The part's start as the file says: the precise "date" tag our writer adds,
// else the container's creation time.
std::optional<TWallUs> StartOf(const AVDictionary* metadata) {
  const AVDictionaryEntry* created = av_dict_get(metadata, "creation_time", nullptr, 0);
  const AVDictionaryEntry* date = av_dict_get(metadata, "date", nullptr, 0);
  const std::optional<TWallUs> c = created ? ParseIsoUtc(created->value) : std::nullopt;
  const std::optional<TWallUs> d = date ? ParseIsoUtc(date->value) : std::nullopt;
  // The creation time may hold whole seconds only (MP4): the date refines it.
  if (d && (!c || (*d >= *c - kUsPerSecond && *d <= *c + kUsPerSecond))) return d;
  return c;
}

}  // namespace

std::unique_ptr<TAvPartReader> TAvPartReader::Open(const TPartFacts& part, const TReaderLimits& limits,
                                                   std::string& error) {
  std::unique_ptr<TAvPartReader> r(new TAvPartReader);
  r->facts_ = part;
  r->limits_ = limits;
  // A failure may leave the format context open; dropping r runs the destructor, which closes it.
  // OpenFile can therefore return early without cleaning up.
  if (!r->OpenFile(error)) return nullptr;
  return r;
}

TAvPartReader::~TAvPartReader() {
  Close();
}

void TAvPartReader::Close() {
  queued_.clear();
  // avformat_close_input also sets format_ to null, so a second Close does nothing and ReadOne
  // answers End.
  if (format_) avformat_close_input(&format_);
  videoIndex_ = audioIndex_ = -1;
}

// Also reopens the part for SeekStart and SeekKey. format_ must be null on entry, because it is
// overwritten without being closed.
bool TAvPartReader::OpenFile(std::string& error) {
  const std::string& path = facts_.path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + " is not a recording (not a regular file)";
    return false;
  }
  fileSize_ = st.st_size;
  const TFileBytes bytes(path);
  if (!bytes.ok()) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const TReadAt read = [&bytes](int64_t at, std::span<uint8_t> out) { return bytes.Read(at, out); };
  const bool mp4 = facts_.kind == TPartKind::Mp4;
  // Runs before libavformat sees the file, so table counts and sizes that do not fit it are
  // refused before the demuxer acts on them.
  const TContainerFacts check = mp4 ? CheckMp4(read, fileSize_) : CheckMatroska(read, fileSize_);
  if (!check.ok) {
    error = path + " is not a recording that can be played (" + check.problem + ")";
    return false;
  }

  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", "matroska,mov", 0);
  av_dict_set(&options, "codec_whitelist", "h264,hevc,mjpeg,mpeg4,aac,pcm_mulaw,pcm_alaw", 0);
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  // Up to 1 MiB and 2 seconds of media are examined if the streams have to be probed.
  av_dict_set(&options, "probesize", "1048576", 0);
  av_dict_set(&options, "analyzeduration", "2000000", 0);
  av_dict_set(&options, "max_streams", "8", 0);
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    av_dict_free(&options);
    error = "out of memory";
    return false;
  }
  const AVInputFormat* input = av_find_input_format(mp4 ? "mov" : "matroska");
  // On failure this call frees the context and nulls raw, so format_ is set only after success. It
  // also swaps options for a dictionary of the entries it did not use, which has to be freed
  // either way.
  const int opened = avformat_open_input(&raw, path.c_str(), input, &options);
  av_dict_free(&options);
  if (opened < 0) {
    error = path + " cannot be read: " + AvErrorText(opened);
    return false;
  }
  format_ = raw;
  videoIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // Probing reads packets ahead, so it is done only when the header gave no picture width.
  if (videoIndex_ >= 0 && format_->streams[videoIndex_]->codecpar->width <= 0) {
    const int found = avformat_find_stream_info(format_, nullptr);
    if (found < 0) {
      error = path + " cannot be read: " + AvErrorText(found);
      return false;
    }
  }
  if (videoIndex_ < 0) {
    error = path + " has no video stream";
    return false;
  }
  const AVStream* vs = format_->streams[videoIndex_];
  const AVCodecParameters* par = vs->codecpar;
  if (!IsVideoCodec(par->codec_id)) {
    error = path + ": its video (" + avcodec_get_name(par->codec_id) + ") is not a camera's codec";
    return false;
  }
  // Multiplied in 64 bits: 65535 x 65535 is 4294836225, more than an int holds.
  const int64_t pixels = int64_t{par->width} * par->height;
  if (par->width <= 0 || par->height <= 0 || par->width > kMaxSide || par->height > kMaxSide ||
      pixels > std::max<int64_t>(limits_.maxPixels, 1)) {
    error = path + ": a picture of " + std::to_string(par->width) + " x " + std::to_string(par->height) +
            " is outside the limit of " + std::to_string(limits_.maxPixels) + " pixels";
    return false;
  }
  // Both time base terms must be positive because av_rescale_q divides by them in WallOf and
  // SeekKey.
  if (par->extradata_size < 0 || par->extradata_size > kMaxExtradata || vs->time_base.num <= 0 ||
      vs->time_base.den <= 0) {
    error = path + ": its video stream's header is not that of a recording";
    return false;
  }
  video_ = TStreamInfo{par, vs->time_base.num, vs->time_base.den};
  // Only the streams handed out are demuxed at all.
  for (unsigned k = 0; k < format_->nb_streams; ++k) format_->streams[k]->discard = AVDISCARD_ALL;
  format_->streams[videoIndex_]->discard = AVDISCARD_DEFAULT;
  // Takes the first audio stream with a known codec and a usable time base. If there is none,
  // audioIndex_ stays -1 and the part plays as video only.
  if (limits_.audio) {
    for (unsigned k = 0; k < format_->nb_streams; ++k) {
      const AVStream* s = format_->streams[k];
      if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && IsAudioCodec(s->codecpar->codec_id) &&
          s->time_base.num > 0 && s->time_base.den > 0) {
        audioIndex_ = static_cast<int>(k);
        audio_ = TStreamInfo{s->codecpar, s->time_base.num, s->time_base.den};
        format_->streams[k]->discard = AVDISCARD_DEFAULT;
        break;
      }
    }
  }
  // The video's first stamp is the zero point for both streams; a stream that declares none starts
  // at 0.
  firstPts_[0] = vs->start_time != AV_NOPTS_VALUE ? vs->start_time : 0;

  const std::optional<TWallUs> start = StartOf(format_->metadata);
  const TWallUs durationUs = format_->duration > 0 ? format_->duration : 0;
  if (start) {
    facts_.startUs = *start;
    facts_.timeFromFile = true;
  } else {
    // Without a time tag the last write is taken as the end of the recording: modified at 12:00:00
    // with a duration of 60 s gives a start of 11:59:00. An unknown duration counts as 0.
    facts_.startUs = int64_t{st.st_mtim.tv_sec} * kUsPerSecond + st.st_mtim.tv_nsec / 1000 - durationUs;
    facts_.timeFromFile = false;
  }
  // An end the caller supplied is kept as long as it lies after the start; otherwise it follows
  // from the duration.
  if (facts_.endUs <= facts_.startUs) facts_.endUs = facts_.startUs + durationUs;
  const AVDictionaryEntry* title = av_dict_get(format_->metadata, "title", nullptr, 0);
  facts_.camera = title && *title->value ? title->value : CameraFromFileName(path);
  facts_.codec = avcodec_get_name(par->codec_id);
  facts_.width = par->width;
  facts_.height = par->height;
  facts_.cut = !check.closed;
  facts_.size = fileSize_;
  facts_.mtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// Turns a stream's stamp into wall time. With a time base of 1/1000, a first video stamp of 40 and
// a stamp of 1040, the result is startUs + 1040000 - 40000, one second into the part. Audio
// subtracts the same video origin, which keeps the two in step.
TWallUs TAvPartReader::WallOf(int64_t stamp, int stream) const {
  const AVStream* s = format_->streams[stream];
  const int64_t origin = av_rescale_q(firstPts_[0], format_->streams[videoIndex_]->time_base, kMicroseconds);
  return facts_.startUs + av_rescale_q(stamp, s->time_base, kMicroseconds) - origin;
}

TReadResult TAvPartReader::ReadOne(TPacket& out, std::string& error) {
  if (!format_) return TReadResult::End;
  for (;;) {
    TPacketPtr packet = AllocPacket();
    if (!packet) {
      error = "out of memory";
      return TReadResult::Error;
    }
    const int got = av_read_frame(format_, packet.get());
    if (got == AVERROR_EOF) return TReadResult::End;
    if (got < 0) {
      // What a cut file ends with: the last piece does not read whole.
      if (got == AVERROR_INVALIDDATA || got == AVERROR(EIO) || cutSeen_ || facts_.cut) {
        cutSeen_ = true;
        return TReadResult::End;
      }
      error = facts_.path + " cannot be read: " + AvErrorText(got);
      return TReadResult::Error;
    }
    const bool video = packet->stream_index == videoIndex_;
    if (!video && packet->stream_index != audioIndex_) continue;
    if (packet->size <= 0) continue;
    if (packet->flags & AV_PKT_FLAG_CORRUPT) {
      // A packet that runs past the end of a cut file is not handed on.
      if (packet->pos >= 0 && packet->pos + packet->size >= fileSize_) {
        cutSeen_ = true;
        return TReadResult::End;
      }
      continue;
    }
    // Each stamp stands in for the other when missing, so the single test below covers both.
    const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (pts == AV_NOPTS_VALUE) continue;  // nowhere on the clock
    out.wallUs = WallOf(pts, packet->stream_index);
    out.dtsWallUs = WallOf(dts, packet->stream_index);
    out.video = video;
    // Audio packets usually carry the key flag too; without the video test a seek could start on
    // one.
    out.key = video && (packet->flags & AV_PKT_FLAG_KEY);
    // Renumbered to 0 for video and 1 for audio only after WallOf, which needs the container's own
    // stream index.
    packet->stream_index = video ? 0 : 1;
    out.av = std::move(packet);
    out.caption.clear();
    return TReadResult::Packet;
  }
}

TReadResult TAvPartReader::Next(TPacket& out, std::string& error) {
  if (!queued_.empty()) {
    out = std::move(queued_.front());
    queued_.pop_front();
    return TReadResult::Packet;
  }
  return ReadOne(out, error);
}

bool TAvPartReader::SeekStart(std::string& error) {
  queued_.clear();
  // The backward flag allows a landing point at or before the first stamp.
  if (format_ && av_seek_frame(format_, videoIndex_, firstPts_[0], AVSEEK_FLAG_BACKWARD) >= 0) return true;
  // Some cut files cannot seek at all: read them again from the top.
  const TPartFacts keep = facts_;
  Close();
  facts_ = keep;
  return OpenFile(error);
}

bool TAvPartReader::SeekKey(TWallUs t, std::string& error) {
  queued_.clear();
  // A reopen that failed in an earlier seek leaves no context, so the file is opened again here.
  if (!format_ && !OpenFile(error)) return false;
  const AVRational base = format_->streams[videoIndex_]->time_base;
  // First the container's own index: a key frame at or before t.
  if (t > facts_.startUs) {
    // The reverse of WallOf: 2.5 s after the start, with a time base of 1/1000 and a first stamp
    // of 40, gives 2540.
    const int64_t ts = firstPts_[0] + av_rescale_q(t - facts_.startUs, kMicroseconds, base);
    if (av_seek_frame(format_, videoIndex_, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
      TPacket p;
      for (;;) {
        const TReadResult r = ReadOne(p, error);
        if (r == TReadResult::Error) return false;
        if (r != TReadResult::Packet) break;
        if (!p.key) continue;  // what precedes the key frame cannot be decoded
        if (p.wallUs <= t) {
          // Only the key frame is queued; the demuxer already stands on the packet after it, where
          // Next carries on.
          queued_.push_back(std::move(p));
          return true;
        }
        break;  // the index led past t: read from the top instead
      }
    }
  }
  // Without an index that reaches t (a cut file): from the start, keeping the
  // packets from the last key frame at or before t.
  if (!SeekStart(error)) return false;
  std::deque<TPacket> run;
  TPacket p;
  for (;;) {
    const TReadResult r = ReadOne(p, error);
    if (r == TReadResult::Error) return false;
    if (r != TReadResult::Packet) break;
    // With key frames at 0, 2 and 4 s and t at 3 s, the run restarts at 0 and again at 2, then
    // ends with the first video packet past 3 s. If t precedes the first key frame, the run is
    // that key frame alone.
    if (p.key && (p.wallUs <= t || run.empty())) run.clear();
    if (run.empty() && !p.key) continue;
    const bool past = p.video && p.wallUs > t;
    run.push_back(std::move(p));
    if (past) break;
  }
  // The demuxer stands just after the last queued packet, so Next goes on without a gap or a
  // repeat. A part with no key frame leaves the queue empty and still succeeds; the next read then
  // gives End.
  queued_ = std::move(run);
  return true;
}

}  // namespace npk
