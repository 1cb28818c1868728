#include "recording/Mp4Bounds.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace npk {

namespace {

constexpr int kMaxDepth = 12;
constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max();

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint64_t Be64(const uint8_t* p) {
  return uint64_t{Be32(p)} << 32 | Be32(p + 4);
}

uint64_t Times(uint64_t a, uint64_t b) {
  return b != 0 && a > kHuge / b ? kHuge : a * b;
}

uint64_t Plus(uint64_t a, uint64_t b) {
  return a > kHuge - b ? kHuge : a + b;
}

bool IsContainer(std::string_view type) {
  static constexpr std::string_view kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "edts",
                                                     "dinf", "mvex", "moof", "traf", "mfra"};
  return std::find(std::begin(kContainers), std::end(kContainers), type) != std::end(kContainers);
}

// One box's place: its payload from `body` to `end` as declared; `avail`
// bytes of it are in the file.
struct TBox {
  std::string type;
  uint64_t start = 0, body = 0, end = 0, avail = 0;
};

// The sample-to-chunk table of a track, judged once the track's chunk count is known.
struct TSampleTable {
  uint64_t stszCount = 0;
  uint64_t chunkCount = 0;
  uint64_t stscAt = 0, stscEntries = 0;
  bool haveStsc = false;
};

class TWalker {
 public:
  TWalker(uint64_t fileSize, const TReadAt& read, const TMp4Limits& limits)
      : fileSize_(fileSize), read_(read), limits_(limits) {
    result_.readableEnd = fileSize;
  }

  TMp4Bounds Run() {
    Walk(0, fileSize_, 0, nullptr, 0);
    if (result_.problem == TMp4Bounds::TProblem::None && result_.samples > limits_.maxSamples)
      result_.problem = TMp4Bounds::TProblem::TooManySamples;
    return result_;
  }

 private:
  bool Read(uint64_t at, uint8_t* out, size_t n) {
    return at <= fileSize_ && n <= fileSize_ - at && read_(at, std::span<uint8_t>(out, n)) == n;
  }

  bool Fail(const std::string& box) {
    result_.problem = TMp4Bounds::TProblem::TableLargerThanFile;
    result_.box = box;
    return false;
  }

  // A table of `entries` of `entrySize` bytes after `fixed` bytes of the
  // payload: more than the box declares is a lie; more than the file holds
  // of a box the end of the file cuts is a crash's cut, read no further.
  bool Table(const TBox& b, uint64_t fixed, uint64_t entries, uint64_t entrySize, uint64_t top) {
    const uint64_t need = Plus(fixed, Times(entries, entrySize));
    if (need > b.end - b.body) return Fail(b.type);
    if (need > b.avail) return Cut(top);
    return true;
  }

  bool Cut(uint64_t top) {
    result_.readableEnd = std::min(result_.readableEnd, top);
    return false;
  }

  // Samples of at least a byte each: no more than the file has bytes.
  bool Samples(const TBox& b, uint64_t count) {
    if (count > fileSize_) return Fail(b.type);
    return true;
  }

