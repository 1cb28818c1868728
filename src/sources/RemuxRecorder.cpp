#include "sources/RemuxRecorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "platform/Clock.h"
#include "platform/TextConv.h"
#include "recording/RecordForms.h"
#include "recording/RecordingFile.h"
#include "recording/RecordingFolder.h"
#include "recording/RecordingGuards.h"

namespace npk {

namespace {

constexpr AVRational kMicroseconds{1, 1000000};
// Matroska clusters and MP4 fragments end after this much stream time at the
// latest (also at every key frame for MP4): what a crash can cost.
constexpr int64_t kPieceUs = 1000000;
// A jump of the camera's clock by more than this (or backwards) is taken out.
constexpr int64_t kLargestGapUs = 10000000;
// Free space, removal: checked this often (each is a system call).
constexpr int64_t kGuardIntervalMs = 1000;
// What the muxer adds per packet at most, and the index at the close, for
// judging when a part would pass its limit.
constexpr int64_t kPacketOverhead = 48;
constexpr int64_t kIndexPerPacket = 24;
constexpr int64_t kIndexReserve = 65536;
constexpr int kIoBufferSize = 65536;

std::string AvErrorText(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(err, text, sizeof text) < 0) return "error " + std::to_string(err);
  return text;
}

// What the source shows: H.264, H.265, JPEG and MPEG-4 part 2.
bool IsVideoCodec(AVCodecID id) {
  return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_MJPEG ||
         id == AV_CODEC_ID_MPEG4;
}
bool IsAudioCodec(AVCodecID id) {
  return id == AV_CODEC_ID_AAC || id == AV_CODEC_ID_PCM_MULAW || id == AV_CODEC_ID_PCM_ALAW;
}
bool IsG711(AVCodecID id) {
  return id == AV_CODEC_ID_PCM_MULAW || id == AV_CODEC_ID_PCM_ALAW;
}

// Where the free space is judged: the part's own directory.
std::string RecordingDirectoryOf(const std::string& path) {
  const std::string directory = std::filesystem::path(path).parent_path().string();
  return directory.empty() ? "." : directory;
}

// "2026-03-14T03:12:07.123456Z": MP4 keeps whole seconds of the creation
// time, so the "date" tag carries the microseconds.
std::string UtcStampText(std::chrono::system_clock::time_point t) {
  const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  const int64_t seconds = us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
  const time_t s = static_cast<time_t>(seconds);
  struct tm civil {};
  gmtime_r(&s, &civil);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", civil.tm_year + 1900,
                civil.tm_mon + 1, civil.tm_mday, civil.tm_hour, civil.tm_min, civil.tm_sec,
                static_cast<long long>(us - seconds * 1000000));
  return text;
}

struct ParametersFreer {
  void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

TRemuxContainer RemuxContainerOf(const std::string& filename) {
  const std::string extension = LowerCase(FileExtension(filename));
  if (extension == ".mkv") return TRemuxContainer::Matroska;
  if (extension == ".mp4") return TRemuxContainer::Mp4;
  return TRemuxContainer::None;
}

std::optional<std::string> RtspRecordingRefusal(const std::string& filename) {
  if (RemuxContainerOf(filename) != TRemuxContainer::None) return std::nullopt;
  const std::string kind = DownloadKindOf(filename);
  return "Download terminated: recording to ." + kind +
         " needs a JPEG stream (an RTSP camera records to .mkv or .mp4)";
}

struct TRemuxRecorder::TStreamCopy {
  int index = -1;
  std::unique_ptr<AVCodecParameters, ParametersFreer> parameters;
  AVRational timeBase{1, 90000};
  bool video = false;
};

// One open file: the muxer, its output through our file layer, and what the
// time stamps and guards keep.
class TRemuxRecorder::TPart {
 public:
  ~TPart() { Abandon(); }

  std::string path;
  std::unique_ptr<TOutputFile> file;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  std::string ioError;   // the first failed write, as the user is told
  int64_t position = 0;  // where the muxer writes next
  int64_t complete = 0;  // the file's length after the last whole packet
  int64_t headerBytes = 0, payload = 0, packets = 0;
  int64_t firstUs = 0;  // the first key frame's time, the part's zero
  struct TTrack {
    int input = -1;
    AVRational inBase{1, 90000};
    int64_t offset = 0;  // subtracted, in the input's time base
    int64_t lastDts = AV_NOPTS_VALUE, lastStep = 1;
    bool video = false;
  };
  std::vector<TTrack> tracks;  // by output stream
  std::unique_ptr<AVPacket, PacketFreer> packet{av_packet_alloc()};

