// What an MP4 file's sample tables may declare before a reader indexes them:
// hostile tables against the file's size, a crash's cut, the samples' cap.
#include <gtest/gtest.h>

#include <cstring>

#include "RecordingTestSupport.h"
#include "recording/Mp4Bounds.h"

namespace {

using npk::TMp4Bounds;
using rectest::Cat;
using rectest::Mp4Box;
using rectest::Mp4File;
using rectest::Mp4FullBox;

TMp4Bounds Check(const std::vector<uint8_t>& file, npk::TMp4Limits limits = {}) {
  return npk::CheckMp4Bounds(
      file.size(),
      [&](uint64_t at, std::span<uint8_t> out) {
        if (at >= file.size()) return size_t{0};
        const size_t n = std::min<size_t>(out.size(), file.size() - static_cast<size_t>(at));
        std::memcpy(out.data(), file.data() + at, n);
        return n;
      },
      limits);
}

// A track's sample table of `samples` samples of `size` bytes (0: a table of
// sizes) in one chunk.
std::vector<uint8_t> Stbl(uint32_t samples, uint32_t size, uint32_t perChunk, uint32_t chunks = 1) {
  std::vector<uint8_t> stsz;
  if (size != 0) {
    stsz = Mp4FullBox("stsz", 0, {size, samples});
  } else {
    std::vector<uint8_t> body;
    rectest::PutBe32(body, 0);
    rectest::PutBe32(body, 0);
    rectest::PutBe32(body, samples);
    for (uint32_t k = 0; k < samples && k < 1000; ++k) rectest::PutBe32(body, 100);
    stsz = Mp4Box("stsz", body);
  }
  std::vector<uint8_t> stco;
  rectest::PutBe32(stco, 0);
  rectest::PutBe32(stco, chunks);
  for (uint32_t k = 0; k < chunks; ++k) rectest::PutBe32(stco, 0);
  return Cat({Mp4FullBox("stts", 0, {1, samples, 3600}), Mp4FullBox("stsc", 0, {1, 1, perChunk, 1}), stsz,
              Mp4Box("stco", stco)});
}

// A fragment: a moof whose trun declares `samples` of 4 bytes each (their
// sizes), holding as many entries as `held`.
std::vector<uint8_t> Fragment(uint32_t samples, uint32_t held) {
  std::vector<uint8_t> trun;
  rectest::PutBe32(trun, 0x000200);  // version 0, sample sizes present
  rectest::PutBe32(trun, samples);
  for (uint32_t k = 0; k < held; ++k) rectest::PutBe32(trun, 100);
  const auto traf = Mp4Box("traf", Cat({Mp4FullBox("tfhd", 0x020000, {1}), Mp4Box("trun", trun)}));
  return Mp4Box("moof", Cat({Mp4FullBox("mfhd", 0, {1}), traf}));
}

TEST(Mp4Bounds, DeclaredTablesAgainstTheFile) {
  const std::vector<uint8_t> mdat = Mp4Box("mdat", std::vector<uint8_t>(16));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    TMp4Bounds::TProblem problem;
    std::string box;
    uint64_t samples;  // declared, every track
  } cases[] = {
      {"sound: 50 samples of a table of sizes", Mp4File(Stbl(50, 0, 50), 1, mdat), TMp4Bounds::TProblem::None,
       "", 50},
      {"80 million samples of one byte in two tracks", Mp4File(Stbl(80000000, 1, 80000000), 2, mdat),
       TMp4Bounds::TProblem::TableLargerThanFile, "stsz", 80000000},
      {"a table of sizes longer than its box", Mp4File(Stbl(80000000, 0, 1), 1, mdat),
       TMp4Bounds::TProblem::TableLargerThanFile, "stsz", 80000000},
      {"chunks of more samples than the file has bytes", Mp4File(Stbl(10, 0, 4000000, 3), 1, mdat),
       TMp4Bounds::TProblem::TableLargerThanFile, "stsc", 10},
      {"a fragment of 80 million samples", Mp4File({}, 1, Cat({Fragment(80000000, 0), mdat})),
       TMp4Bounds::TProblem::TableLargerThanFile, "trun", 80000000},
      {"a sound fragment", Mp4File({}, 1, Cat({Fragment(25, 25), mdat})), TMp4Bounds::TProblem::None, "", 25},
  };
  for (const auto& k : cases) {
    const TMp4Bounds b = Check(k.file);
    EXPECT_EQ(b.problem, k.problem) << k.name;
    EXPECT_EQ(b.box, k.box) << k.name;
    EXPECT_EQ(b.samples, k.samples) << k.name;
    EXPECT_EQ(b.readableEnd, k.file.size()) << k.name;
  }
}

TEST(Mp4Bounds, ACutFragmentEndsTheReadableFileAndTheSamplesHaveACap) {
  // The last fragment's table is cut by the end of the file (a crash while
  // it was written): it says more than is there, but is no lie.
  const std::vector<uint8_t> whole = Mp4File({}, 1, Cat({Fragment(25, 25), Mp4Box("mdat", {1, 2, 3})}));
  const std::vector<uint8_t> last = Fragment(1000, 1000);
  std::vector<uint8_t> cut = Cat({whole, last});
  cut.resize(whole.size() + last.size() / 2);
  const TMp4Bounds b = Check(cut);
  EXPECT_EQ(b.problem, TMp4Bounds::TProblem::None);
  EXPECT_EQ(b.readableEnd, whole.size());
  // Every cut of a sound file is a cut, never a lie.
  const std::vector<uint8_t> sound = Mp4File(Stbl(50, 0, 50), 1, Cat({Fragment(25, 25), Fragment(25, 25)}));
  for (size_t n = 0; n <= sound.size(); ++n) {
    const std::vector<uint8_t> prefix(sound.begin(), sound.begin() + static_cast<long>(n));
    EXPECT_EQ(Check(prefix).problem, TMp4Bounds::TProblem::None) << n;
  }
  // Within the file, but more than a reader indexes.
  npk::TMp4Limits limits;
  limits.maxSamples = 80;
  const TMp4Bounds many = Check(Mp4File(Stbl(50, 0, 50), 2), limits);
  EXPECT_EQ(many.problem, TMp4Bounds::TProblem::TooManySamples);
  EXPECT_EQ(many.samples, 100u);
}

}  // namespace