  // Walks the boxes in [start, end), the parent's payload as it declares it
  // (the file's size for the top level); false stops the whole walk.
  bool Walk(uint64_t start, uint64_t end, int depth, TSampleTable* table, uint64_t top) {
    uint64_t at = start;
    while (at < end && end - at >= 8) {
      if (++boxes_ > limits_.maxBoxes) return true;
      const uint64_t inFile = at < fileSize_ ? fileSize_ - at : 0;
      // A header the end of the file cuts: a crash's cut of the box around it.
      if (inFile < 8) return depth == 0 || Cut(top);
      uint8_t head[16];
      if (!Read(at, head, 8)) return false;
      TBox b;
      b.start = at;
      b.type.assign(reinterpret_cast<const char*>(head + 4), 4);
      uint64_t size = Be32(head);
      b.body = at + 8;
      if (size == 1) {
        if (inFile < 16) return depth == 0 || Cut(top);
        if (!Read(at + 8, head + 8, 8)) return false;
        size = Be64(head + 8);
        b.body = at + 16;
      } else if (size == 0) {
        size = end - at;  // to the end of its parent, or of the file
      }
      if (size < b.body - at) return true;  // not a box: nothing more to judge here
      b.end = size > kHuge - at ? kHuge : at + size;
      // A box past its parent is read as far as the parent goes.
      if (depth > 0) b.end = std::min(b.end, end);
      const uint64_t inFileEnd = std::min(b.end, fileSize_);
      b.avail = inFileEnd > b.body ? inFileEnd - b.body : 0;
      const uint64_t boxTop = depth == 0 ? b.start : top;
      if (IsContainer(b.type)) {
        if (depth >= kMaxDepth) return true;
        TSampleTable own;
        if (!Walk(b.body, b.end, depth + 1, b.type == "stbl" ? &own : table, boxTop)) return false;
        if (b.type == "stbl" && !Track(own)) return false;
        // The end of the file cut it: a reader reads no more of it.
        if (depth == 0 && b.end > fileSize_) return Cut(boxTop);
      } else if (!Leaf(b, table, boxTop)) {
        return false;
      }
      at = b.end;
    }
    return true;
  }

  // The fields that count of one box; false stops the walk.
  bool Leaf(const TBox& b, TSampleTable* table, uint64_t top) {
    static constexpr std::string_view kTables[] = {"stsz", "stz2", "stts", "stsc", "stco", "co64",
                                                   "stss", "stps", "ctts", "elst", "sbgp", "dref",
                                                   "trun", "tfra", "saiz", "saio"};
    if (std::find(std::begin(kTables), std::end(kTables), b.type) == std::end(kTables)) return true;
    std::array<uint8_t, 32> f{};
    const size_t got = static_cast<size_t>(std::min<uint64_t>(b.avail, f.size()));
    if (!Read(b.body, f.data(), got)) return false;
    const auto need = [&](size_t n) { return got >= n; };
    const uint8_t version = f[0];
    const uint32_t flags = Be32(f.data()) & 0xFFFFFF;
    const std::string_view t = b.type;
    if (t == "stsz") {
      if (!need(12)) return Table(b, 12, 0, 0, top);
      const uint32_t constant = Be32(&f[4]);
      const uint64_t count = Be32(&f[8]);
      if (table) table->stszCount = count;
      result_.samples = Plus(result_.samples, count);
      return constant != 0 ? Samples(b, count) : Table(b, 12, count, 4, top);
    }
    if (t == "stz2") {
      if (!need(12)) return Table(b, 12, 0, 0, top);
      const uint64_t count = Be32(&f[8]);
      const uint64_t bits = f[7];
      if (table) table->stszCount = count;
      result_.samples = Plus(result_.samples, count);
      // 4, 8 or 16 bits a sample: the table's bytes, rounded up.
      return Table(b, 12, Plus(Times(count, std::max<uint64_t>(bits, 4)), 7) / 8, 1, top);
    }
    if (t == "trun") {
      if (!need(8)) return Table(b, 8, 0, 0, top);
      const uint64_t count = Be32(&f[4]);
      const uint64_t fixed = 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
      const uint64_t perSample = 4 * uint64_t(std::popcount(flags & 0xF00));
      result_.samples = Plus(result_.samples, count);
      return Samples(b, count) && Table(b, fixed, count, perSample, top);
    }
    if (t == "tfra") {
      if (!need(16)) return Table(b, 16, 0, 0, top);
      const uint32_t sizes = Be32(&f[8]);
      const uint64_t entry =
          (version == 1 ? 16 : 8) + ((sizes >> 4) & 3) + 1 + ((sizes >> 2) & 3) + 1 + (sizes & 3) + 1;
      return Table(b, 16, Be32(&f[12]), entry, top);
    }
    if (t == "saiz") {
      const uint64_t fixed = 4 + (flags & 1 ? 8 : 0) + 5;
      if (!need(static_cast<size_t>(fixed))) return Table(b, fixed, 0, 0, top);
      const uint8_t defaultSize = f[fixed - 5];
      const uint64_t count = Be32(&f[fixed - 4]);
      return Samples(b, count) && Table(b, fixed, count, defaultSize == 0 ? 1 : 0, top);
    }
    if (t == "saio") {
      const uint64_t fixed = 4 + (flags & 1 ? 8 : 0) + 4;
      if (!need(static_cast<size_t>(fixed))) return Table(b, fixed, 0, 0, top);
      return Table(b, fixed, Be32(&f[fixed - 4]), version == 1 ? 8 : 4, top);
    }
    if (t == "sbgp") {
      const uint64_t fixed = version == 1 ? 16 : 12;
      if (!need(static_cast<size_t>(fixed))) return Table(b, fixed, 0, 0, top);
      return Table(b, fixed, Be32(&f[fixed - 4]), 8, top);
    }
    // The rest: version and flags, an entry count, the entries.
    if (!need(8)) return Table(b, 8, 0, 0, top);
    const uint64_t entries = Be32(&f[4]);
    uint64_t entry = 0;
    if (t == "stts" || t == "ctts" || t == "co64") entry = 8;
    if (t == "stsc") entry = 12;
    if (t == "stco" || t == "stss" || t == "stps") entry = 4;
    if (t == "elst") entry = version == 1 ? 20 : 12;
    if (t == "dref") entry = 8;  // each a box of at least its header
    if (table && (t == "stco" || t == "co64")) table->chunkCount = entries;
    if (table && t == "stsc") {
      table->haveStsc = true;
      table->stscAt = b.body + 8;
      table->stscEntries = entries;
    }
    return Table(b, 8, entries, entry, top);
  }

