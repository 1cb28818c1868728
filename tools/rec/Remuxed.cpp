/*
 * Examines a Matroska or MP4 recording and reports its contents or its damage. Both commands run
 * Read, which has an MP4's sample tables judged first, opens the file through an input that ends
 * at a chosen byte, and tallies packets, key frames, gaps and disorder per stream from the
 * timestamps, without decoding. Whether the file was closed cleanly is found separately, by
 * looking for the index at its end or among its top-level elements. RemuxedInfo prints the
 * gathered facts; RemuxedCheck turns them into damage lines and an exit code.
 */
#include "Remuxed.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "recording/Mp4Bounds.h"

namespace npkrec {

namespace {

std::string AvErrorText(int err) {
  // Falls back to the bare number when the library has no text for the code.
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(err, text, sizeof text) < 0) return "error " + std::to_string(err);
  return text;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

struct FormatCloser {
  // Takes the address of its own copy of the pointer, as the library call wants to null it.
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// What one stream of the file holds.
struct TStreamFacts {
  std::string codec, type;
  int width = 0, height = 0, sampleRate = 0;
  uint64_t packets = 0, keyFrames = 0, bytes = 0;
  double first = -1, end = -1;  // seconds: the first packet's time, the last one's end
  // lastDts is the previous packet's time, -1 before the first. step is the usual distance between
  // packets, 0 until two have been seen.
  double lastDts = -1, step = 0;
  std::vector<std::pair<double, double>> gaps;  // at, length
  // Packets whose time is not later than that of the one before.
  uint64_t backwards = 0;
};

// Whether the writer finished the file: the last bytes of an MP4 closed
// cleanly are its random-access table's "mfro" box.
bool Mp4HasIndex(const std::string& path) {
  // The box is 16 bytes long: size, type, version with flags, and a length, four bytes each. Its
  // type therefore sits at offset 4 of the last 16. A file that does not open reports position -1
  // and falls out at the size test.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (size < 16) return false;
  char tail[16];
  in.seekg(size - 16);
  in.read(tail, 16);
  return in && std::memcmp(tail + 4, "mfro", 4) == 0;
}

// An EBML number at data[pos]: an element's ID (marker bit kept) or size
// (marker bit dropped; all ones is "unknown", returned as -1). false when it
// does not fit.
bool EbmlNumber(const std::vector<uint8_t>& data, size_t& pos, bool keepMarker, int64_t& value) {
  // The leading zero bits of the first byte give the length, so 0x42 means two bytes. A zero byte
  // has no marker bit in reach and would keep the loop below from ending properly. pos moves only
  // on success.
  if (pos >= data.size() || data[pos] == 0) return false;
  int length = 1;
  while (!(data[pos] & (0x80 >> (length - 1)))) ++length;
  if (pos + static_cast<size_t>(length) > data.size()) return false;
  // For 0x42 0x86 the ID keeps the marker and is 0x4286; read as a size, the marker goes and
  // 0x0286, or 646, remains.
  uint64_t v = keepMarker ? data[pos] : data[pos] & (0xFF >> length);
  // A one-byte size of 0xFF leaves 0x7F, equal to the mask, and so counts as unknown. In longer
  // numbers each further byte must be 0xFF too.
  bool allOnes = v == (0xFFu >> length);
  for (int k = 1; k < length; ++k) {
    v = v << 8 | data[pos + static_cast<size_t>(k)];
    allOnes = allOnes && data[pos + static_cast<size_t>(k)] == 0xFF;
  }
  pos += static_cast<size_t>(length);
  value = !keepMarker && allOnes ? -1 : static_cast<int64_t>(v);
  return true;
}

// Whether the writer finished a Matroska file: its segment holds the cues
// (the index it writes at the close). Walks the top-level elements only,
// reading a few bytes at each one's head.
bool MatroskaHasCues(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // tellg() gives -1 for a file that did not open; it is taken as size 0, and the first element
  // then fails to read.
  const auto fileSize = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
  constexpr int64_t kSegment = 0x18538067, kCues = 0x1C53BB6B;
  uint64_t at = 0;
  // The next element's ID and size, `at` moved to its body.
  auto element = [&](int64_t& id, int64_t& size) {
    // Sixteen bytes hold the longest pair, an ID and a size of eight bytes each.
    std::vector<uint8_t> head(16);
    // A read near the end of the file leaves the stream in a failed state, in which seeking would
    // not work.
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // Cut to what was really read, so that EbmlNumber refuses a head truncated by the end of the
    // file instead of reading the zeros behind it.
    head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    size_t pos = 0;
    if (!EbmlNumber(head, pos, true, id) || !EbmlNumber(head, pos, false, size)) return false;
    at += pos;
    return true;
  };
  auto skip = [&](int64_t size) {
    // Compared with what remains rather than by adding to `at`, which a huge size could overflow.
    // An unknown size, -1, cannot be skipped.
    if (size < 0 || static_cast<uint64_t>(size) > fileSize - at) return false;
    at += static_cast<uint64_t>(size);
    return true;
  };
  int64_t id = 0, size = 0;
  while (element(id, size)) {
    if (id == kSegment) {
      // Its children follow; a segment of unknown size runs to the end.
      while (element(id, size)) {
        // The ID alone decides; whether the cues are complete is not checked.
        if (id == kCues) return true;
        // A child of unknown size, or one that reaches past the end of the file, ends the search:
        // what follows it cannot be found.
        if (!skip(size)) return false;
      }
      return false;
    }
    // Steps over what comes before the segment, such as the EBML header.
    if (!skip(size)) return false;
  }
  return false;
}

struct TFacts {
  std::string container;
  bool mp4 = false;
  bool index = false;   // a normal file: closed with its index
  std::string readEnd;  // empty: the end of the file; else why reading stopped
  int64_t size = 0;
  std::vector<TStreamFacts> streams;
};

// The file as the library reads it: through our own reads, which end at
// `end` (before a box that a crash cut, whose tables would be read).
class TBoundedInput {
 public:
  TBoundedInput(const std::string& path, uint64_t end) : in_(path, std::ios::binary), end_(end) {}
  ~TBoundedInput() {
    // The library may have replaced the buffer since Open(), so free the one the context holds
    // now. Freeing the context does not free it.
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  AVIOContext* Open() {
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    if (!buffer || !in_) {
      av_free(buffer);
      return nullptr;
    }
    io_ = avio_alloc_context(buffer, kBuffer, 0, this, &TBoundedInput::ReadPacket, nullptr,
                             &TBoundedInput::Seek);
    // Without a context nobody else owns the buffer.
    if (!io_) av_free(buffer);
    return io_;
  }

 private:
  // Hands the library at most what lies before end_: with end_ at 100000 and 65536 bytes already
  // read, a request for 65536 gets 34464. After that it reports the end, however long the real
  // file is.
  static int ReadPacket(void* opaque, uint8_t* out, int size) {
    auto& self = *static_cast<TBoundedInput*>(opaque);
    if (self.at_ >= self.end_) return AVERROR_EOF;
    const auto n =
        static_cast<std::streamsize>(std::min<uint64_t>(static_cast<uint64_t>(size), self.end_ - self.at_));
    self.in_.clear();
    self.in_.seekg(static_cast<std::streamoff>(self.at_));
    self.in_.read(reinterpret_cast<char*>(out), n);
    const std::streamsize got = self.in_.gcount();
    // An empty read has to be reported as the end, since the library does not take 0 for it.
    if (got <= 0) return AVERROR_EOF;
    self.at_ += static_cast<uint64_t>(got);
    return static_cast<int>(got);
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto& self = *static_cast<TBoundedInput*>(opaque);
    // The force flag may be added to any mode and would spoil the comparisons below.
    whence &= ~AVSEEK_FORCE;
    // A question about the size, not a move. The answer is end_, so the library also measures the
    // file only up to there.
    if (whence == AVSEEK_SIZE) return static_cast<int64_t>(self.end_);
    const int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(self.at_)
                         : whence == SEEK_END ? static_cast<int64_t>(self.end_)
                                              : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
    const int64_t to = base + offset;
    if (to < 0) return AVERROR(EINVAL);
    // May lie beyond end_; the next read then reports the end.
    self.at_ = static_cast<uint64_t>(to);
    return to;
  }

  std::ifstream in_;
  uint64_t end_, at_ = 0;
  AVIOContext* io_ = nullptr;
};

// What an MP4 file's sample tables declare, against its size, before the
// library builds its index of them (an entry per declared sample): a
// refusal, or where reading must end.
std::optional<std::string> JudgeMp4Tables(const std::string& path, uint64_t size, uint64_t& readableEnd) {
  std::ifstream in(path, std::ios::binary);
  // The checker reads through this callback, which returns the number of bytes it got, fewer at
  // the end of the file. Clearing first lets a later read succeed after such a short one.
  const npk::TMp4Bounds b = npk::CheckMp4Bounds(size, [&](uint64_t at, std::span<uint8_t> out) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
  });
  // Set on a refusal too, though the caller uses it only when reading goes on.
  readableEnd = b.readableEnd;
  switch (b.problem) {
    case npk::TMp4Bounds::TProblem::TableLargerThanFile:
      return path + ": damaged: sample table larger than the file";
    case npk::TMp4Bounds::TProblem::TooManySamples:
      return path + ": its sample tables declare " + std::to_string(b.samples) +
             " samples, more than npkalto-rec reads (" + std::to_string(npk::TMp4Limits{}.maxSamples) + ")";
    case npk::TMp4Bounds::TProblem::None:
      break;
  }
  return std::nullopt;
}

// Reads every packet; what it found, or the error that kept the file from opening.
std::optional<std::string> Read(const std::string& path, TFacts& facts) {
  av_log_set_level(AV_LOG_QUIET);  // damage is reported below, once
  std::error_code ec;
  const uintmax_t fileSize = std::filesystem::file_size(path, ec);
  if (ec) return "cannot read " + path + ": " + ec.message();
  uint64_t readableEnd = fileSize;
  std::vector<uint8_t> head(8);
  {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), 8);
    head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  }
  // An MP4 starts with a box whose four-byte size comes before its type, hence offset 4. This has
  // to be known before the library opens the file.
  const bool mp4 = head.size() == 8 && std::memcmp(head.data() + 4, "ftyp", 4) == 0;
  if (mp4)
    if (auto refused = JudgeMp4Tables(path, fileSize, readableEnd)) return refused;
  // Declared ahead of the format context, so it is destroyed after it: the context reads through
  // this object to its end.
  TBoundedInput input(path, readableEnd);
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return std::string("out of memory");
  raw->pb = input.Open();
  if (!raw->pb) {
    avformat_free_context(raw);
    return "cannot read " + path;
  }
  // Tells the library that the input is not its own, so closing the format leaves it to the
  // TBoundedInput destructor.
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  // A file of a camera has a video and an audio stream; a reader's limits on
  // what else a file may ask for.
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "max_streams", 16, 0);
  av_dict_set_int(&options, "max_index_size", 1 << 20, 0);
  // On failure the library frees the context itself, so the unique_ptr takes it only after
  // success.
  int err = avformat_open_input(&raw, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (err < 0) return "cannot read " + path + ": " + AvErrorText(err);
  std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
  const std::string name = format->iformat->name;
  // The name is a list covering several related formats, such as "matroska,webm", so it is
  // searched and not compared.
  facts.mp4 = name.find("mp4") != std::string::npos;
  if (!facts.mp4 && name.find("matroska") == std::string::npos)
    return path + " is not a Matroska or MP4 file (" + name + ")";
  facts.container = facts.mp4 ? "MP4" : "Matroska";
  facts.size = static_cast<int64_t>(fileSize);
  facts.index = facts.mp4 ? Mp4HasIndex(path) : MatroskaHasCues(path);
  // Taken from what the container header declares. The order matches the library's, so a packet's
  // stream_index finds its entry below.
  for (unsigned k = 0; k < format->nb_streams; ++k) {
    const AVCodecParameters* par = format->streams[k]->codecpar;
    TStreamFacts s;
    s.codec = avcodec_get_name(par->codec_id);
    const char* type = av_get_media_type_string(par->codec_type);
    s.type = type ? type : "data";
    s.width = par->width;
    s.height = par->height;
    s.sampleRate = par->sample_rate;
    facts.streams.push_back(s);
  }
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  if (!packet) return std::string("out of memory");
  for (;;) {
    err = av_read_frame(format.get(), packet.get());
    if (err == AVERROR_EOF) break;
    if (err < 0) {
      // An error in mid-file is not a failure of Read: what was counted so far stands, and readEnd
      // tells why it stops there.
      facts.readEnd = AvErrorText(err);
      break;
    }
    const auto index = static_cast<size_t>(packet->stream_index);
    if (index < facts.streams.size()) {
      TStreamFacts& s = facts.streams[index];
      const AVRational base = format->streams[index]->time_base;
      // The decoding time is preferred, since it should rise from packet to packet, while display
      // times may jump back and forth. A packet with neither is counted but has no part in the
      // timing.
      const int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
      ++s.packets;
      s.bytes += static_cast<uint64_t>(std::max(packet->size, 0));
      if (packet->flags & AV_PKT_FLAG_KEY) ++s.keyFrames;
      if (stamp != AV_NOPTS_VALUE) {
        // Stamps count units of the stream's time base: 2500 at 1/1000 is 2.5 seconds.
        const double t = static_cast<double>(stamp) * av_q2d(base);
        const double duration = static_cast<double>(std::max<int64_t>(packet->duration, 0)) * av_q2d(base);
        if (s.first < 0) s.first = t;
        if (s.lastDts >= 0) {
          const double step = t - s.lastDts;
          // An equal time counts as well. lastDts still moves to the earlier time, so 5.0, 3.0,
          // 3.04 counts one packet and not two.
          if (step <= 0) {
            ++s.backwards;
          } else {
            // A gap: more than three times the usual step, and at least a tenth of a second.
            if (s.step > 0 && step > 3 * s.step && step >= 0.1) s.gaps.emplace_back(s.lastDts, step);
            // Only steps below three times the usual one become the new norm, so a gap does not.
            // With packets every 0.04 s, a step of 0.2 s is a gap and the norm stays at 0.04; a
            // step of 0.08 s is no gap and replaces it.
            if (s.step == 0 || step < 3 * s.step) s.step = step;
          }
        }
        s.lastDts = t;
        // A packet without a duration is taken to last one usual step. The maximum keeps a late
        // packet with an early time from pulling the end back.
        s.end = std::max(s.end, t + (duration > 0 ? duration : s.step));
      }
    }
    // Releases the data but keeps the packet for the next read.
    av_packet_unref(packet.get());
  }
  return std::nullopt;
}

}  // namespace

