// Recordings know when they are, and the index of a directory says it: the
// recorder's parts carry their wall-clock start and camera (read back by
// ffprobe as well as by us), JPEG recordings their first caption's time; the
// index lists each camera's parts across a reconnection and segmentminutes,
// with the gap between, is rebuilt when missing or unreadable and reads
// again exactly the files that changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "../recording/RecordingTestSupport.h"
#include "MediaProbe.h"
#include "ReviewTestSupport.h"
#include "review/IndexFile.h"
#include "review/RecordingIndex.h"

namespace npk {
namespace {

using reviewtest::kT0;

std::string Path(const QTemporaryDir& dir, const std::string& name) {
  return dir.filePath(QString::fromStdString(name)).toStdString();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(IndexFile, WritesAndReadsEveryFieldAndDropsLinesThatDoNotRead) {
  TIndexEntry part;
  part.name = "gate\t2.mkv";
  part.size = 12345;
  part.mtimeNs = 1700000000123456789;
  part.recording = true;
  part.part.kind = TPartKind::Mp4;
  part.part.camera = "Gate\\North\nside";
  part.part.startUs = kT0;
  part.part.endUs = kT0 + 60 * kUsPerSecond;
  part.part.cut = true;
  part.part.timeFromFile = false;
  part.part.codec = "h264";
  part.part.width = 1920;
  part.part.height = 1080;
  part.part.frames = 1500;
  part.part.gaps = {{kT0 + 5 * kUsPerSecond, 3 * kUsPerSecond}, {kT0 + 20 * kUsPerSecond, 2500000}};
  TIndexEntry other;
  other.name = "notes.txt";
  other.size = 3;
  other.mtimeNs = 5;
  other.reason = "not a recording";
  const std::string text = WriteIndexText({part, other});

  int dropped = -1;
  const std::vector<TIndexEntry> back = ReadIndexText(text, &dropped);
  EXPECT_EQ(dropped, 0);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, part.name);
  EXPECT_EQ(back[0].part.camera, part.part.camera);
  EXPECT_EQ(back[0].part.kind, TPartKind::Mp4);
  EXPECT_EQ(back[0].part.startUs, part.part.startUs);
  EXPECT_EQ(back[0].part.endUs, part.part.endUs);
  EXPECT_TRUE(back[0].part.cut);
  EXPECT_FALSE(back[0].part.timeFromFile);
  ASSERT_EQ(back[0].part.gaps.size(), 2u);
  EXPECT_EQ(back[0].part.gaps[1].lengthUs, 2500000);
  EXPECT_EQ(back[0].part.mtimeNs, part.mtimeNs);
  EXPECT_FALSE(back[1].recording);
  EXPECT_EQ(back[1].reason, "not a recording");
  EXPECT_EQ(WriteIndexText(back), text);

  // Each line below is one way an index can be wrong; only the good line stays.
  const std::string good =
      text.substr(text.find('\n') + 1, text.find('\n', text.find('\n') + 1) - text.find('\n'));
  const char* bad[] = {
      "part\ta.mkv\t1\t2\tmkv\tGate\t10\t5\t0\t1\th264\t16\t16\t3\t-",        // ends before it starts
      "part\ta.mkv\t-1\t2\tmkv\tGate\t1\t5\t0\t1\th264\t16\t16\t3\t-",        // negative size
      "part\ta.mkv\t1\t2\twmv\tGate\t1\t5\t0\t1\th264\t16\t16\t3\t-",         // unknown kind
      "part\ta.mkv\t1\t2\treplay\tGate\t1\t5\t0\t1\th264\t16\t16\t3\t-",      // memory is no file
      "part\ta/b.mkv\t1\t2\tmkv\tGate\t1\t5\t0\t1\th264\t16\t16\t3\t-",       // a path, not a name
      "part\ta.mkv\t1\t2\tmkv\tGa\\qte\t1\t5\t0\t1\th264\t16\t16\t3\t-",      // a bad escape
      "part\ta.mkv\t1\t2\tmkv\tGate\t1\t5\t2\t1\th264\t16\t16\t3\t-",         // a flag that is not 0 or 1
      "part\ta.mkv\t1\t2\tmkv\tGate\t1\t5\t0\t1\th264\t0\t16\t3\t-",          // no picture size
      "part\ta.mkv\t1\t2\tmkv\tGate\t1\t5\t0\t1\th264\t16\t16\t3\t9+1",       // a gap outside the part
      "part\ta.mkv\t1\t2\tmkv\tGate\t1\t5\t0\t1\th264\t16\t16\t3\t2+x",       // a gap that does not read
      "part\ta.mkv\t1\t2\tmkv\tGate\t1\t5\t0\t1\th264\t16\t16\t3",            // a field missing
      "part\ta.mkv\t1\t2\tmkv\tGate\t1\t5\t0\t1\th264\t16\t16\t3\t-\textra",  // one too many
      "other\tb\t1\t2",                                                       // no reason
      "whatever",
  };
  std::string damaged = "npkalto-index 1\n";
  for (const char* line : bad) damaged += std::string(line) + "\n";
  damaged += good;
  const std::vector<TIndexEntry> kept = ReadIndexText(damaged, &dropped);
  EXPECT_EQ(dropped, static_cast<int>(std::size(bad)));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, part.name);
  // Another version, or no index at all, is none.
  EXPECT_TRUE(ReadIndexText("npkalto-index 2\n" + good).empty());
  EXPECT_TRUE(ReadIndexText("").empty());
}

TEST(RecordingsKnowWhenTheyAre, TheRecordersPartsCarryTheirStartAndCamera) {
  QTemporaryDir dir;
  const std::string clip = reviewtest::Clip({});
  const TWallUs start = kT0 + 123456;  // sub-second, which MP4's creation time cannot hold
  for (const char* name : {"gate.mkv", "gate.mp4"}) {
    const std::vector<std::string> parts = {
        reviewtest::RecordOne(clip, dir.path().toStdString(), name, start)};
    // An outside reader sees the container's own fields.
    const npktest::TProgramResult probe =
        npktest::RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags=creation_time,title",
                             "-of", "default=nw=1", parts[0]});
    EXPECT_NE(probe.out.find("TAG:title=Gate"), std::string::npos) << probe.out;
    const bool mp4 = std::string(name).ends_with(".mp4");
    EXPECT_NE(probe.out.find(mp4 ? "creation_time=2026-03-14T03:12:00.000000Z"
                                 : "creation_time=2026-03-14T03:12:00.123456Z"),
              std::string::npos)
        << probe.out;
    std::string error;
    const auto facts = ScanPart(parts[0], {}, error);
    ASSERT_TRUE(facts) << error;
    EXPECT_EQ(facts->startUs, start) << name;
    EXPECT_EQ(facts->endUs, start + 10 * kUsPerSecond) << name;  // 100 pictures at 10 a second
    EXPECT_EQ(facts->camera, "Gate");
    EXPECT_EQ(facts->frames, 100);
    EXPECT_TRUE(facts->timeFromFile);
    EXPECT_FALSE(facts->cut);
    EXPECT_TRUE(facts->gaps.empty());
  }
}

