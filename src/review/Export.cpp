/*
 * Copies the packets of a time span out of one or more recorded parts into a new file without
 * decoding them. ExportRecording checks the request, picks and sorts the parts, and hands them to
 * WriteAvi for Motion-JPEG or to WriteRemuxed for the rest. Both pull packets from a TPartWalk,
 * which opens the parts one after another, and both fill the shared TExportResult as they go. They
 * write to a temporary path, and Publish gives the finished file its name afterwards. An empty
 * error string after the walk stops means the span ended; a filled one means failure.
 */
#include "review/Export.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/TextConv.h"
#include "recording/RecordForms.h"
#include "recording/avi.h"
#include "review/ReplayRing.h"

namespace npk {

namespace {

// The unit of wall-clock values, as the source time base for av_rescale_q.
constexpr AVRational kMicroseconds{1, 1000000};

std::string AvErrorText(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(err, text, sizeof text) < 0) return "error " + std::to_string(err);
  return text;
}

enum class TOut { None, Mp4, Matroska, Avi };

TOut OutKindOf(const std::string& path) {
  const std::string ext = LowerCase(FileExtension(path));
  if (ext == ".mp4") return TOut::Mp4;
  if (ext == ".mkv") return TOut::Matroska;
  if (ext == ".avi") return TOut::Avi;
  return TOut::None;
}

// The output has one video stream with one set of codec parameters, so packets of a later part can
// follow only if these match. The extradata, which holds the decoder's setup, is compared byte by
// byte.
bool SameVideo(const AVCodecParameters* a, const AVCodecParameters* b) {
  return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
         a->extradata_size == b->extradata_size &&
         (a->extradata_size == 0 ||
          std::memcmp(a->extradata, b->extradata, static_cast<size_t>(a->extradata_size)) == 0);
}

// A name beside the output that nothing else uses, for the file while it is written.
std::string TemporaryPath(const std::string& out) {
  // The process id keeps apart exports of different processes, the atomic counter those of threads
  // in this one. Process 4242 writing /v/clip.mp4 starts with /v/.clip.mp4.export-4242-0. Staying
  // in the output's directory keeps both names on one file system, which link and rename need.
  static std::atomic<int> counter{0};
  const std::filesystem::path p(out);
  for (;;) {
    const std::string name = "." + p.filename().string() + ".export-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter++);
    const std::filesystem::path candidate = p.parent_path() / name;
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link also counts as a name in use.
    if (::lstat(candidate.c_str(), &st) != 0) return candidate.string();
  }
}

bool SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// The whole file takes its name; never over a file that is there.
bool Publish(const std::string& temp, const std::string& out, std::string& error) {
  // The data is flushed before the final name exists, so that a crash does not leave that name on
  // a file whose contents never reached the disk.
  if (!SyncFile(temp)) {
    error = "cannot write " + out + ": " + std::strerror(errno);
    return false;
  }
  // link fails with EEXIST when the name is taken, in one atomic step, whereas rename would
  // silently replace the file. Afterwards both names mean the same file, and the temporary one is
  // dropped.
  if (::link(temp.c_str(), out.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  if (errno == EEXIST) {
    error = out + " exists (it was made meanwhile); nothing was replaced";
    return false;
  }
  // A file system without hard links: the name is checked, then taken.
  struct stat st {};
  if (::lstat(out.c_str(), &st) == 0) {
    error = out + " exists (it was made meanwhile); nothing was replaced";
    return false;
  }
  if (::rename(temp.c_str(), out.c_str()) != 0) {
    error = "cannot write " + out + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Opens every part in turn and hands out its packets between the export's
// start (the key frame at or before it) and its end.
class TPartWalk {
 public:
  TPartWalk(const std::vector<TPartFacts>& parts, TWallUs fromUs, TWallUs toUs, bool audio, int64_t maxPixels)
      : parts_(parts), fromUs_(fromUs), toUs_(toUs) {
    limits_.audio = audio;
    limits_.maxPixels = maxPixels;
  }

  // The first part, at the key frame at or before the start.
  bool Begin(std::string& error) {
    // Needs at least one part, in time order; ExportRecording refuses an empty list and
    // PartsBetween sorts it.
    if (!OpenAt(0, error)) return false;
    return reader_->SeekKey(fromUs_, error);
  }
  TPacketReader& Reader() { return *reader_; }
  int PartsUsed() const { return next_; }

  // The next packet to write; false at the end (error empty) or on a failure.
  bool Next(TPacket& out, std::string& error) {
    for (;;) {
      if (done_) return false;
      const TReadResult r = reader_->Next(out, error);
      if (r == TReadResult::Error) return false;
      if (r == TReadResult::End) {
        // next_ is one more than the index of the open part, so here it is the part to open next,
        // or the list's size when none is left.
        if (next_ >= static_cast<int>(parts_.size())) {
          done_ = true;
          return false;
        }
        if (!OpenAt(next_, error)) return false;
        // Set for the second and later parts; in the first, SeekKey has already placed the reader.
        awaitingKey_ = true;
        continue;
      }
      // A picture exactly at toUs still belongs to the clip. Audio is not tested against the end:
      // it passes until a later picture or the last part's end stops the walk.
      if (out.video && out.wallUs > toUs_) {
        done_ = true;
        return false;
      }
      if (out.video && awaitingKey_) {
        if (!out.key) continue;  // a part begins at a key frame; what precedes one cannot decode
        awaitingKey_ = false;
      }
      if (awaitingKey_) continue;  // audio before the part's first picture
      // No audio goes out before the first picture, nor any stamped earlier than it. The first
      // packet handed out is therefore video, and WriteRemuxed can take its time as zero. With a
      // first picture at 1000 ms, a sound packet at 990 ms is dropped.
      if (!out.video && (started_ ? out.wallUs < firstUs_ : true)) continue;
      if (out.video && !started_) {
        started_ = true;
        firstUs_ = out.wallUs;
      }
      return true;
    }
  }

 private:
  bool OpenAt(int index, std::string& error) {
    std::unique_ptr<TPacketReader> reader =
        OpenPartReader(parts_[static_cast<size_t>(index)], limits_, error);
    if (!reader) return false;
    // The new reader is compared with the old one while both are open, and takes over only if the
    // video matches. The first part has nothing to be compared with.
    if (reader_) {
      const AVCodecParameters* before = reader_->Video().parameters;
      const AVCodecParameters* now = reader->Video().parameters;
      if (!SameVideo(before, now)) {
        error = "the recording changes from " + std::string(avcodec_get_name(before->codec_id)) + " " +
                std::to_string(before->width) + "x" + std::to_string(before->height) + " to " +
                avcodec_get_name(now->codec_id) + " " + std::to_string(now->width) + "x" +
                std::to_string(now->height) + " at " + DateTimeText(reader->Facts().startUs) +
                "; export up to there or from there";
        return false;
      }
    }
    reader_ = std::move(reader);
    next_ = index + 1;
    return true;
  }

  // A reference, not a copy: the caller's list must outlive the walk.
  const std::vector<TPartFacts>& parts_;
  const TWallUs fromUs_, toUs_;
  TReaderLimits limits_;
  std::unique_ptr<TPacketReader> reader_;
  // The index of the next part to open, and so also the number opened so far.
  int next_ = 0;
  bool awaitingKey_ = false;
  bool started_ = false;
  bool done_ = false;
  TWallUs firstUs_ = 0;
};

// Frees the output on every return path. The file handle from avio_open is closed first, because
// avformat_free_context does not close it; on success this happens as WriteRemuxed returns, before
// Publish syncs the file.
struct TOutputCloser {
  void operator()(AVFormatContext* c) const {
    if (!c) return;
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};

// Into Matroska or MP4, the packets as they are.
bool WriteRemuxed(const TExportRequest& q, const std::vector<TPartFacts>& parts, TOut kind,
                  const std::string& temp, TExportResult& result, std::string& error) {
  TPartWalk walk(parts, q.fromUs, q.toUs, true, q.maxPixels);
  if (!walk.Begin(error)) return false;
  AVFormatContext* raw = nullptr;
  // The format is named outright because the temporary path ends in a counter, not in an extension
  // libavformat could go by.
  int err =
      avformat_alloc_output_context2(&raw, nullptr, kind == TOut::Mp4 ? "mp4" : "matroska", temp.c_str());
  std::unique_ptr<AVFormatContext, TOutputCloser> out(raw);
  if (err < 0 || !out) {
    error = AvErrorText(err < 0 ? err : AVERROR(ENOMEM));
    return false;
  }
  TPacketReader& first = walk.Reader();
  AVStream* video = avformat_new_stream(out.get(), nullptr);
  if (!video || avcodec_parameters_copy(video->codecpar, first.Video().parameters) < 0) {
    error = "out of memory";
    return false;
  }
  // The tag belongs to the source container and may be refused by this one; zero lets the muxer
  // choose its own.
  video->codecpar->codec_tag = 0;
  // A wish, not a promise: avformat_write_header may change it. The packet loop therefore reads
  // st->time_base after the header is written.
  video->time_base = kind == TOut::Mp4 ? AVRational{1, 90000} : AVRational{1, 1000};
  AVStream* audio = nullptr;
  if (const TStreamInfo* a = first.Audio()) {
    const AVCodecID id = a->parameters->codec_id;
    if (kind == TOut::Mp4 && id != AV_CODEC_ID_AAC) {
      result.note = std::string("without its ") + avcodec_get_name(id) +
                    " audio, which MP4 cannot hold (export to .mkv)";
    } else {
      audio = avformat_new_stream(out.get(), nullptr);
      if (!audio || avcodec_parameters_copy(audio->codecpar, a->parameters) < 0) {
        error = "out of memory";
        return false;
      }
      audio->codecpar->codec_tag = 0;
      // One tick per sample; without a known rate, milliseconds, since a denominator of zero is no
      // time base.
      audio->time_base = AVRational{1, a->parameters->sample_rate > 0 ? a->parameters->sample_rate : 1000};
    }
  }
  err = avio_open(&out->pb, temp.c_str(), AVIO_FLAG_WRITE);
  if (err < 0) {
    error = "cannot create " + temp + ": " + AvErrorText(err);
    return false;
  }
  // The first packet first: the clip's creation time is its first picture's.
  TPacket p;
  if (!walk.Next(p, error)) {
    if (error.empty())
      error = "no picture between " + DateTimeText(q.fromUs) + " and " + DateTimeText(q.toUs);
    return false;
  }
  // This becomes time zero of the output: later stamps are differences from it.
  result.startUs = p.wallUs;
  av_dict_set(&out->metadata, "title", first.Facts().camera.c_str(), 0);
  av_dict_set(&out->metadata, "creation_time", IsoUtcText(result.startUs).c_str(), 0);
  av_dict_set(&out->metadata, "date", IsoUtcText(result.startUs).c_str(), 0);
  err = avformat_write_header(out.get(), nullptr);
  if (err < 0) {
    error = "cannot write " + q.outPath + ": " + AvErrorText(err);
    return false;
  }

  // The last decoding time written to each stream, video at 0 and audio at 1; INT64_MIN means none
  // yet.
  int64_t lastDts[2] = {INT64_MIN, INT64_MIN};
  const TWallUs span = std::max<TWallUs>(q.toUs - q.fromUs, 1);
  int64_t reported = -1;
  do {
    const int index = p.video ? 0 : 1;
    AVStream* st = p.video ? video : audio;
    // Audio that the output has no stream for is passed over. In a do-while loop, continue goes on
    // to the condition, so the next packet is still fetched.
    if (!st) continue;
    AVPacket* pkt = p.av.get();
    // For MP4 with a 1/90000 time base, a packet 40000 us after the start gets 40000 * 90000 /
    // 1000000 = 3600.
    int64_t dts = av_rescale_q(p.dtsWallUs - result.startUs, kMicroseconds, st->time_base);
    int64_t pts = av_rescale_q(p.wallUs - result.startUs, kMicroseconds, st->time_base);
    // Parts follow each other on the wall clock: a step back of the clock
    // between them must not make the time stamps go back.
    if (lastDts[index] != INT64_MIN && dts <= lastDts[index]) {
      // pts moves by the same amount as dts, and must do so before dts is overwritten. With 9000
      // written last and both stamps at 7200, pts gains 9001 - 7200 = 1801 and both become 9001.
      pts += lastDts[index] + 1 - dts;
      dts = lastDts[index] + 1;
    }
    lastDts[index] = dts;
    pkt->dts = dts;
    // The muxer refuses a packet shown before it is decoded.
    pkt->pts = std::max(pts, dts);
    // Duration and position came from the source file; 0 and -1 mark them as unknown.
    pkt->duration = 0;
    pkt->pos = -1;
    pkt->stream_index = st->index;
    // Read beforehand, because av_interleaved_write_frame takes over the packet's data and leaves
    // pkt blank.
    const int64_t size = pkt->size;
    err = av_interleaved_write_frame(out.get(), pkt);
    if (err < 0) {
      error = "cannot write " + q.outPath + ": " + AvErrorText(err);
      return false;
    }
    result.bytes += size;
    if (p.video) {
      ++result.videoPackets;
      result.lastUs = p.wallUs;
    } else {
      ++result.audioPackets;
    }
    // Progress is reported when the whole percent changes, not for each packet: 2.5 s into a 10 s
    // span gives 25. Pictures from the key frame up to fromUs give negative values, which the
    // clamp below turns into 0.
    const int64_t percent = (p.wallUs - q.fromUs) * 100 / span;
    if (q.progress && percent != reported) {
      reported = percent;
      q.progress(std::clamp(static_cast<double>(p.wallUs - q.fromUs) / static_cast<double>(span), 0.0, 1.0));
    }
  } while (walk.Next(p, error));
  if (!error.empty()) return false;
  err = av_write_trailer(out.get());
  // A write that failed earlier, on a full disk for instance, may show up only in the I/O context.
  if (err >= 0) err = out->pb->error;
  if (err < 0) {
    error = "cannot write " + q.outPath + ": " + AvErrorText(err);
    return false;
  }
  result.parts = walk.PartsUsed();
  return true;
}

// Into a Motion-JPEG AVI, each frame as recorded with its caption.
bool WriteAvi(const TExportRequest& q, const std::vector<TPartFacts>& parts, const std::string& temp,
              TExportResult& result, std::string& error) {
  TPartWalk walk(parts, q.fromUs, q.toUs, false, q.maxPixels);
  if (!walk.Begin(error)) return false;
  int32_t width = 0, height = 0;
  TAviWriter writer(width, height);
  writer.AviFileName = temp;
  if (!writer.AviCreateFile() || !writer.AviWriteHeader()) {
    error = writer.LastError();
    return false;
  }
  const TWallUs span = std::max<TWallUs>(q.toUs - q.fromUs, 1);
  TPacket p;
  while (walk.Next(p, error)) {
    if (result.videoPackets == 0) result.startUs = p.wallUs;
    writer.AviResize = false;  // every frame as it was recorded
    if (!writer.AviWriteFrame({p.av->data, static_cast<size_t>(p.av->size)}) ||
        !writer.AviWriteText(p.caption)) {
      error = writer.LastError();
      writer.AviClose();
      return false;
    }
    result.bytes += p.av->size;
    ++result.videoPackets;
    result.lastUs = p.wallUs;
    if (q.progress)
      q.progress(std::clamp(static_cast<double>(p.wallUs - q.fromUs) / static_cast<double>(span), 0.0, 1.0));
  }
  writer.AviClose();
  if (!error.empty()) return false;
  // Asked again after AviClose, so that an error met while finishing the file also fails the
  // export.
  if (!writer.LastError().empty()) {
    error = writer.LastError();
    return false;
  }
  if (result.videoPackets == 0) {
    error = "no picture between " + DateTimeText(q.fromUs) + " and " + DateTimeText(q.toUs);
    return false;
  }
  result.parts = walk.PartsUsed();
  // Only the number of files matters here; ExportRecording derives the names from it and then
  // fills in the list.
  result.files.resize(static_cast<size_t>(writer.AviPart));
  return true;
}

}  // namespace

// A part ending exactly at fromUs is left out, one starting exactly at toUs is kept. For 10 to 20,
// a part 5-10 goes and a part 20-30 stays. Parts with equal starts keep their given order.
std::vector<TPartFacts> PartsBetween(std::vector<TPartFacts> parts, TWallUs fromUs, TWallUs toUs) {
  std::erase_if(parts, [&](const TPartFacts& p) { return p.endUs <= fromUs || p.startUs > toUs; });
  std::stable_sort(parts.begin(), parts.end(),
                   [](const TPartFacts& a, const TPartFacts& b) { return a.startUs < b.startUs; });
  return parts;
}

TExportResult ExportRecording(const TExportRequest& q) {
  TExportResult result;
  const TOut kind = OutKindOf(q.outPath);
  if (kind == TOut::None) {
    result.error = q.outPath + ": the name must end in .mp4 or .mkv (.avi for a Motion-JPEG recording)";
    return result;
  }
  if (q.toUs <= q.fromUs) {
    result.error =
        "the end (" + DateTimeText(q.toUs) + ") is not after the start (" + DateTimeText(q.fromUs) + ")";
    return result;
  }
  struct stat st {};
  // Refuses early, before a long export; Publish looks again, since the name may be taken while
  // the file is written.
  if (::lstat(q.outPath.c_str(), &st) == 0) {
    result.error = q.outPath + " exists; choose another name (nothing is replaced)";
    return result;
  }
  const std::vector<TPartFacts> parts = PartsBetween(q.parts, q.fromUs, q.toUs);
  if (parts.empty()) {
    result.error = "no recording between " + DateTimeText(q.fromUs) + " and " + DateTimeText(q.toUs);
    return result;
  }
  // One writer serves the whole export, so the first part's kind decides and the others must
  // agree.
  const bool jpeg = IsJpegKind(parts.front().kind);
  for (const TPartFacts& p : parts) {
    if (IsJpegKind(p.kind) != jpeg) {
      result.error = "the span holds Motion-JPEG and other recordings; export them apart";
      return result;
    }
  }
  if (jpeg && kind != TOut::Avi) {
    result.error = "a Motion-JPEG recording (" + std::string(PartKindName(parts.front().kind)) +
                   ") exports to .avi: " + q.outPath;
    return result;
  }
  if (!jpeg && kind == TOut::Avi) {
    result.error = "a " + parts.front().codec + " recording exports to .mp4 or .mkv, not " + q.outPath;
    return result;
  }

  const std::string temp = TemporaryPath(q.outPath);
  std::string error;
  const bool written =
      jpeg ? WriteAvi(q, parts, temp, result, error) : WriteRemuxed(q, parts, kind, temp, result, error);
  // An AVI past 1 GiB went on in parts of its own: each takes its name.
  std::vector<std::string> temps{temp};
  // The first file has the plain name, so numbering starts at 2: three files give temp and its
  // parts 2 and 3. WriteRemuxed leaves files empty, and the loop does not run.
  for (size_t k = 2; k <= result.files.size(); ++k) temps.push_back(SplitPartName(temp, static_cast<int>(k)));
  std::vector<std::string> outs{q.outPath};
  for (size_t k = 2; k <= temps.size(); ++k) outs.push_back(SplitPartName(q.outPath, static_cast<int>(k)));
  bool published = written;
  for (size_t k = 0; published && k < temps.size(); ++k) published = Publish(temps[k], outs[k], error);
  if (!published) {
    for (const std::string& t : temps) ::unlink(t.c_str());
    // Counts, times and the note from a failed attempt are cleared, so the caller gets just the
    // error.
    result = TExportResult{};
    result.error = error.empty() ? "nothing was written" : error;
    return result;
  }
  result.files = outs;
  // With fromUs at 10000000 and the first picture at 8500000, this is 1500000; it is 0 when the
  // first picture lies after fromUs.
  result.earlierUs = std::max<TWallUs>(q.fromUs - result.startUs, 0);
  result.ok = true;
  return result;
}

}  // namespace npk
