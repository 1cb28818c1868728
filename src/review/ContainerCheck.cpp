#include "review/ContainerCheck.h"

#include <array>
#include <cstring>
#include <vector>

namespace npk {

namespace {

std::string At(int64_t offset) {
  return "at offset " + std::to_string(offset);
}

TContainerFacts Refused(std::string why) {
  TContainerFacts f;
  f.problem = std::move(why);
  return f;
}

// A walk of millions of tiny elements is no recording, and would take a
// system call each: past this many the file is refused.
constexpr int kMaxElements = 1000000;

// ---- Matroska ----

constexpr uint32_t kEbmlHeader = 0x1A45DFA3, kDocType = 0x4282, kSegment = 0x18538067;
constexpr uint32_t kCluster = 0x1F43B675, kCues = 0x1C53BB6B, kTracks = 0x1654AE6B, kInfo = 0x1549A966;

struct TElement {
  uint32_t id = 0;
  int64_t size = -1;  // -1: unknown (runs to the end of its parent)
  int64_t body = 0;   // where its body starts
};

// An EBML number at data[pos]: an ID keeps its marker bit, a size drops it
// (all ones means "unknown", returned as -1). false when it does not fit or
// is longer than the kind allows.
bool EbmlNumber(std::span<const uint8_t> data, size_t& pos, bool id, int64_t& value) {
  if (pos >= data.size() || data[pos] == 0) return false;
  size_t length = 1;
  while (!(data[pos] & (0x80 >> (length - 1)))) ++length;
  if (length > (id ? 4u : 8u) || pos + length > data.size()) return false;
  uint64_t v = id ? data[pos] : data[pos] & (0xFFu >> length);
  bool allOnes = v == (0xFFu >> length);
  for (size_t k = 1; k < length; ++k) {
    v = v << 8 | data[pos + k];
    allOnes = allOnes && data[pos + k] == 0xFF;
  }
  pos += length;
  value = !id && allOnes ? -1 : static_cast<int64_t>(v);
  return true;
}

// The element whose head is at `at`; false when its head is cut short or
// does not read.
bool ElementAt(const TReadAt& read, int64_t at, TElement& e, bool& shortRead) {
  std::array<uint8_t, 12> head{};
  const size_t got = read(at, head);
  size_t pos = 0;
  int64_t id = 0, size = 0;
  const std::span<const uint8_t> bytes(head.data(), got);
  shortRead = false;
  if (!EbmlNumber(bytes, pos, true, id) || !EbmlNumber(bytes, pos, false, size)) {
    shortRead = got < head.size();
    return false;
  }
  e.id = static_cast<uint32_t>(id);
  e.size = size;
  e.body = at + static_cast<int64_t>(pos);
  return true;
}

// The EBML header's body: its DocType must name Matroska.
bool MatroskaDocType(std::span<const uint8_t> body) {
  size_t pos = 0;
  while (pos < body.size()) {
    int64_t id = 0, size = 0;
    if (!EbmlNumber(body, pos, true, id) || !EbmlNumber(body, pos, false, size) || size < 0 ||
        static_cast<uint64_t>(size) > body.size() - pos)
      return false;
    if (id == kDocType) {
      std::string type(reinterpret_cast<const char*>(body.data() + pos), static_cast<size_t>(size));
      type = type.c_str();  // a string may be padded with zero bytes
      return type == "matroska" || type == "webm";
    }
    pos += static_cast<size_t>(size);
  }
  return false;
}

// ---- MP4 ----

uint32_t Be32(std::span<const uint8_t> d, size_t at) {
  return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
}
uint64_t Be64(std::span<const uint8_t> d, size_t at) {
  return uint64_t{Be32(d, at)} << 32 | Be32(d, at + 4);
}

struct TBox {
  char type[5] = {};
  uint64_t size = 0;    // the whole box; 0: to the end of its parent
  uint64_t header = 8;  // 8, or 16 with a 64-bit size
};

// A box head in d at `at` (within `end`); false when it does not read.
bool BoxIn(std::span<const uint8_t> d, size_t at, TBox& b) {
  if (d.size() - at < 8) return false;
  b.size = Be32(d, at);
  std::memcpy(b.type, d.data() + at + 4, 4);
  b.header = 8;
  if (b.size == 1) {
    if (d.size() - at < 16) return false;
    b.size = Be64(d, at + 8);
    b.header = 16;
  }
  return true;
}

bool TypeIs(const TBox& b, const char* type) {
  return std::memcmp(b.type, type, 4) == 0;
}

bool IsContainer(const TBox& b) {
  for (const char* t :
       {"moov", "trak", "mdia", "minf", "stbl", "mvex", "edts", "dinf", "moof", "traf", "mfra"})
    if (TypeIs(b, t)) return true;
  return false;
}

// A sample table's entries within its body: entries of `bytes` each after
// `fixed` bytes (version and flags, fields, the count at countAt).
std::string TableProblem(std::span<const uint8_t> body, size_t countAt, size_t fixed, uint64_t bytes,
                         const char* type) {
  if (body.size() < fixed) return std::string("the ") + type + " box is too short";
  const uint64_t count = Be32(body, countAt);
  if (count * bytes > body.size() - fixed)
    return std::string("the ") + type + " box declares " + std::to_string(count) + " entries in " +
           std::to_string(body.size()) + " bytes";
  return {};
}

// Samples are at least a byte each: no table may declare more of them than
// the file has bytes.
std::string SamplesProblem(uint64_t samples, uint64_t fileSize, const char* type) {
  if (samples <= fileSize) return {};
  return std::string("the ") + type + " box declares " + std::to_string(samples) + " samples in a file of " +
         std::to_string(fileSize) + " bytes";
}

std::string TrunProblem(std::span<const uint8_t> body, uint64_t fileSize) {
  if (body.size() < 8) return "the trun box is too short";
  const uint32_t flags = Be32(body, 0) & 0xFFFFFF;
  const uint64_t count = Be32(body, 4);
  if (auto problem = SamplesProblem(count, fileSize, "trun"); !problem.empty()) return problem;
  uint64_t fixed = 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
  uint64_t each = 0;
  for (uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u}) each += flags & bit ? 4 : 0;
  if (fixed > body.size() || count * each > body.size() - fixed)
    return "the trun box declares " + std::to_string(count) + " samples in " + std::to_string(body.size()) +
           " bytes";
  return {};
}

std::string TfraProblem(std::span<const uint8_t> body) {
  if (body.size() < 16) return "the tfra box is too short";
  const uint32_t lengths = Be32(body, 8);
  const uint64_t each =
      (body[0] == 1 ? 16 : 8) + ((lengths >> 4) & 3) + 1 + ((lengths >> 2) & 3) + 1 + (lengths & 3) + 1;
  const uint64_t count = Be32(body, 12);
  if (count * each > body.size() - 16)
    return "the tfra box declares " + std::to_string(count) + " entries in " + std::to_string(body.size()) +
           " bytes";
  return {};
}

std::string LeafProblem(const TBox& b, std::span<const uint8_t> body, uint64_t fileSize) {
  if (TypeIs(b, "stsz")) {
    if (body.size() < 12) return "the stsz box is too short";
    const uint64_t size = Be32(body, 4), count = Be32(body, 8);
    if (auto problem = SamplesProblem(count, fileSize, "stsz"); !problem.empty()) return problem;
    if (count * size > fileSize)
      return "the stsz box declares " + std::to_string(count) + " samples of " + std::to_string(size) +
             " bytes in a file of " + std::to_string(fileSize);
    return size == 0 ? TableProblem(body, 8, 12, 4, "stsz") : std::string();
  }
  if (TypeIs(b, "tfra")) return TfraProblem(body);
  if (TypeIs(b, "stco") || TypeIs(b, "stss")) return TableProblem(body, 4, 8, 4, b.type);
  if (TypeIs(b, "co64") || TypeIs(b, "stts") || TypeIs(b, "ctts")) return TableProblem(body, 4, 8, 8, b.type);
  if (TypeIs(b, "stsc")) return TableProblem(body, 4, 8, 12, "stsc");
  if (TypeIs(b, "elst")) return TableProblem(body, 4, 8, body.empty() || body[0] == 0 ? 12 : 20, "elst");
  if (TypeIs(b, "trun")) return TrunProblem(body, fileSize);
  return {};
}

// Every child of a container box within it, and the tables' counts within
// their boxes. base: the body's offset in the file, for the message.
std::string WalkBoxes(std::span<const uint8_t> d, int64_t base, int depth, uint64_t fileSize) {
  if (depth > 16) return "boxes nested too deep " + At(base);
  for (size_t at = 0; at < d.size();) {
    TBox b;
    if (!BoxIn(d, at, b)) return "a box head is cut short " + At(base + static_cast<int64_t>(at));
    const uint64_t size = b.size == 0 ? d.size() - at : b.size;
    if (size < b.header || size > d.size() - at)
      return std::string("the ") + b.type + " box " + At(base + static_cast<int64_t>(at)) + " declares " +
             std::to_string(size) + " bytes, its parent has " + std::to_string(d.size() - at);
    const auto body = d.subspan(at + b.header, size - b.header);
    const int64_t bodyAt = base + static_cast<int64_t>(at + b.header);
    std::string problem =
        IsContainer(b) ? WalkBoxes(body, bodyAt, depth + 1, fileSize) : LeafProblem(b, body, fileSize);
    if (!problem.empty()) return problem;
    at += size;
  }
  return {};
}

}  // namespace