TEST(RecordingsKnowWhenTheyAre, JpegRecordingsTakeTheFirstCaptionsTime) {
  QTemporaryDir dir;
  const int64_t utcMs = kT0 / 1000 + 250;
  for (const char* name : {"yard.avi", "yard.mjp", "yard.jpg"}) {
    reviewtest::TJpegSpec spec;
    spec.path = Path(dir, name);
    spec.startUtcMs = utcMs;
    spec.count = 30;
    spec.stepMs = 200;
    spec.jumps = {{20, 5000}};  // five seconds without a picture before frame 20
    reviewtest::MakeJpegRecording(spec);
    std::string error;
    const auto facts = ScanPart(spec.path, {}, error);
    ASSERT_TRUE(facts) << name << ": " << error;
    EXPECT_EQ(facts->startUs, utcMs * 1000) << name;
    EXPECT_EQ(facts->camera, "Yard") << name;
    EXPECT_EQ(facts->frames, 30) << name;
    EXPECT_EQ(facts->codec, "mjpeg");
    EXPECT_EQ(facts->width, 64);
    EXPECT_EQ(facts->endUs, (utcMs + 29 * 200 + 5000 + 200) * 1000) << name;
    ASSERT_EQ(facts->gaps.size(), 1u) << name;
    EXPECT_EQ(facts->gaps[0].at, (utcMs + 19 * 200) * 1000);
    EXPECT_EQ(facts->gaps[0].lengthUs, 5200 * 1000);
  }
}

using reviewtest::TReconnectedRecording;