// Needs the first eight bytes to recognise an MP4 and four for Matroska; a shorter head gives
// false.
bool LooksRemuxed(std::span<const uint8_t> head) {
  static constexpr uint8_t kEbml[] = {0x1A, 0x45, 0xDF, 0xA3};
  if (head.size() >= 4 && std::memcmp(head.data(), kEbml, 4) == 0) return true;
  return head.size() >= 8 && std::memcmp(head.data() + 4, "ftyp", 4) == 0;
}

// Returns 3 when the file cannot be read and 0 otherwise, even if damage is listed; RemuxedCheck
// is the one whose result tells damage.
int RemuxedInfo(const std::string& path) {
  TFacts facts;
  if (auto problem = Read(path, facts)) {
    std::cerr << "npkalto-rec: " << *problem << "\n";
    return 3;
  }
  std::cout << "file: " << path << "\n"
            << "kind: " << facts.container << "\n"
            << "size: " << facts.size << " bytes\n";
  double duration = 0;
  for (size_t k = 0; k < facts.streams.size(); ++k) {
    const TStreamFacts& s = facts.streams[k];
    std::cout << "stream " << k << ": " << s.type << " " << s.codec;
    if (s.width > 0) std::cout << " " << s.width << "x" << s.height;
    if (s.sampleRate > 0) std::cout << " " << s.sampleRate << " Hz";
    std::cout << ", " << s.packets << " packets";
    if (s.type == "video") std::cout << ", " << s.keyFrames << " key frames";
    std::cout << ", " << s.bytes << " bytes";
    if (s.first >= 0) std::cout << ", " << Seconds(s.first) << " s to " << Seconds(s.end) << " s";
    std::cout << "\n";
    for (const auto& [at, length] : s.gaps)
      std::cout << "gap: stream " << k << " at " << Seconds(at) << " s, " << Seconds(length) << " s\n";
    if (s.backwards) std::cout << "damage: stream " << k << ": " << s.backwards << " packets out of order\n";
    // The longest stream gives the duration: one from 0.5 s to 10.5 s counts as 10 s.
    if (s.first >= 0) duration = std::max(duration, s.end - std::max(s.first, 0.0));
  }
  std::cout << "duration: " << Seconds(duration) << " s\n";
  std::cout << "index: " << (facts.index ? "yes (closed cleanly)" : "none") << "\n";
  if (!facts.index || !facts.readEnd.empty()) {
    // Totals over all streams, where RemuxedCheck counts only the first video stream.
    uint64_t packets = 0, keys = 0;
    for (const auto& s : facts.streams) {
      packets += s.packets;
      keys += s.keyFrames;
    }
    // The semicolon appears only when a missing index and a read error are both reported.
    std::cout << "damage: " << (facts.index ? "" : "not closed (cut by a crash or a full disk)")
              << (facts.readEnd.empty()
                      ? ""
                      : (facts.index ? "" : "; ") + std::string("reading stopped: ") + facts.readEnd)
              << "\n"
              << "recovered: " << packets << " packets, " << keys << " key frames, " << Seconds(duration)
              << " s\n";
  } else {
    std::cout << "damage: none\n";
  }
  return 0;
}