bool LooksMatroska(std::span<const uint8_t> head) {
  static constexpr uint8_t kEbml[] = {0x1A, 0x45, 0xDF, 0xA3};
  return head.size() >= 4 && std::memcmp(head.data(), kEbml, 4) == 0;
}

bool LooksMp4(std::span<const uint8_t> head) {
  return head.size() >= 8 && std::memcmp(head.data() + 4, "ftyp", 4) == 0;
}

TContainerFacts CheckMatroska(const TReadAt& read, int64_t fileSize) {
  TElement e;
  bool shortRead = false;
  if (!ElementAt(read, 0, e, shortRead) || e.id != kEbmlHeader) return Refused("no EBML header");
  if (e.size < 0 || e.size > 4096 || e.body + e.size > fileSize)
    return Refused("the EBML header does not read");
  std::vector<uint8_t> header(static_cast<size_t>(e.size));
  if (read(e.body, header) != header.size() || !MatroskaDocType(header))
    return Refused("the EBML header names no Matroska document");

  int64_t at = e.body + e.size;
  // Void and other elements may stand before the segment.
  int elements = 0;
  for (;; at = e.body + e.size) {
    if (!ElementAt(read, at, e, shortRead)) return Refused("no Matroska segment");
    if (e.id == kSegment) break;
    if (e.size < 0 || e.body + e.size > fileSize || ++elements > 16) return Refused("no Matroska segment");
  }
  TContainerFacts f;
  const int64_t segmentEnd = e.size < 0 ? fileSize : e.body + e.size;
  f.cut = segmentEnd > fileSize;
  bool tracks = false, clusters = false;
  at = e.body;
  f.wholeEnd = at;
  const int64_t end = std::min(segmentEnd, fileSize);
  for (elements = 0; at < end; at = e.body + e.size) {
    if (++elements > kMaxElements) return Refused("more than " + std::to_string(kMaxElements) + " elements");
    if (!ElementAt(read, at, e, shortRead)) {
      if (shortRead || at + 12 > end) {
        f.cut = true;  // a head cut short at the end of the file
        break;
      }
      return Refused("an element " + At(at) + " does not read");
    }
    const bool header = e.id == kTracks || e.id == kInfo;
    if (header && (e.size < 0 || e.size > kMaxHeaderBytes))
      return Refused("a header element " + At(at) + " declares " + std::to_string(e.size) + " bytes");
    if (e.size < 0) {
      // A cluster the writer had not finished: it runs to the end.
      if (e.id != kCluster) return Refused("an element of unknown size " + At(at));
      clusters = true;
      f.cut = true;
      break;
    }
    if (e.body + e.size > fileSize) {
      if (header)
        return Refused("the " + std::string(e.id == kTracks ? "track list" : "segment info") +
                       " is cut short " + At(at));
      f.cut = true;  // the last element is cut short
      break;
    }
    if (e.body + e.size > segmentEnd) return Refused("an element " + At(at) + " runs past its segment");
    if (e.id == kTracks) tracks = true;
    if (e.id == kCluster) {
      if (!tracks) return Refused("a cluster before the track list");
      clusters = true;
    }
    if (e.id == kCues && clusters) f.closed = true;
    f.wholeEnd = e.body + e.size;
  }
  if (!tracks) return Refused("no track list");
  f.ok = true;
  if (f.cut) f.closed = false;
  return f;
}

