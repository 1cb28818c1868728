// Export without re-encoding: the packets of the output are the recording's
// own (hashed as ffmpeg copies them), from the key frame at or before the
// start, across part boundaries without a gap (and with the real one of a
// reconnection kept); JPEG recordings stay Motion-JPEG in an AVI, frame for
// frame; an instant replay exports as a clip; what is refused is said and
// leaves nothing behind; the recordings are never written to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <filesystem>

#include "../recording/RecordingTestSupport.h"
#include "MediaProbe.h"
#include "ReviewTestSupport.h"
#include "review/Export.h"
#include "review/RecordingIndex.h"
#include "review/ReplayRing.h"

namespace npk {
namespace {

using reviewtest::kT0;
constexpr TWallUs kS = kUsPerSecond;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // Directory order is unspecified. Sorted, the whole list can be compared, which also reveals
  // temporary files left behind.
  std::sort(names.begin(), names.end());
  return names;
}

// What a file looks like from outside: its size and modification time.
std::pair<int64_t, int64_t> Stamp(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {st.st_size, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// Half-open, with the end capped at the size; from must not lie beyond it. For the parted
// recording an index is ten times the seconds of the clip.
std::vector<std::string> Slice(const std::vector<std::string>& v, size_t from, size_t to) {
  return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(std::min(to, v.size()))};
}

// The recording and its index's parts; a directory for the exports.
struct TPartedRecording : reviewtest::TReconnectedRecording {
  // The base class has already recorded by now, so the index finds finished parts in dir.
  TPartedRecording() {
    TRecordingIndex index(dir.path().toStdString());
    index.Refresh();
    facts = index.Parts("Gate");
  }
  // Kept apart from the recording's own directory, so a listing shows exports and nothing else.
  QTemporaryDir out;
  std::vector<TPartFacts> facts;
};

TEST(Export, CopiesThePacketsAcrossPartsFromTheKeyFrameBeforeTheStart) {
  TPartedRecording rec;
  ASSERT_EQ(rec.facts.size(), 4u);
  std::vector<std::pair<int64_t, int64_t>> before;
  // Taken before any export and compared at the end, to show that reading the parts did not alter
  // them.
  for (const std::string& p : rec.parts) before.push_back(Stamp(p));
  const std::vector<std::string> clip = reviewtest::PacketHashes(rec.clip);
  ASSERT_EQ(clip.size(), 1400u);

  for (const char* name : {"split.mp4", "split.mkv"}) {
    // Across the minute's split at 60 s: from 55.3 s (its key frame 0.3 s
    // earlier) to 65.5 s, every packet once, none missing at 60 s.
    TExportRequest q;
    q.parts = rec.facts;
    q.fromUs = kT0 + 55300000;
    q.toUs = kT0 + 65500000;
    q.outPath = rec.out.filePath(name).toStdString();
    // Starts below 0 so that a first report of 0 is accepted.
    double lastProgress = -1;
    q.progress = [&](double f) {
      EXPECT_GE(f, lastProgress);
      lastProgress = f;
    };
    const TExportResult r = ExportRecording(q);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.startUs, kT0 + 55 * kS);
    EXPECT_EQ(r.earlierUs, 300000);
    EXPECT_EQ(r.lastUs, kT0 + 65500000);
    EXPECT_EQ(r.parts, 2);
    // Packets 550 to 655: the start moves back from 55.3 s to the key frame at 55.0 s, and the
    // picture exactly at the end, 65.5 s, is included.
    EXPECT_EQ(r.videoPackets, 106);
    EXPECT_GT(lastProgress, 0.9);
    EXPECT_EQ(reviewtest::PacketHashes(q.outPath), Slice(clip, 550, 656)) << name;
    const std::vector<reviewtest::TProbedPacket> packets = reviewtest::ProbePackets(q.outPath);
    ASSERT_EQ(packets.size(), 106u);
    EXPECT_TRUE(packets.front().key);
    // The clip's timestamps start from 0 although its recorded time is kept, which the scan below
    // confirms.
    EXPECT_NEAR(packets.front().pts, 0, 0.001);
    // Step 50 is the one across the part boundary at 60 s; a lost or doubled packet there would
    // show as 0.2 or 0. The tolerance of 2 ms leaves room for the containers' time units.
    for (size_t k = 1; k < packets.size(); ++k)
      ASSERT_NEAR(packets[k].dts - packets[k - 1].dts, 0.1, 0.002) << name << " packet " << k;
    std::string error;
    const auto facts = ScanPart(q.outPath, {}, error);
    ASSERT_TRUE(facts) << error;
    EXPECT_EQ(facts->startUs, kT0 + 55 * kS);  // the clip knows when it is
    EXPECT_EQ(facts->camera, "Gate");
  }

  // Across the reconnection: the 20 s without a picture stay 20 s.
  TExportRequest q;
  q.parts = rec.facts;
  // A key frame lies exactly at 68 s, so nothing is added before the start.
  q.fromUs = kT0 + 68 * kS;
  q.toUs = kT0 + 92 * kS;
  q.outPath = rec.out.filePath("reconnect.mkv").toStdString();
  const TExportResult r = ExportRecording(q);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.earlierUs, 0);
  // On the wall clock 92 s is 72 s of the clip because of the 20 s gap. That takes packets 680 to
  // 699 before the loss and 700 to 720 after it, 41 in all.
  EXPECT_EQ(reviewtest::PacketHashes(q.outPath), Slice(clip, 680, 721));
  const std::vector<reviewtest::TProbedPacket> packets = reviewtest::ProbePackets(q.outPath);
  ASSERT_EQ(packets.size(), 41u);
  // From 69.9 s, the last picture before the loss, to 90.0 s, the first after it.
  EXPECT_NEAR(packets[20].dts - packets[19].dts, 20.1, 0.002);