TEST(RecordingIndex, ListsTheCamerasPartsAcrossAReconnectionAndSegmentMinutes) {
  TReconnectedRecording rec;
  ASSERT_EQ(rec.parts.size(), 4u);
  reviewtest::TJpegSpec yard;
  yard.path = Path(rec.dir, "yard.mjp");
  yard.count = 10;
  yard.startUtcMs = kT0 / 1000;
  yard.stepMs = 1000;
  reviewtest::MakeJpegRecording(yard);
  rectest::WriteBytes(Path(rec.dir, "notes.txt"), {'h', 'i'});

  TRecordingIndex index(rec.dir.path().toStdString());
  const TIndexRefresh r = index.Refresh();
  EXPECT_EQ(r.files, 6);
  EXPECT_EQ(r.scanned, 6);
  EXPECT_TRUE(r.written) << r.writeError;
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(index.Cameras(), (std::vector<std::string>{"Gate", "Yard"}));

  const std::vector<TPartFacts> parts = index.Parts("Gate");
  ASSERT_EQ(parts.size(), 4u);
  // 0-60 s, 60-70 s; the reconnection 20 s later: 90-150 s, 150-160 s.
  const TWallUs s = kUsPerSecond;
  const TWallUs want[][2] = {{0, 60}, {60, 70}, {90, 150}, {150, 160}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(parts[k].path, rec.parts[k]);
    EXPECT_EQ(parts[k].startUs, kT0 + want[k][0] * s) << k;
    EXPECT_EQ(parts[k].endUs, kT0 + want[k][1] * s) << k;
    EXPECT_FALSE(parts[k].cut);
  }
  const std::vector<TRecordedSpan> spans = index.Spans("Gate");
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].startUs, kT0);
  EXPECT_EQ(spans[0].endUs, kT0 + 70 * s);
  EXPECT_EQ(spans[1].startUs, kT0 + 90 * s);
  EXPECT_EQ(spans[1].endUs, kT0 + 160 * s);
  ASSERT_TRUE(index.PartAt("Gate", kT0 + 95 * s));
  EXPECT_EQ(index.PartAt("Gate", kT0 + 95 * s)->path, rec.parts[2]);
  EXPECT_FALSE(index.PartAt("Gate", kT0 + 80 * s));

  // The tool says the same.
  const npktest::TProgramResult tool =
      npktest::RunProgram({NPK_REC_PATH, "index", rec.dir.path().toStdString()});
  EXPECT_EQ(tool.exitCode, 0) << tool.err;
  EXPECT_NE(tool.out.find("camera Gate: 4 parts"), std::string::npos) << tool.out;
  EXPECT_NE(tool.out.find("(20.000 s)"), std::string::npos) << tool.out;
  EXPECT_NE(tool.out.find("camera Yard: 1 part"), std::string::npos) << tool.out;
}

TEST(RecordingIndex, IsRebuiltAndReadsAgainOnlyWhatChanged) {
  TReconnectedRecording rec;
  ASSERT_EQ(rec.parts.size(), 4u);
  const std::string dir = rec.dir.path().toStdString();
  const std::string indexPath = Path(rec.dir, kIndexFileName);
  TRecordingIndex first(dir);
  ASSERT_EQ(first.Refresh().scanned, 4);
  const std::string built = ReadAll(indexPath);

  // Up to date: nothing is read, nothing written.
  TRecordingIndex again(dir);
  TIndexRefresh r = again.Refresh();
  EXPECT_EQ(r.scanned, 0);
  EXPECT_EQ(r.kept, 4);
  EXPECT_FALSE(r.written);

  // Missing, or not an index at all: rebuilt from the files, the same.
  for (const std::string& replacement : {std::string(), std::string("\x1A\x45garbage\nnpkalto-index 1\n")}) {
    std::filesystem::remove(indexPath);
    if (!replacement.empty()) std::ofstream(indexPath) << replacement;
    TRecordingIndex rebuilt(dir);
    r = rebuilt.Refresh();
    EXPECT_EQ(r.scanned, 4);
    EXPECT_EQ(ReadAll(indexPath), built);
  }

  // A part cut short behind the index's back (a crash while it was written,
  // a copy that stopped): it alone is read again, and the index says so.
  const std::string victim = rec.parts[2];
  const auto size = std::filesystem::file_size(victim);
  std::filesystem::resize_file(victim, size / 2);
  TRecordingIndex changed(dir);
  r = changed.Refresh();
  EXPECT_EQ(r.scanned, 1);
  EXPECT_EQ(r.kept, 3);
  EXPECT_TRUE(r.written);
  const std::vector<TPartFacts> parts = changed.Parts("Gate");
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_TRUE(parts[2].cut);
  EXPECT_LT(parts[2].endUs, kT0 + 150 * kUsPerSecond);
  EXPECT_GT(parts[2].endUs, kT0 + 100 * kUsPerSecond);

  // An index whose line disagrees with its file (another size) is corrected.
  std::string text = ReadAll(indexPath);
  const std::string name = std::filesystem::path(rec.parts[0]).filename().string();
  const size_t at = text.find("part\t" + name + "\t");
  ASSERT_NE(at, std::string::npos);
  const size_t sizeAt = at + 6 + name.size();
  text.replace(sizeAt, text.find('\t', sizeAt) - sizeAt, "1");
  std::ofstream(indexPath, std::ios::trunc) << text;
  TRecordingIndex corrected(dir);
  r = corrected.Refresh();
  EXPECT_EQ(r.scanned, 1);
  EXPECT_EQ(corrected.Parts("Gate")[0].endUs, kT0 + 60 * kUsPerSecond);

  // A part that is gone leaves the index.
  std::filesystem::remove(rec.parts[3]);
  TRecordingIndex shrunk(dir);
  r = shrunk.Refresh();
  EXPECT_EQ(r.removed, 1);
  EXPECT_EQ(shrunk.Parts("Gate").size(), 3u);
}

}  // namespace
}  // namespace npk