TContainerFacts CheckMp4(const TReadAt& read, int64_t fileSize) {
  TContainerFacts f;
  bool moov = false, fragmented = false, mfra = false;
  int elements = 0;
  std::vector<uint8_t> body;
  for (int64_t at = 0; at < fileSize;) {
    if (++elements > kMaxElements) return Refused("more than " + std::to_string(kMaxElements) + " boxes");
    std::array<uint8_t, 16> head{};
    const size_t got = read(at, head);
    TBox b;
    if (!BoxIn(std::span<const uint8_t>(head.data(), got), 0, b)) {
      f.cut = true;
      break;
    }
    uint64_t size = b.size == 0 ? static_cast<uint64_t>(fileSize - at) : b.size;
    if (size < b.header)
      return Refused(std::string("the ") + b.type + " box " + At(at) + " has a size of " +
                     std::to_string(size));
    const bool whole = size <= static_cast<uint64_t>(fileSize - at);
    const bool header = TypeIs(b, "moov") || TypeIs(b, "moof") || TypeIs(b, "mfra");
    if (header) {
      if (size > static_cast<uint64_t>(kMaxHeaderBytes))
        return Refused(std::string("the ") + b.type + " box " + At(at) + " declares " + std::to_string(size) +
                       " bytes");
      if (!whole) {
        if (TypeIs(b, "moov")) return Refused("the MP4 header (moov) is cut short " + At(at));
        f.cut = true;
        break;
      }
      body.resize(size - b.header);
      if (read(at + static_cast<int64_t>(b.header), body) != body.size())
        return Refused(std::string("the ") + b.type + " box " + At(at) + " cannot be read");
      if (auto problem =
              WalkBoxes(body, at + static_cast<int64_t>(b.header), 1, static_cast<uint64_t>(fileSize));
          !problem.empty())
        return Refused(problem);
      if (TypeIs(b, "moov")) {
        moov = true;
        // Fragments follow when the header says so (mvex).
        for (size_t k = 0; k + 8 <= body.size();) {
          TBox child;
          if (!BoxIn(body, k, child) || child.size < 8) break;
          if (TypeIs(child, "mvex")) fragmented = true;
          k += child.size;
        }
      }
      if (TypeIs(b, "moof") && !moov) return Refused("a fragment before the MP4 header (moov)");
      if (TypeIs(b, "mfra")) mfra = true;
    } else if (!whole) {
      f.cut = true;
      break;
    }
    at += static_cast<int64_t>(size);
    f.wholeEnd = at;
  }
  if (!moov) return Refused("no MP4 header (moov)");
  f.ok = true;
  f.closed = !f.cut && (fragmented ? mfra : true);
  return f;
}

}  // namespace npk
