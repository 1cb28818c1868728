// The readers with bounds: a part cut short reads up to its last whole
// piece and says it was cut; a file that is not a recording, or one that
// declares what it does not hold, is refused with the reason; damaged files
// of every kind (bytes changed, cut anywhere) are read and decoded without a
// fault (the sanitizer build runs this).
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <QTemporaryDir>
#include <filesystem>
#include <random>

#include "../recording/RecordingTestSupport.h"
#include "ReviewTestSupport.h"
#include "review/ContainerCheck.h"
#include "review/PictureDecoder.h"
#include "review/RecordingPart.h"

namespace npk {
namespace {

using reviewtest::kT0;

std::string Path(const QTemporaryDir& dir, const std::string& name) {
  return dir.filePath(QString::fromStdString(name)).toStdString();
}

// Every packet of the part, decoded; the count of pictures that came out.
int DecodeAll(const TPartFacts& part, std::string& error) {
  std::unique_ptr<TPacketReader> reader = OpenPartReader(part, {}, error);
  if (!reader) return -1;
  TPictureDecoder decoder;
  if (!decoder.Open(*reader, TDecodeUse::Play, 16777216, 1, error)) return -1;
  int pictures = 0;
  TPacket p;
  bool ended = false;
  while (!ended) {
    const TReadResult r = reader->Next(p, error);
    if (r == TReadResult::Error) return -1;
    if (r == TReadResult::End) {
      // A decoder may hold pictures back until it is told that no more packets come. The loop
      // therefore ends only after the Receive pass below has run once more and collected them.
      decoder.Drain();
      ended = true;
    } else if (p.video && !decoder.Send(p, error)) {
      return -1;
    }
    // One packet can yield no picture or several, so Receive is called until it has none left. A
    // picture that does not convert is not counted, and the total then falls short of the frames
    // the scan reported.
    while (auto picture = decoder.Receive(error)) {
      if (!decoder.Convert(*picture, QSize(32, 24), error).isNull()) ++pictures;
    }
  }
  return pictures;
}

TEST(Readers, APartCutShortReadsToItsLastWholePieceAndSaysSo) {
  QTemporaryDir dir;
  const std::string clip = reviewtest::Clip({});
  for (const char* name : {"cut.mkv", "cut.mp4"}) {
    const std::string path = reviewtest::RecordOne(clip, dir.path().toStdString(), name, kT0);
    // Hashed before the file is shortened in place; afterwards the full list could no longer be
    // read from it.
    const std::vector<std::string> whole = reviewtest::PacketHashes(path);
    ASSERT_EQ(whole.size(), 100u);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) * 6 / 10);
    std::string error;
    const auto facts = ScanPart(path, {}, error);
    ASSERT_TRUE(facts) << error;
    EXPECT_TRUE(facts->cut) << name;
    EXPECT_GT(facts->frames, 30) << name;
    EXPECT_LT(facts->frames, 100) << name;
    // The clip has 10 pictures a second, so each kept one adds 100000 us: 55 frames would end 5.5
    // s after kT0. A cut part's end has to follow from what is left of it, not from the length
    // first recorded.
    EXPECT_EQ(facts->endUs, kT0 + facts->frames * 100000) << name;
    // What it keeps is the recording's own first pictures, each whole: every
    // one decodes.
    const std::vector<std::string> kept = reviewtest::PacketHashes(path);
    // The hashes may list more packets than the scan counts as whole, so only the first
    // facts->frames are compared. This check also keeps the range given to std::equal inside kept.
    ASSERT_GE(kept.size(), static_cast<size_t>(facts->frames));
    EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + facts->frames, whole.begin())) << name;
    EXPECT_EQ(DecodeAll(*facts, error), facts->frames) << name << ": " << error;
  }
  reviewtest::TJpegSpec spec;
  spec.path = Path(dir, "cut.avi");
  spec.startUtcMs = kT0 / 1000;
  reviewtest::MakeJpegRecording(spec);
  // Taking bytes off the end damages the last picture and whatever the container wrote after it.
  // The scan and the decoder must agree on the 19 pictures before that.
  std::filesystem::resize_file(spec.path, std::filesystem::file_size(spec.path) - 700);
  std::string error;
  const auto facts = ScanPart(spec.path, {}, error);
  ASSERT_TRUE(facts) << error;
  EXPECT_TRUE(facts->cut);
  EXPECT_EQ(facts->frames, 19);
  EXPECT_EQ(DecodeAll(*facts, error), 19) << error;
}