  for (size_t k = 0; k < rec.parts.size(); ++k) EXPECT_EQ(Stamp(rec.parts[k]), before[k]) << rec.parts[k];
  // Nothing but the exports in their directory.
  EXPECT_EQ(Names(rec.out.path().toStdString()),
            (std::vector<std::string>{"reconnect.mkv", "split.mkv", "split.mp4"}));
}

TEST(Export, AMotionJpegRecordingStaysMotionJpegFrameForFrame) {
  QTemporaryDir dir;
  reviewtest::TJpegSpec spec;
  spec.path = dir.filePath("yard.avi").toStdString();
  spec.count = 30;
  spec.startUtcMs = kT0 / 1000;
  spec.stepMs = 200;
  reviewtest::MakeJpegRecording(spec);
  const std::vector<std::vector<uint8_t>> frames = reviewtest::JpegFrames(spec);
  std::string error;
  const auto facts = ScanPart(spec.path, {}, error);
  ASSERT_TRUE(facts) << error;
  TExportRequest q;
  q.parts = {*facts};
  // 1.1 s lies between frame 5 at 1.0 s and frame 6 at 1.2 s. The export starts with the earlier
  // one, 0.1 s before the request, and ends with frame 15 at 3.0 s, which makes 11.
  q.fromUs = kT0 + 1100000;
  q.toUs = kT0 + 3 * kS;
  q.outPath = dir.filePath("clip.avi").toStdString();
  const TExportResult r = ExportRecording(q);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.earlierUs, 100000);
  EXPECT_EQ(r.videoPackets, 11);
  const std::vector<uint8_t> out = rectest::ReadBytes(q.outPath);
  const TRecordingScan scan = ScanRecording(out);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(scan.damage.empty()) << scan.damage.front();
  ASSERT_EQ(scan.frames.size(), 11u);
  // The bytes must equal the source frames, which rules out a second JPEG encoding, and each frame
  // must still carry its own text.
  for (size_t k = 0; k < 11; ++k) {
    const auto& f = scan.frames[k];
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + static_cast<long>(f.offset),
                                   out.begin() + static_cast<long>(f.offset + f.size)),
              frames[5 + k])
        << k;
    EXPECT_EQ(f.text, "Yard " + std::to_string(5 + k));
  }
  rectest::ExpectFfprobeAgrees(q.outPath);
}