// Returns 0 for an undamaged file, 1 for damage and 3 when it cannot be read. Damage is collected
// first, so all of it is printed and not just the first finding.
int RemuxedCheck(const std::string& path) {
  TFacts facts;
  if (auto problem = Read(path, facts)) {
    std::cerr << "npkalto-rec: " << *problem << "\n";
    return 3;
  }
  std::vector<std::string> damage;
  const TStreamFacts* video = nullptr;
  for (size_t k = 0; k < facts.streams.size(); ++k) {
    const TStreamFacts& s = facts.streams[k];
    // The first video stream supplies the counts below. The pointer stays valid because the vector
    // no longer changes.
    if (s.type == "video" && !video) video = &s;
    for (const auto& [at, length] : s.gaps)
      damage.push_back("stream " + std::to_string(k) + ": a gap of " + Seconds(length) + " s at " +
                       Seconds(at) + " s");
    if (s.backwards)
      damage.push_back("stream " + std::to_string(k) + ": " + std::to_string(s.backwards) +
                       " packets out of order");
  }
  if (!video || video->packets == 0) damage.push_back("no video packets");
  if (!facts.index) damage.push_back("not closed (cut by a crash or a full disk): no index");
  if (!facts.readEnd.empty()) damage.push_back("reading stopped: " + facts.readEnd);
  for (const auto& d : damage) std::cout << path << ": " << d << "\n";
  const uint64_t packets = video ? video->packets : 0;
  // Zero without a video stream or without any timestamp in it.
  const double seconds = video && video->first >= 0 ? video->end - video->first : 0;
  if (!damage.empty()) {
    std::cout << path << ": recovered " << packets << " video packets, " << (video ? video->keyFrames : 0)
              << " key frames, " << Seconds(seconds) << " s\n";
    return 1;
  }
  // video cannot be null here: a missing video stream has added a damage line and returned above.
  std::cout << path << ": ok, " << packets << " video packets, " << video->keyFrames << " key frames, "
            << Seconds(seconds) << " s\n";
  return 0;
}

}  // namespace npkrec