TEST(Readers, WhatIsNoRecordingIsRefusedWithTheReason) {
  QTemporaryDir dir;
  const std::string clip = reviewtest::Clip({});
  const std::string mkv = reviewtest::RecordOne(clip, dir.path().toStdString(), "good.mkv", kT0);
  const std::string mp4 = reviewtest::RecordOne(clip, dir.path().toStdString(), "good.mp4", kT0);
  const std::vector<uint8_t> mkvBytes = rectest::ReadBytes(mkv), mp4Bytes = rectest::ReadBytes(mp4);
  // Where an MP4 box of this type starts.
  const auto boxAt = [&](const char* type) {
    // An MP4 box begins with a four-byte size followed by its four-letter type, so the box starts
    // 4 bytes before the first match. The type has to occur in the file for the result to mean
    // anything.
    const auto it = std::search(mp4Bytes.begin(), mp4Bytes.end(), type, type + 4);
    return static_cast<size_t>(it - mp4Bytes.begin()) - 4;
  };
  // Takes the bytes by value, so each case damages its own copy. It overwrites without inserting,
  // which leaves every later offset where it was.
  const auto patched = [](std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<long>(at));
    return bytes;
  };
  const size_t stsz = boxAt("stsz"), moov = boxAt("moov"), trun = boxAt("trun");
  const char* docType = "matroska";
  // The patch below replaces only the first four letters, giving "xxxxoska"; the length stays the
  // same, so the element's declared size still holds.
  const size_t docTypeAt = static_cast<size_t>(
      std::search(mkvBytes.begin(), mkvBytes.end(), docType, docType + 8) - mkvBytes.begin());
  struct TCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  const std::string text = "a text file, not a recording\n";
  // Offsets count from the box's start. The size is at 0, which huge-moov overwrites. In stsz, 4
  // bytes each of size, type, version with flags, and common sample size put the sample count at
  // 16. In trun, version with flags is at 8 and the count at 12, so the patch at 8 sets both:
  // flags 1 announces a data offset and no per-sample fields, and 0x7FFFFFFF is 2147483647
  // samples.
  const std::vector<TCase> cases = {
      {"empty.mkv", {}, "the file is empty"},
      {"notes.mkv", {text.begin(), text.end()}, "is not a recording (neither"},
      {"header-only.mkv", {mkvBytes.begin(), mkvBytes.begin() + 40}, "not a recording that can be played"},
      {"webm-like.mkv", patched(mkvBytes, docTypeAt, {'x', 'x', 'x', 'x'}), "names no Matroska document"},
      {"no-moov.mp4", {mp4Bytes.begin(), mp4Bytes.begin() + static_cast<long>(moov)}, "no MP4 header (moov)"},
      {"huge-moov.mp4", patched(mp4Bytes, moov, {0x7F, 0xFF, 0xFF, 0xFF}), "declares"},
      {"huge-stsz.mp4", patched(mp4Bytes, stsz + 16, {0x7F, 0xFF, 0xFF, 0xFF}), "the stsz box declares"},
      // Samples without a field of their own, more than the file has bytes.
      {"huge-trun.mp4", patched(mp4Bytes, trun + 8, {0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF}),
       "the trun box declares 2147483647 samples in a file of"},
      {"cut-moov.mp4",
       {mp4Bytes.begin(), mp4Bytes.begin() + static_cast<long>(moov) + 100},
       "moov) is cut short"},
  };
  for (const TCase& c : cases) {
    const std::string path = Path(dir, c.name);
    rectest::WriteBytes(path, c.bytes);
    std::string error;
    EXPECT_FALSE(ScanPart(path, {}, error)) << c.name;
    // Every refusal must name the file as well as the reason.
    EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
  // A picture larger than the viewer's limit is refused before any decoder sees it.
  TReaderLimits small;
  // One pixel below the clip's 160 x 120 = 19200, so this tests the very edge of the limit.
  small.maxPixels = 160 * 120 - 1;
  std::string error;
  EXPECT_FALSE(ScanPart(mkv, small, error));
  EXPECT_NE(error.find("outside the limit of 19199 pixels"), std::string::npos) << error;
  reviewtest::TJpegSpec spec;
  spec.path = Path(dir, "large.mjp");
  reviewtest::MakeJpegRecording(spec);
  // The same edge for JPEG: 64 x 48 is 3072 pixels and the limit 3071. The wording differs because
  // the scan then finds no picture it may use.
  small.maxPixels = 64 * 48 - 1;
  EXPECT_FALSE(ScanPart(spec.path, small, error));
  EXPECT_NE(error.find("no complete picture within the limit"), std::string::npos) << error;
  // A directory is refused too, not only files with wrong contents.
  EXPECT_FALSE(ScanPart(dir.path().toStdString(), {}, error));
}