  // A track's samples by its chunks (the sample-to-chunk table over the
  // chunk count): a reader indexes those too.
  bool Track(const TSampleTable& t) {
    if (!t.haveStsc || t.stscEntries == 0) return true;
    uint64_t bySamples = 0;
    std::vector<uint8_t> block;
    uint64_t previousFirst = 0, previousPerChunk = 0;
    bool havePrevious = false;
    constexpr uint64_t kEntriesPerRead = 4096;
    for (uint64_t k = 0; k < t.stscEntries; k += kEntriesPerRead) {
      const uint64_t n = std::min(kEntriesPerRead, t.stscEntries - k);
      block.resize(static_cast<size_t>(n * 12));
      if (!Read(t.stscAt + k * 12, block.data(), block.size())) return true;  // cut: judged above
      for (uint64_t e = 0; e < n; ++e) {
        const uint64_t first = Be32(&block[static_cast<size_t>(e * 12)]);
        const uint64_t perChunk = Be32(&block[static_cast<size_t>(e * 12 + 4)]);
        if (havePrevious && first > previousFirst)
          bySamples = Plus(bySamples, Times(first - previousFirst, previousPerChunk));
        previousFirst = first;
        previousPerChunk = perChunk;
        havePrevious = true;
      }
    }
    if (havePrevious && t.chunkCount + 1 > previousFirst)
      bySamples = Plus(bySamples, Times(t.chunkCount + 1 - previousFirst, previousPerChunk));
    if (bySamples > fileSize_) return Fail("stsc");
    // Counted once per track: the larger of what its two tables say.
    if (bySamples > t.stszCount) result_.samples = Plus(result_.samples, bySamples - t.stszCount);
    return true;
  }

  const uint64_t fileSize_;
  const TReadAt& read_;
  const TMp4Limits limits_;
  TMp4Bounds result_;
  uint64_t boxes_ = 0;
};

}  // namespace

TMp4Bounds CheckMp4Bounds(uint64_t fileSize, const TReadAt& read, const TMp4Limits& limits) {
  return TWalker(fileSize, read, limits).Run();
}

}  // namespace npk