TEST(Export, RefusesWhatItCannotDoAndLeavesNothingBehind) {
  TPartedRecording rec;
  const std::string outDir = rec.out.path().toStdString();
  const std::string taken = rec.out.filePath("taken.mp4").toStdString();
  rectest::WriteBytes(taken, {'m', 'i', 'n', 'e'});
  reviewtest::TJpegSpec spec;
  // Written beside the recording, not into the export directory, whose listing is checked below.
  // The index was read earlier, so rec.facts does not contain it.
  spec.path = rec.dir.filePath("yard.mjp").toStdString();
  spec.startUtcMs = kT0 / 1000;
  reviewtest::MakeJpegRecording(spec);
  std::string error;
  const TPartFacts yard = *ScanPart(spec.path, {}, error);
  struct TCase {
    std::vector<TPartFacts> parts;
    TWallUs from, to;
    std::string out, says;
  };
  // Each case expects a piece of the error text, so a refusal for another reason fails. The span
  // from 75 s to 85 s lies inside the connection gap of 70 s to 90 s; equal start and end count as
  // an empty span.
  const std::vector<TCase> cases = {
      {rec.facts, kT0, kT0 + 5 * kS, taken, taken + " exists; choose another name (nothing is replaced)"},
      {rec.facts, kT0, kT0 + 5 * kS, outDir + "/x.mov", "the name must end in .mp4 or .mkv"},
      {rec.facts, kT0, kT0 + 5 * kS, outDir + "/x.avi", "a h264 recording exports to .mp4 or .mkv"},
      {{yard}, kT0, kT0 + 2 * kS, outDir + "/x.mp4", "a Motion-JPEG recording (mjp) exports to .avi"},
      {rec.facts, kT0 + 75 * kS, kT0 + 85 * kS, outDir + "/x.mkv", "no recording between"},
      {rec.facts, kT0 + 5 * kS, kT0 + 5 * kS, outDir + "/x.mkv", "is not after the start"},
      {{}, kT0, kT0 + kS, outDir + "/x.mkv", "no recording between"},
  };
  for (const TCase& c : cases) {
    TExportRequest q;
    q.parts = c.parts;
    q.fromUs = c.from;
    q.toUs = c.to;
    q.outPath = c.out;
    const TExportResult r = ExportRecording(q);
    EXPECT_FALSE(r.ok) << c.out;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
  }
  // The file that was there first is the only one left, and its four bytes are unchanged.
  EXPECT_EQ(Names(outDir), std::vector<std::string>{"taken.mp4"});
  EXPECT_EQ(rectest::ReadBytes(taken), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
}

TEST(Export, TheToolExportsOverTheIndexAndFromOnePart) {
  TPartedRecording rec;
  const std::vector<std::string> clip = reviewtest::PacketHashes(rec.clip);
  const std::string dir = rec.dir.path().toStdString();
  const std::string byCamera = rec.out.filePath("camera.mkv").toStdString();
  // The same span as 55.3 s to 65.5 s after kT0, given in both the T and the space form, so the
  // tool must pick the same 106 packets as the direct call.
  npktest::TProgramResult r =
      npktest::RunProgram({NPK_REC_PATH, "export", "--camera", "Gate", "--from", "2026-03-14T03:12:55.300Z",
                           "--to", "2026-03-14 03:13:05.5Z", "--dir", dir, byCamera});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("106 pictures from 2 parts"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("starts 0.300 s before"), std::string::npos) << r.out;
  EXPECT_EQ(reviewtest::PacketHashes(byCamera), Slice(clip, 550, 656));

  const std::string byPart = rec.out.filePath("part.mp4").toStdString();
  // With a part named, times are offsets from its start, and parts[1] begins at 60 s. 5.3 goes
  // back to the key frame at 65 s, packet 650, and 0:07 includes packet 670.
  r = npktest::RunProgram({NPK_REC_PATH, "export", rec.parts[1], "--from", "5.3", "--to", "0:07", byPart});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(reviewtest::PacketHashes(byPart), Slice(clip, 650, 671));

  // Said aloud, with the tool's exit codes.
  r = npktest::RunProgram({NPK_REC_PATH, "export", "--camera", "Nobody", "--from", "03:00:00", "--to",
                           "03:01:00", "--dir", dir, rec.out.filePath("x.mkv").toStdString()});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("no recording of camera 'Nobody'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(there are: Gate)"), std::string::npos) << r.err;
  // byPart already exists, yet the code is 2 for the unreadable time and not 3 as in the next
  // call, where only the existing file is in the way.
  r = npktest::RunProgram({NPK_REC_PATH, "export", rec.parts[1], "--from", "soon", "--to", "7", byPart});
  EXPECT_EQ(r.exitCode, 2);
  r = npktest::RunProgram({NPK_REC_PATH, "export", rec.parts[1], "--from", "1", "--to", "2", byPart});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("exists"), std::string::npos) << r.err;
}

TEST(Export, AnInstantReplaySavesAsAClip) {
  const std::string clipPath = reviewtest::Clip({320, 240, 25, 8, 25});
  // The second limit is 64 MiB, written as a 64-bit value. The ring is given 8 s of video, 200
  // packets, and what it keeps is the end of them.
  TReplayRing ring({2, int64_t{64} << 20});
  reviewtest::FillRing(ring, clipPath, kT0);
  const auto clip = ring.Snapshot();
  const size_t units = clip->units.size();
  // 50 packets are two seconds at 25 pictures a second. The exact number is left open, and the
  // checks below use whatever the snapshot holds.
  ASSERT_GE(units, 50u);
  QTemporaryDir dir;
  TExportRequest q;
  q.parts = {TReplayClip::Part(clip)};
  // The snapshot's whole span is requested, so each of its units must come out, none dropped at
  // either end.
  q.fromUs = clip->StartUs();
  q.toUs = clip->EndUs();
  q.outPath = dir.filePath("replay.mp4").toStdString();
  const TExportResult r = ExportRecording(q);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.videoPackets, static_cast<int64_t>(units));
  const std::vector<std::string> all = reviewtest::PacketHashes(clipPath);
  // The units must be the last ones of the source clip, in order, and the first must be a key
  // frame for the clip to be decodable from its start.
  EXPECT_EQ(reviewtest::PacketHashes(q.outPath), Slice(all, all.size() - units, all.size()));
  EXPECT_TRUE(reviewtest::ProbePackets(q.outPath).front().key);
}

}  // namespace
}  // namespace npk