// Damage anywhere, of every kind: a sample of bytes changed and files cut at
// random places. Nothing may fault; what is read is read within bounds.
TEST(Readers, DamagedFilesOfEveryKindAreReadWithoutAFault) {
  // The library would tell of every damaged macroblock.
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  QTemporaryDir dir;
  const std::string clip = reviewtest::Clip({});
  std::vector<std::string> sources = {reviewtest::RecordOne(clip, dir.path().toStdString(), "s.mkv", kT0),
                                      reviewtest::RecordOne(clip, dir.path().toStdString(), "s.mp4", kT0)};
  for (const char* name : {"s.avi", "s.mjp", "s.jpg"}) {
    reviewtest::TJpegSpec spec;
    spec.path = Path(dir, name);
    spec.count = 8;
    reviewtest::MakeJpegRecording(spec);
    sources.push_back(spec.path);
  }
  // A fixed seed repeats the same damage on each run, so a failure can be reproduced. Changing the
  // seed, the order of the sources or the number of rounds changes the damage that follows.
  std::mt19937 random(29);
  const std::string victim = Path(dir, "victim");
  // Counts the files the scan accepts, out of 5 sources x 40 rounds = 200. Without it the test
  // would pass even if every file were refused before decoding.
  int read = 0;
  for (const std::string& source : sources) {
    const std::vector<uint8_t> bytes = rectest::ReadBytes(source);
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> damaged = bytes;
      // Of 40 rounds, 10 cut the file, at any length from nothing to all of it, 20 change bytes in
      // the first 4096 and 10 change them anywhere.
      if (round % 4 == 3) {
        damaged.resize(std::uniform_int_distribution<size_t>(0, bytes.size())(random));
      } else {
        // Gives 1 to 7 changes: round 6 makes 7, while the rounds that would make 8 (7, 15, ...)
        // are cuts.
        const int changes = 1 + round % 8;
        for (int k = 0; k < changes; ++k) {
          // Mostly in the headers, where the declared sizes are.
          const size_t range = round % 2 ? bytes.size() : std::min<size_t>(bytes.size(), 4096);
          damaged[std::uniform_int_distribution<size_t>(0, range - 1)(random)] =
              static_cast<uint8_t>(random());
        }
      }
      rectest::WriteBytes(victim + std::filesystem::path(source).extension().string(), damaged);
      std::string error;
      const auto facts = ScanPart(victim + std::filesystem::path(source).extension().string(), {}, error);
      if (!facts) {
        // Refusing a damaged file is a good outcome, but never without a reason.
        EXPECT_FALSE(error.empty());
        continue;
      }
      ++read;
      // The sources hold 100 pictures at most, so a far larger count would come from a damaged
      // field and not from the data.
      EXPECT_LE(facts->frames, 200);
      // The result is ignored on purpose: a decoding error is allowed here, a crash or a sanitizer
      // report is not.
      DecodeAll(*facts, error);
    }
  }
  EXPECT_GT(read, 20);  // the sample reaches past the checks
  // The log level belongs to the whole process, so the tests that run after this one need it back.
  av_log_set_level(level);
}

TEST(ContainerCheck, TellsAClosedFileFromOneCutShort) {
  QTemporaryDir dir;
  const std::string clip = reviewtest::Clip({});
  for (const char* name : {"c.mkv", "c.mp4"}) {
    const std::string path = reviewtest::RecordOne(clip, dir.path().toStdString(), name, kT0);
    std::vector<uint8_t> bytes = rectest::ReadBytes(path);
    const bool mp4 = std::string(name).ends_with("mp4");
    const auto check = [&](const std::vector<uint8_t>& b) {
      const TReadAt read = [&b](int64_t at, std::span<uint8_t> out) {
        // Reading outside the bytes gives 0 and reading across the end gives what is there: 16
        // bytes asked for at 90 of 100 return 10. The size_t{0} makes both returns the same type,
        // which the lambda's deduced return type requires.
        if (at < 0 || static_cast<size_t>(at) >= b.size()) return size_t{0};
        const size_t n = std::min(out.size(), b.size() - static_cast<size_t>(at));
        std::copy_n(b.begin() + at, n, out.begin());
        return n;
      };
      return mp4 ? CheckMp4(read, static_cast<int64_t>(b.size()))
                 : CheckMatroska(read, static_cast<int64_t>(b.size()));
    };
    const TContainerFacts whole = check(bytes);
    EXPECT_TRUE(whole.ok) << name << ": " << whole.problem;
    EXPECT_TRUE(whole.closed) << name;
    EXPECT_FALSE(whole.cut) << name;
    bytes.resize(bytes.size() * 7 / 10);
    const TContainerFacts cut = check(bytes);
    // Being cut is not a problem in itself: the file stays ok, and only closed and cut tell it
    // from a finished one.
    EXPECT_TRUE(cut.ok) << name << ": " << cut.problem;
    EXPECT_FALSE(cut.closed) << name;
    EXPECT_TRUE(cut.cut) << name;
    // The last whole piece must end within the bytes left, yet not far back: with 700 of 1000
    // bytes kept, wholeEnd has to lie from 351 to 700.
    EXPECT_LE(cut.wholeEnd, static_cast<int64_t>(bytes.size()));
    EXPECT_GT(cut.wholeEnd, static_cast<int64_t>(bytes.size()) / 2);
  }
}

}  // namespace
}  // namespace npk
