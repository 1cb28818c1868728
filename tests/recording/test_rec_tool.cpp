// npkalto-rec on each kind of recording and on damaged ones: what info
// says, what check accepts, the frames it takes out and the AVI it writes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>

#include "MediaProbe.h"
#include "RecordingTestSupport.h"
#include "recording/RecordForms.h"
#include "recording/avi.h"

using rectest::CameraComment;

namespace {

using RecRun = npktest::ProcessRun;

// Runs the built program as a process of its own, so the tests see what a user sees: the exit
// status, the output and the error output.
RecRun Rec(const QStringList& args) {
  return npktest::RunProcess(QStringLiteral(NPK_REC_PATH), args, 60000);
}

// Three frames over two seconds, as a camera server stamps them.
std::vector<std::vector<uint8_t>> Frames() {
  // The stamps are 14:05:00, :01 and :02, so three frames span 2 seconds; the rates expected
  // below, 1500 over 1000, come from this. k also varies the picture, so frames can be told apart.
  std::vector<std::vector<uint8_t>> f;
  for (int k = 0; k < 3; ++k)
    f.push_back(rectest::Frame(48, 32, CameraComment(4, "23/12/2026", "14:05:0" + std::to_string(k)), k));
  return f;
}

std::vector<uint8_t> Mjp(const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<uint8_t> out;
  for (const auto& f : frames) {
    // A record's header has no fixed length: 6 bytes is the room given, and n says how many were
    // used. Copying all six would put stray bytes in front of a frame whose header is shorter.
    std::array<uint8_t, 6> h{};
    const size_t n = npk::MjpRecordHeader(f.size(), h);
    out.insert(out.end(), h.begin(), h.begin() + static_cast<long>(n));
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// Nothing stands between the frames, so a reader has to find each border from the JPEG markers
// themselves.
std::vector<uint8_t> BackToBack(const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<uint8_t> out;
  for (const auto& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

void WriteAvi(const std::string& path, const std::vector<std::vector<uint8_t>>& frames) {
  // The writer is built on these two and fills them in from the first frame, so they are declared
  // before it and outlive it.
  int32_t w = 0, h = 0;
  npk::TAviWriter writer(w, h);
  writer.AviFileName = path;
  // A failed ASSERT in a helper ends just the helper; the calling test goes on and fails again on
  // the file.
  ASSERT_TRUE(writer.AviCreateFile() && writer.AviWriteHeader());
  for (const auto& f : frames) {
    // Off for the first frame, as both sides are still 0, and on from the second. The frames share
    // one size, so they are stored as they came.
    writer.AviResize = w > 0 || h > 0;
    ASSERT_TRUE(writer.AviWriteFrame(f) && writer.AviWriteText("CAM 4"));
  }
  writer.AviClose();
}

}  // namespace

TEST(RecTool, InfoAndCheckOnEachKind) {
  QTemporaryDir dir;
  const auto frames = Frames();
  const std::string base = dir.path().toStdString();
  rectest::WriteBytes(base + "/cam.mjp", Mjp(frames));
  rectest::WriteBytes(base + "/cam.jpg", BackToBack(frames));
  rectest::WriteBytes(base + "/one.jpg", frames[0]);
  WriteAvi(base + "/cam.avi", frames);
  rectest::ExpectFfprobeAgrees(base + "/cam.avi");
  struct Case {
    std::string name, kind;
    int frames;
  } cases[] = {
      {"cam.mjp", "mjp", 3}, {"cam.jpg", "jpeg frames", 3}, {"one.jpg", "jpeg", 1}, {"cam.avi", "avi", 3}};
  for (const auto& c : cases) {
    const QString path = QString::fromStdString(base + "/" + c.name);
    const RecRun info = Rec({"info", path});
    EXPECT_EQ(info.exitCode, 0) << c.name << info.err;
    EXPECT_NE(info.out.find("kind: " + c.kind + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("frames: " + std::to_string(c.frames) + "\n"), std::string::npos) << info.out;
    // The four files hold the same first frame, so one expected line serves them all, whichever
    // way the frames are packed.
    EXPECT_NE(info.out.find("first: 23/12/2026 14:05:00.000\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("damage: none\n"), std::string::npos) << info.out;
    const RecRun check = Rec({"check", path});
    EXPECT_EQ(check.exitCode, 0) << c.name << ": " << check.out;
  }
  const RecRun avi = Rec({"info", QString::fromStdString(base + "/cam.avi")});
  EXPECT_NE(avi.out.find("last: 23/12/2026 14:05:02.000\nduration: 2.000 s\n"), std::string::npos) << avi.out;
  // Six index entries for three frames, because each caption has an entry of its own.
  EXPECT_NE(avi.out.find("header: 48x32, 3 frames, rate 1500/1000, 6 index entries\n"), std::string::npos)
      << avi.out;
}

TEST(RecTool, ACleanAviOfNoFramesIsSound) {
  // What the viewer leaves when a recording ends before any frame came.
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/empty.avi";
  // With an empty list the file gets its header and is closed at once.
  WriteAvi(path, {});
  const RecRun check = Rec({"check", QString::fromStdString(path)});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  // The whole output is compared, so an extra warning about the missing frames would fail the test
  // as well.
  EXPECT_EQ(check.out, path + ": ok, 0 frames\n");
  const RecRun info = Rec({"info", QString::fromStdString(path)});
  EXPECT_NE(info.out.find("frames: 0\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("damage: none\n"), std::string::npos) << info.out;
}

TEST(RecTool, DamagedFilesAreReadAndReported) {
  QTemporaryDir dir;
  const auto frames = Frames();
  const std::string base = dir.path().toStdString();
  auto mjp = Mjp(frames);
  // Taking 40 bytes off the end reaches just into the last record, which leaves the two before it
  // complete.
  mjp.resize(mjp.size() - 40);
  rectest::WriteBytes(base + "/cut.mjp", mjp);
  // An AVI cut by a crash: header refreshed at the first frame, no index.
  {
    int32_t w = 0, h = 0;
    npk::TAviWriter writer(w, h);
    writer.AviFileName = base + "/open.avi";
    ASSERT_TRUE(writer.AviCreateFile() && writer.AviWriteHeader());
    // With this interval no refresh falls due after the first frame's, so the header goes on
    // declaring one frame while three are in the file. That is where the "2 frames lie after the
    // sizes" below comes from.
    writer.RefreshIntervalMs = int64_t{1} << 40;
    for (const auto& f : frames) ASSERT_TRUE(writer.AviWriteFrame(f) && writer.AviWriteText(""));
    // Copied while the writer still has the file open. After AviClose the header would be right
    // and the index present, and there would be no damage left to test.
    std::filesystem::copy_file(base + "/open.avi", base + "/crashed.avi");
    writer.AviClose();
  }
  rectest::ExpectFfprobeAgrees(base + "/crashed.avi");
  auto frameCorrupt = BackToBack(frames);
  // The offset skips the first frame and the second one's two bytes of start marker. The second
  // frame therefore still seems to begin, but the walk through it stops at once; the first and
  // third are recovered, which makes 2.
  frameCorrupt[frames[0].size() + 2] = 0x00;  // the second frame's first marker
  rectest::WriteBytes(base + "/bad.jpg", frameCorrupt);
  struct Case {
    std::string name, says;
    int recovered;
  } cases[] = {
      {"cut.mjp", "the last record is cut short", 2},
      {"crashed.avi", "2 frames lie after the sizes in the header (recovered)", 3},
      {"bad.jpg", "are no complete frame", 2},
  };
  for (const auto& c : cases) {
    const QString path = QString::fromStdString(base + "/" + c.name);
    const RecRun info = Rec({"info", path});
    // Damage is no error for info, which reports what it could read and exits with 0. check gives
    // its verdict on the same file through the exit status, 1.
    EXPECT_EQ(info.exitCode, 0) << c.name;
    EXPECT_NE(info.out.find(c.says), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("recovered: " + std::to_string(c.recovered) + " complete frames"),
              std::string::npos)
        << info.out;
    const RecRun check = Rec({"check", path});
    EXPECT_EQ(check.exitCode, 1) << c.name << ": " << check.out;
    EXPECT_NE(check.out.find(c.says), std::string::npos) << check.out;
  }
  // A crashed AVI made whole again.
  const RecRun fix = Rec(
      {"avi", QString::fromStdString(base + "/crashed.avi"), QString::fromStdString(base + "/fixed.avi")});
  ASSERT_EQ(fix.exitCode, 0) << fix.err;
  EXPECT_EQ(Rec({"check", QString::fromStdString(base + "/fixed.avi")}).exitCode, 0);
  // The repair copies the JPEGs unchanged, including the two that lay beyond the sizes in the
  // crashed header.
  EXPECT_EQ(rectest::FramesOf(rectest::ReadBytes(base + "/fixed.avi")), frames);
  rectest::ExpectFfprobeAgrees(base + "/fixed.avi");
}

TEST(RecTool, FramesAndAviFromAnMjpRecording) {
  QTemporaryDir dir;
  const auto frames = Frames();
  const std::string base = dir.path().toStdString();
  rectest::WriteBytes(base + "/cam.mjp", Mjp(frames));
  const RecRun out =
      Rec({"frames", QString::fromStdString(base + "/cam.mjp"), QString::fromStdString(base + "/out")});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  // The files are numbered from 1 with six digits, so frames[0] is frame-000001.jpg. The fixed run
  // of zeros here works for up to nine frames.
  for (size_t k = 0; k < frames.size(); ++k)
    EXPECT_EQ(rectest::ReadBytes(base + "/out/frame-00000" + std::to_string(k + 1) + ".jpg"), frames[k]);
  EXPECT_FALSE(std::filesystem::exists(base + "/out/frame-000004.jpg"));

  const RecRun avi =
      Rec({"avi", QString::fromStdString(base + "/cam.mjp"), QString::fromStdString(base + "/cam.avi")});
  ASSERT_EQ(avi.exitCode, 0) << avi.err;
  EXPECT_EQ(avi.out, "3 frames written to " + base + "/cam.avi\n");
  const auto file = rectest::ReadBytes(base + "/cam.avi");
  EXPECT_EQ(rectest::FramesOf(file), frames);
  const auto scan = npk::ScanRecording(file);
  // No caption is given to the tool for an MJP recording, so the text is made from the camera's
  // comment; the 4 is the number Frames() passes to CameraComment.
  EXPECT_EQ(scan.frames[0].text, "Depot 4 Gate  23Dec26 14:05:00 ");
  EXPECT_EQ(scan.avi->videoRate, 1500u);  // timed from the comments: 3 frames in 2 seconds
  if (rectest::HaveFfprobe()) {
    const auto probe = rectest::Ffprobe(base + "/cam.avi");
    EXPECT_EQ(probe.videoFrames, 3);
    // ffprobe gives the rate in lowest terms: 1500/1000 becomes 3/2.
    EXPECT_EQ(probe.rate, "3/2");
  }
  // Re-encoded to a size on request.
  ASSERT_EQ(Rec({"avi", QString::fromStdString(base + "/cam.mjp"),
                 QString::fromStdString(base + "/small.avi"), "--width", "24", "--height", "16"})
                .exitCode,
            0);
  const auto small = npk::ScanRecording(rectest::ReadBytes(base + "/small.avi"));
  EXPECT_EQ(small.avi->width, 24u);
  // The size was changed on the way, and the chunk sizes and index have to fit the new, different
  // frame lengths.
  EXPECT_TRUE(small.damage.empty()) << small.damage.front();
  rectest::ExpectFfprobeAgrees(base + "/small.avi");
}

TEST(RecTool, CommandLineErrors) {
  QTemporaryDir dir;
  const QString missing = dir.filePath("missing.mjp");
  const QString junk = dir.filePath("junk.bin");
  // Five bytes that begin like none of the known kinds: the file opens, but its content is not
  // recognised.
  rectest::WriteBytes(junk.toStdString(), {1, 2, 3, 4, 5});
  struct Case {
    QStringList args;
    // 2 is a command line that makes no sense, 3 a file that cannot be read or recognised. The
    // arguments are judged first: junk with a width of "wide", or with itself as the output, gives
    // 2, although reading junk would give 3.
    int exitCode;
  } cases[] = {
      {{}, 2},
      {{"play", junk}, 2},
      {{"info"}, 2},
      {{"avi", junk, dir.filePath("x.avi"), "--width", "wide"}, 2},
      {{"avi", junk, junk}, 2},
      {{"info", missing}, 3},
      {{"check", junk}, 3},
      {{"frames", dir.filePath("none"), dir.filePath("out")}, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(Rec(c.args).exitCode, c.exitCode) << c.args.join(' ').toStdString();
  const RecRun help = Rec({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("exit status:\n  0 done"), std::string::npos);
}

// A file of a kilobyte whose sample tables declare 80 million samples in two
// tracks is refused before a reader indexes it; MP4 files that ffmpeg writes
// (moov before or after the data, audio in chunks, fragments) still read.
TEST(RecTool, AnMp4WhoseTablesDeclareMoreThanItHoldsIsRefused) {
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  // One fixed sample size in stsz stands for all samples, so no list of sizes follows and a few
  // bytes can declare 80 million of them.
  const auto stbl = rectest::Cat(
      {rectest::Mp4FullBox("stts", 0, {1, 80000000, 1}), rectest::Mp4FullBox("stsc", 0, {1, 1, 80000000, 1}),
       rectest::Mp4FullBox("stsz", 0, {1, 80000000}), rectest::Mp4FullBox("stco", 0, {1, 0})});
  const std::string hostile = base + "/tables.mp4";
  rectest::WriteBytes(hostile, rectest::Mp4File(stbl, 2, rectest::Mp4Box("mdat", std::vector<uint8_t>(16))));
  // Guards the premise: the file must really be tiny, or the refusal below would prove nothing.
  ASSERT_LT(std::filesystem::file_size(hostile), 2000u);
  for (const char* command : {"info", "check"}) {
    const RecRun run = Rec({command, QString::fromStdString(hostile)});
    EXPECT_EQ(run.exitCode, 3) << command << ": " << run.out;
    // The exact message shows that the tool stopped at the table check and not at some later
    // failure that also ends with 3.
    EXPECT_EQ(run.err, "npkalto-rec: " + hostile + ": damaged: sample table larger than the file\n")
        << command;
  }

  struct Made {
    const char* name;
    std::vector<std::string> options;
  } made[] = {
      {"moov-last.mp4", {}},
      {"moov-first.mp4", {"-movflags", "+faststart"}},
      {"fragments.mp4", {"-movflags", "frag_keyframe+empty_moov+default_base_moof"}},
  };
  for (const auto& m : made) {
    const std::string path = base + "/" + m.name;
    std::vector<std::string> args = {
        "ffmpeg", "-loglevel", "error", "-f",          "lavfi", "-i", "testsrc=size=64x48:rate=25",
        "-f",     "lavfi",     "-i",    "sine=r=8000", "-t",    "2",  "-c:v",
        "mjpeg",  "-c:a",      "aac"};
    args.insert(args.end(), m.options.begin(), m.options.end());
    args.push_back(path);
    const auto ffmpeg = npktest::RunProgram(args);
    // ffmpeg may be absent or built without these encoders, which says nothing about the tool. The
    // skip ends the whole test, but the refusal above has been checked by then.
    if (ffmpeg.exitCode != 0) GTEST_SKIP() << "ffmpeg cannot make an MP4: " << ffmpeg.err;
    const RecRun info = Rec({"info", QString::fromStdString(path)});
    EXPECT_EQ(info.exitCode, 0) << m.name << ": " << info.err;
    // 25 frames per second for 2 seconds make 50 packets. The count must be the same wherever the
    // tables stand, also when the samples are spread over fragments.
    EXPECT_NE(info.out.find("stream 0: video mjpeg 64x48, 50 packets"), std::string::npos) << info.out;
  }
}
