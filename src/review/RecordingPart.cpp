/*
 * Decides what kind of recording a file is from its first bytes, opens the reader for that kind
 * and measures a whole part by reading it through. OpenPartReader sends replays held in memory to
 * the clip reader and lets PartKindOfHead pick one of two file readers, so callers see one
 * TPacketReader whatever the kind. ScanPart opens a part the same way, gathers its picture times
 * and has PlaceOnClock turn them into start, end, gaps and frame count.
 */
#include "review/RecordingPart.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "recording/RecordingReader.h"
#include "review/AvPartReader.h"
#include "review/ContainerCheck.h"
#include "review/JpegPartReader.h"
#include "review/ReplayRing.h"

namespace npk {

namespace {

struct TKindName {
  TPartKind kind;
  const char* name;
};
constexpr TKindName kKindNames[] = {
    {TPartKind::Matroska, "mkv"}, {TPartKind::Mp4, "mp4"},         {TPartKind::Avi, "avi"},
    {TPartKind::Mjp, "mjp"},      {TPartKind::JpegFrames, "jpeg"}, {TPartKind::Replay, "replay"},
};

// End and gaps of a part from its pictures' times (in any order).
void PlaceOnClock(std::vector<TWallUs> times, TPartFacts& facts) {
  std::sort(times.begin(), times.end());
  facts.gaps.clear();
  facts.frames = static_cast<int64_t>(times.size());
  if (times.empty()) return;
  facts.startUs = times.front();
  TWallUs usual = 0;
  for (size_t k = 1; k < times.size(); ++k) {
    const TWallUs step = times[k] - times[k - 1];
    // Pictures with equal times are skipped, so the usual step never becomes zero.
    if (step <= 0) continue;
    // A gap is judged before this step can change the usual one. Pictures at 0, 40 and 80 ms and
    // then at 5.08 s make a step of 5 s, over both 120 ms and kGapMinUs: a gap is noted at 80 ms,
    // the usual step stays 40 ms and the part ends at 5.12 s.
    if (usual > 0 && step > 3 * usual && step >= kGapMinUs) facts.gaps.push_back({times[k - 1], step});
    if (usual == 0 || step < 3 * usual) usual = step;
  }
  // A lone picture has no step to go by and counts as one second long.
  facts.endUs = times.back() + (usual > 0 ? usual : kUsPerSecond);
}

}  // namespace

const char* PartKindName(TPartKind kind) {
  for (const TKindName& k : kKindNames)
    if (k.kind == kind) return k.name;
  return "unknown";
}

TPartKind PartKindFromName(const std::string& name) {
  for (const TKindName& k : kKindNames)
    if (name == k.name) return k.kind;
  return TPartKind::Invalid;
}

TPartKind PartKindOfHead(const uint8_t* head, size_t size) {
  const std::span<const uint8_t> bytes(head, size);
  if (LooksMatroska(bytes)) return TPartKind::Matroska;
  if (LooksMp4(bytes)) return TPartKind::Mp4;
  if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0)
    return TPartKind::Avi;
  // Both remaining kinds pass this test; the JPEG start marker FF D8 then tells bare frames from
  // .mjp records.
  if (!LooksLikeRecording(bytes)) return TPartKind::Invalid;
  return size >= 2 && head[0] == 0xFF && head[1] == 0xD8 ? TPartKind::JpegFrames : TPartKind::Mjp;
}

void TPacketFreer::operator()(AVPacket* p) const {
  av_packet_free(&p);
}

TPacketPtr AllocPacket() {
  return TPacketPtr(av_packet_alloc());
}

std::string CameraFromFileName(const std::string& path) {
  std::string stem = std::filesystem::path(path).stem().string();
  // "name-2", "name-3", ...: later parts of one recording.
  const size_t dash = stem.rfind('-');
  // The dash is cut only with nothing but digits after it: "gate-3" becomes "gate", while
  // "gate-b2", "gate-" and "-3" stay whole.
  if (dash != std::string::npos && dash > 0 && dash + 1 < stem.size() &&
      stem.find_first_not_of("0123456789", dash + 1) == std::string::npos)
    stem.resize(dash);
  return stem;
}

std::unique_ptr<TPacketReader> OpenPartReader(const TPartFacts& part, const TReaderLimits& limits,
                                              std::string& error) {
  TPartFacts facts = part;
  // A replay has no path, so it must branch off before the file is opened.
  if (facts.kind == TPartKind::Replay) {
    if (!facts.clip) {
      error = "the replay holds nothing";
      return nullptr;
    }
    return OpenClipReader(facts.clip, error);
  }
  // The file's first bytes decide, whatever its name or index says.
  uint8_t head[12] = {};
  const int fd = ::open(facts.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = facts.path + ": " + std::strerror(errno);
    return nullptr;
  }
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  facts.kind = PartKindOfHead(head, got > 0 ? static_cast<size_t>(got) : 0);
  switch (facts.kind) {
    case TPartKind::Matroska:
    case TPartKind::Mp4:
      return TAvPartReader::Open(facts, limits, error);
    case TPartKind::Avi:
    case TPartKind::Mjp:
    case TPartKind::JpegFrames:
      return TJpegPartReader::Open(facts, limits, error);
    default:
      error = facts.path + " is not a recording (" +
              (got <= 0 ? std::string("the file is empty")
                        : std::string("neither Matroska, MP4, AVI, .mjp records nor JPEG frames")) +
              ")";
      return nullptr;
  }
}

std::optional<TPartFacts> ScanPart(const std::string& path, const TReaderLimits& limits, std::string& error) {
  TPartFacts part;
  part.path = path;
  TReaderLimits videoOnly = limits;
  videoOnly.audio = false;
  std::unique_ptr<TPacketReader> reader = OpenPartReader(part, videoOnly, error);
  if (!reader) return std::nullopt;
  TPartFacts facts = reader->Facts();
  // The JPEG reader can list its frame times itself, so no packet has to be read.
  if (const auto* jpeg = dynamic_cast<const TJpegPartReader*>(reader.get())) {
    PlaceOnClock(jpeg->FrameTimes(), facts);
    return facts;
  }
  std::vector<TWallUs> times;
  TPacket p;
  for (;;) {
    const TReadResult r = reader->Next(p, error);
    if (r == TReadResult::Error) return std::nullopt;
    if (r != TReadResult::Packet) break;
    // Packets come in decoding order, so these times may be out of order until PlaceOnClock sorts
    // them.
    if (p.video) times.push_back(p.wallUs);
  }
  if (times.empty()) {
    error = path + " holds no complete picture";
    return std::nullopt;
  }
  const TPartFacts& read = reader->Facts();
  // Asked after the loop because a file's reader may learn of the cut only on reaching the end.
  facts.cut = reader->CutShort();
  facts.startUs = read.startUs;
  PlaceOnClock(std::move(times), facts);
  return facts;
}

}  // namespace npk