  static int Write(void* opaque, uint8_t* data, int size) {
    auto* part = static_cast<TPart*>(opaque);
    if (!part->ioError.empty()) return AVERROR(EIO);
    const TBytes bytes(data, static_cast<size_t>(std::max(size, 0)));
    TOutputFile& out = *part->file;
    const bool ok = part->position == out.Length() ? out.Append({bytes}) : out.WriteAt(part->position, bytes);
    if (!ok) {
      part->ioError = "cannot write " + part->path + ": " + out.ErrorText();
      return AVERROR(out.Error() ? out.Error() : EIO);
    }
    part->position += size;
    return size;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* part = static_cast<TPart*>(opaque);
    const int64_t length = part->file->Length();
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return length;
      case SEEK_SET:
        break;
      case SEEK_CUR:
        offset += part->position;
        break;
      case SEEK_END:
        offset += length;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    part->position = offset;
    return offset;
  }

  // Frees the muxer without its trailer (after a failure).
  void Abandon() {
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (format) {
      format->pb = nullptr;
      avformat_free_context(format);
      format = nullptr;
    }
  }

  // Whatever went wrong in the last call: the muxer's code or our write.
  std::string Problem(int err) const {
    if (!ioError.empty()) return ioError;
    return "cannot write " + path + ": " + AvErrorText(err);
  }
};

TRemuxRecorder::TRemuxRecorder(TRecordingSettings settings, TRemuxOptions options, TSourceEventQueue& events)
    : settings_(std::move(settings)), options_(std::move(options)), events_(events) {}

TRemuxRecorder::TRemuxRecorder(TRecordingSettings settings, TRemuxOptions options,
                               std::shared_ptr<TSourceEventQueue> events)
    : settings_(std::move(settings)), options_(std::move(options)), eventsOwner_(std::move(events)),
      events_(*eventsOwner_) {}

TRemuxRecorder::~TRemuxRecorder() {
  Stop();
}

const TRemuxRecorder::TStreamCopy* TRemuxRecorder::StreamOf(int index) const {
  for (const TStreamCopy& s : streams_)
    if (s.index == index) return &s;
  return nullptr;
}

void TRemuxRecorder::Post(TSourceEventKind kind, const std::string& text) {
  TSourceEvent event;
  event.kind = kind;
  event.tag = options_.tag;
  event.text = text;
  events_.Post(std::move(event));
}

uint64_t TRemuxRecorder::StreamOpened(const std::vector<TRemuxStream>& streams) {
  std::lock_guard lock(mutex_);
  if (part_ && ClosePart()) continues_ = true;  // a new connection before the old one's end
  streams_.clear();
  const uint64_t connection = ++connection_;
  if (ended_) return connection;
  bool haveVideo = false, haveAudio = false;
  for (const TRemuxStream& s : streams) {
    if (!s.parameters || s.timeBaseNum <= 0 || s.timeBaseDen <= 0) continue;
    const AVCodecID id = s.parameters->codec_id;
    const bool video = s.parameters->codec_type == AVMEDIA_TYPE_VIDEO && IsVideoCodec(id);
    const bool audio = s.parameters->codec_type == AVMEDIA_TYPE_AUDIO && IsAudioCodec(id);
    if ((video && haveVideo) || (audio && haveAudio) || (!video && !audio)) continue;
    TStreamCopy copy;
    copy.index = s.index;
    copy.parameters.reset(avcodec_parameters_alloc());
    if (!copy.parameters || avcodec_parameters_copy(copy.parameters.get(), s.parameters) < 0) continue;
    copy.timeBase = AVRational{s.timeBaseNum, s.timeBaseDen};
    copy.video = video;
    (video ? haveVideo : haveAudio) = true;
    streams_.push_back(std::move(copy));
  }
  // The video first: the parts' first stream, and their time's origin.
  std::stable_partition(streams_.begin(), streams_.end(), [](const TStreamCopy& s) { return s.video; });
  if (!haveVideo) {
    // Said at once: a recording that silently records nothing is worse.
    std::string codec = "no video";
    for (const TRemuxStream& s : streams)
      if (s.parameters && s.parameters->codec_type == AVMEDIA_TYPE_VIDEO)
        codec = std::string(avcodec_get_name(s.parameters->codec_id)) + " video";
    if (!ended_) End("Download terminated: the camera's stream (" + codec + ") cannot be recorded");
  }
  return connection;
}

void TRemuxRecorder::StreamEnded(uint64_t connection) {
  std::lock_guard lock(mutex_);
  if (connection != connection_) return;
  if (part_ && ClosePart()) continues_ = true;
  streams_.clear();
}

void TRemuxRecorder::RequestStop() {
  stopRequested_.store(true, std::memory_order_release);
}

void TRemuxRecorder::Stop() {
  RequestStop();
  std::lock_guard lock(mutex_);
  if (ended_) return;
  if (part_ && !ClosePart()) return;  // the close failed and said so
  End(paths_.empty() ? std::string() : "Downloaded file " + paths_.back());
}

bool TRemuxRecorder::Recording() const {
  if (stopRequested_.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(statusMutex_);
  return !statusEnded_;
}

std::vector<std::string> TRemuxRecorder::Paths() const {
  std::lock_guard lock(statusMutex_);
  return statusPaths_;
}

TRemuxStats TRemuxRecorder::Stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

void TRemuxRecorder::End(const std::string& message) {
  ended_ = true;
  {
    std::lock_guard status(statusMutex_);
    statusEnded_ = true;
  }
  streams_.clear();
  Post(TSourceEventKind::RecordingEnded, message);
}

void TRemuxRecorder::Fail(const std::string& problem) {
  // The muxer cannot go on after a failed write: the file is cut back to
  // the end of its last whole cluster or fragment, which every reader plays.
  if (part_) {
    part_->Abandon();
    if (part_->file) {
      if (part_->file->Length() > part_->complete) part_->file->Truncate(part_->complete);
      part_->file->Close();
    }
    part_.reset();
  }
  End("Download terminated: " + problem);
}

void TRemuxRecorder::OpenPart() {
  const TRemuxContainer container = RemuxContainerOf(settings_.DownloadFilename);
  if (container == TRemuxContainer::None) return End(*RtspRecordingRefusal(settings_.DownloadFilename));
  if (base_.empty()) {
    std::string filename = settings_.DownloadFilename;
    if (WantsGeneratedName(filename))
      filename = GeneratedFileName(options_.address, settings_.FileNameLimit, LocalNow(),
                                   LowerCase(FileExtension(filename)).substr(1));
    const TPlacement placed = PlaceRecording(settings_.RecordingFolder, settings_.DownloadDirectory, filename,
                                             kRemuxRecordingExtensions);
    if (!placed.refusal.empty()) return End("Download terminated: " + placed.refusal);
    base_ = placed.place.Path();
  }
  const TPartChoice choice = ChooseRecordingPart(base_, nextPart_, recorded_);
  if (!choice.found) return End("Download terminated: no free name for " + base_);
  nextPart_ = choice.part + 1;

  auto part = std::make_unique<TPart>();
  part->path = choice.path;
  int error = 0;
  part->file = OutputFileFactory()({settings_.RecordingFolder, part->path}, error);
  if (!part->file)
    return End("Download terminated: cannot create " + part->path + ": " + CreationErrorText(error));
  recorded_.insert(part->path);
  paths_.push_back(part->path);
  {
    std::lock_guard status(statusMutex_);
    statusPaths_ = paths_;
  }
  ++stats_.parts;
  part_ = std::move(part);
  TPart& p = *part_;

  const bool mp4 = container == TRemuxContainer::Mp4;
  int err = avformat_alloc_output_context2(&p.format, nullptr, mp4 ? "mp4" : "matroska", nullptr);
  if (err < 0 || !p.format) return Fail(p.Problem(err < 0 ? err : AVERROR(ENOMEM)));
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (buffer) p.io = avio_alloc_context(buffer, kIoBufferSize, 1, &p, nullptr, &TPart::Write, &TPart::Seek);
  if (!p.io) {
    av_free(buffer);
    return Fail(p.Problem(AVERROR(ENOMEM)));
  }
  p.format->pb = p.io;
  p.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  const auto start = options_.wallClock ? options_.wallClock() : std::chrono::system_clock::now();
  const std::string startText = UtcStampText(start);
  av_dict_set(&p.format->metadata, "creation_time", startText.c_str(), 0);
  av_dict_set(&p.format->metadata, "date", startText.c_str(), 0);
  if (!options_.camera.empty()) av_dict_set(&p.format->metadata, "title", options_.camera.c_str(), 0);

  std::string leftOut;
  for (const TStreamCopy& s : streams_) {
    if (mp4 && IsG711(s.parameters->codec_id)) {
      // This library's MP4 writer has no tag for G.711; Matroska has.
      leftOut = avcodec_get_name(s.parameters->codec_id);
      continue;
    }
    AVStream* st = avformat_new_stream(p.format, nullptr);
    if (!st) return Fail(p.Problem(AVERROR(ENOMEM)));
    err = avcodec_parameters_copy(st->codecpar, s.parameters.get());
    if (err < 0) return Fail(p.Problem(err));
    st->codecpar->codec_tag = 0;
    // The session description says nothing of it; every AAC frame of a camera has 1024 samples.
    if (st->codecpar->codec_id == AV_CODEC_ID_AAC && st->codecpar->frame_size <= 0)
      st->codecpar->frame_size = 1024;
    st->time_base = s.timeBase;
    TPart::TTrack track;
    track.input = s.index;
    track.inBase = s.timeBase;
    track.video = s.video;
    p.tracks.push_back(track);
  }

  AVDictionary* raw = nullptr;
  if (mp4) {
    // Fragmented: a moov without samples first, then a fragment per key frame
    // and at least every second, each with its own offsets (default_base_moof)
    // so a fragment reads without the ones before; the close adds the
    // fragments' random-access table (mfra).
    av_dict_set(&raw, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set_int(&raw, "frag_duration", kPieceUs, 0);
  } else {
    // Clusters of at most a second (or 4 MiB); the cues at the close.
    av_dict_set_int(&raw, "cluster_time_limit", kPieceUs / 1000, 0);
    av_dict_set_int(&raw, "cluster_size_limit", 4 << 20, 0);
  }
  err = avformat_write_header(p.format, &raw);
  av_dict_free(&raw);
  if (err >= 0) {
    avio_flush(p.io);
    err = p.io->error;
  }
  if (err < 0 || !p.ioError.empty()) return Fail(p.Problem(err));
  p.complete = p.headerBytes = p.file->Length();
  gopBytes_ = 0;

  std::string text;
  if (continues_)
    text = "Recording continues in " + p.path;
  else if (!choice.kept.empty())
    text = "Recording to " + p.path + ": " + choice.kept + " exists and is kept";
  else
    text = "Saving to: " + p.path;
  if (!leftOut.empty()) text += " (without its " + leftOut + " audio, which MP4 cannot hold: record to .mkv)";
  Post(continues_ ? TSourceEventKind::RecordingContinues : TSourceEventKind::RecordingStarted, text);
  continues_ = false;
  lastGuardMs_ = 0;
}

bool TRemuxRecorder::ClosePart() {
  std::unique_ptr<TPart> part = std::move(part_);
  int err = av_write_trailer(part->format);
  if (err >= 0) {
    avio_flush(part->io);
    err = part->io->error;
  }
  if (err < 0 || !part->ioError.empty()) {
    part_ = std::move(part);
    Fail(part_->Problem(err));
    return false;
  }
  part->Abandon();  // the trailer is out: only the contexts go
  if (!part->file->Close()) {
    End("Download terminated: cannot write " + part->path + ": " + part->file->ErrorText());
    return false;
  }
  return true;
}

bool TRemuxRecorder::SplitDue() const {
  const TPart& p = *part_;
  if (p.packets == 0) return false;
  // The part's own time, which runs on when the camera's clock jumps.
  int64_t elapsedUs = 0;
  for (const TPart::TTrack& t : p.tracks)
    if (t.video && t.lastDts != AV_NOPTS_VALUE)
      elapsedUs = av_rescale_q(t.lastDts + t.lastStep, t.inBase, kMicroseconds);
  if (options_.segmentMinutes > 0 && elapsedUs >= int64_t{options_.segmentMinutes} * 60 * 1000000)
    return true;
  const int64_t written = std::max(p.file->Length(), p.headerBytes + p.payload + p.packets * kPacketOverhead);
  const int64_t next = std::max(largestGop_, gopBytes_);
  return written + next + next / 2 + p.packets * kIndexPerPacket + kIndexReserve > options_.partLimit;
}

void TRemuxRecorder::Packet(uint64_t connection, const AVPacket& packet) {
  if (stopRequested_.load(std::memory_order_acquire)) return;  // Stop follows and closes the part
  std::lock_guard lock(mutex_);
  if (ended_ || connection != connection_) return;
  const TStreamCopy* stream = StreamOf(packet.stream_index);
  if (!stream || packet.size <= 0) return;
  int64_t stamp = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
  const bool key = stream->video && (packet.flags & AV_PKT_FLAG_KEY);

  if (stream->video) {
    if (key) {
      largestGop_ = std::max(largestGop_, gopBytes_);
      if (part_ && SplitDue()) {
        // This key frame opens the next part: nothing is lost or twice.
        if (!ClosePart()) return;
        continues_ = true;
      }
      gopBytes_ = 0;
    }
    gopBytes_ += packet.size;
  }
  if (!part_) {
    if (!key) {
      ++stats_.droppedBeforeKey;  // what comes before a key frame cannot be decoded
      return;
    }
    if (stamp == AV_NOPTS_VALUE) stamp = 0;
    OpenPart();
    if (!part_) return;
    part_->firstUs = av_rescale_q(stamp, stream->timeBase, kMicroseconds);
    for (TPart::TTrack& t : part_->tracks) t.offset = av_rescale_q(part_->firstUs, kMicroseconds, t.inBase);
  }
  TPart& p = *part_;
  int out = -1;
  for (size_t k = 0; k < p.tracks.size(); ++k)
    if (p.tracks[k].input == packet.stream_index) out = static_cast<int>(k);
  if (out < 0) return;  // a stream the container cannot hold
  TPart::TTrack& track = p.tracks[static_cast<size_t>(out)];

  // Continuous from zero: the camera's time less the part's origin; a clock
  // that jumps back or far ahead (a camera's restart, a wrap) is taken out.
  int64_t dts = stamp == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : stamp - track.offset;
  if (dts == AV_NOPTS_VALUE) {
    if (track.lastDts == AV_NOPTS_VALUE) return;
    dts = track.lastDts + track.lastStep;
  }
  if (track.lastDts == AV_NOPTS_VALUE && !track.video && dts < 0) return;  // audio before the first picture
  if (track.lastDts != AV_NOPTS_VALUE) {
    const int64_t largest = av_rescale_q(kLargestGapUs, kMicroseconds, track.inBase);
    if (dts <= track.lastDts || dts - track.lastDts > largest) {
      const int64_t wanted = track.lastDts + track.lastStep;
      track.offset += dts - wanted;
      dts = wanted;
    } else {
      track.lastStep = dts - track.lastDts;
    }
  } else if (dts < 0) {
    track.offset += dts;
    dts = 0;
  }
  const int64_t shift = stamp == AV_NOPTS_VALUE ? 0 : (stamp - track.offset) - dts;
  int64_t pts = packet.pts == AV_NOPTS_VALUE ? dts : packet.pts - track.offset - shift;
  if (pts < dts) pts = dts;

  AVPacket* copy = p.packet.get();
  int err = av_packet_ref(copy, &packet);  // a new reference, not a copy of the bytes
  if (err < 0) return Fail(p.Problem(err));
  copy->stream_index = out;
  copy->dts = dts;
  copy->pts = pts;
  copy->pos = -1;
  if (copy->duration <= 0 && track.video)
    copy->duration = track.lastStep;  // the fragment's last sample has one
  av_packet_rescale_ts(copy, track.inBase, p.format->streams[out]->time_base);
  err = av_write_frame(p.format, copy);
  av_packet_unref(copy);
  if (err >= 0) {
    avio_flush(p.io);  // a cluster or fragment that closed reaches the kernel now
    err = p.io->error;
  }
  if (err < 0 || !p.ioError.empty()) return Fail(p.Problem(err));
  track.lastDts = dts;
  p.complete = p.file->Length();
  p.payload += packet.size;
  ++p.packets;
  ++(stream->video ? stats_.videoPackets : stats_.audioPackets);

  // The guards of every recording: the size at every packet, the rest once a
  // second (each a system call). A guard closes the part cleanly.
  const int64_t now = TickCountMs();
  std::optional<std::string> ended;
  if (settings_.MaxFileSize > 0 && static_cast<double>(p.file->Length()) > settings_.MaxFileSize)
    ended = RecordingGuardMessage(RecordingDirectoryOf(p.path), -1, static_cast<double>(p.file->Length()),
                                  settings_.MaxFileSize);
  if (!ended && now - lastGuardMs_ >= kGuardIntervalMs) {
    lastGuardMs_ = now;
    if (p.file->Removed()) return Fail(p.path + " was removed while recording");
    ended = RecordingGuardMessage(RecordingDirectoryOf(p.path), settings_.MinDiskSpace, 0, 0);
  }
  if (ended) {
    if (ClosePart()) End(*ended);
    return;
  }
  if (!p.file->SyncIfDue(now, kRecordingSyncIntervalMs))
    return Fail("cannot write " + p.path + ": " + p.file->ErrorText());
}

}  // namespace npk
