// The control's recording fed frame by frame (no connection): the three
// kinds, names, the two guards, failed writes and the end of a recording.
#include <gtest/gtest.h>

#include <QPushButton>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "ControlFixture.h"
#include "MediaProbe.h"
#include "RecordingTestSupport.h"
#include "recording/ProcessAvi.h"
#include "recording/RecordForms.h"
#include "recording/avi.h"

using npk::TNPKaltoPlugin;
using rectest::CameraComment;

namespace {

// The seed goes into both the picture and the seconds of the comment, so seed 1 gives 14:05:11.
// The tests rely on the same arguments giving the same bytes: they build a frame again to compare
// it with what was recorded. Seeds up to 49 keep the seconds valid.
std::vector<uint8_t> CamFrame(int seed, int width = 48, int height = 32) {
  return rectest::Frame(width, height, CameraComment(1, "23/12/2026", "14:05:" + std::to_string(10 + seed)),
                        seed);
}

// A frame of more than 65536 bytes, still within the receive buffer.
std::vector<uint8_t> LargeFrame() {
  npktest::JpegRecipe r;
  // The camera's comment comes first, so the frame still carries a camera's data. The filler is
  // split in two because one JPEG comment can't hold 80000 bytes.
  r.comments = {CameraComment(1, "23/12/2026", "14:06:00"), std::string(40000, 'a'), std::string(40000, 'b')};
  return npktest::MakeJpeg(r);
}

// Builds the bytes expected in a raw file: with mjp the length header goes before the frame,
// without it the frame stands alone.
std::vector<uint8_t> Record(const std::vector<uint8_t>& frame, bool mjp) {
  std::vector<uint8_t> out;
  if (mjp) {
    std::array<uint8_t, 6> h{};
    const size_t n = npk::MjpRecordHeader(frame.size(), h);
    out.assign(h.begin(), h.begin() + static_cast<long>(n));
  }
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

// Recording messages are read from the fourth panel of the status bar. Each new message replaces
// the last, so the tests read it right after the step they check.
std::string Status(const TNPKaltoPlugin& c) {
  return c.StatusBar1->Panels()[3].Text;
}

// A loaded control in debug mode: nothing connects; frames are put into its
// buffer by hand. FrameCount starts above 1, as on a live connection, unless
// the single-frame case is wanted.
// Without decode workers: each frame is shown by the pass that cuts it.
// The user's recording folder is the settings file's: the test's directory
// unless another is given.
TNPKaltoPlugin& Idle(npktest::ControlFixture& f, std::vector<std::pair<std::string, std::string>> params,
                     int frameCount = 5, std::string folder = {}) {
  // Written before the control is created, together with the environment variable below, so that
  // the control finds this folder in its settings.
  f.WriteIni("[General]\ndirectory=" + (folder.empty() ? f.dir.path().toStdString() : folder) + "\n");
  qputenv("NPKALTO_CONFIG_DIR", f.dir.path().toUtf8());  // this fixture's, also beside another
  params.emplace_back("URL", "http://127.0.0.1:1/display_pic.cgi?cam=1");
  params.emplace_back("debug", "true");
  params.emplace_back("width", "352");
  params.emplace_back("height", "288");
  params.emplace_back("decodethreads", "1");
  TNPKaltoPlugin& c = f.Create(params);
  c.CheckURL();
  // Running and FrameCount are set before the recording is started, so it begins in the state of a
  // live stream.
  c.Statistics.Running = true;
  c.FramePath.FrameCount = frameCount;
  // An AVI file is created by this call, a raw file only with the first frame fed. Tests that
  // change something after Idle() returns therefore reach a raw recording before its file exists,
  // but an AVI after it.
  c.InitialiseDownloadFile();
  return c;
}

// Puts one part of a multipart stream behind what the buffer already holds and runs one pass of
// the main loop. The frame must fit into the free part of the receive buffer.
void Feed(TNPKaltoPlugin& c, const std::vector<uint8_t>& frame) {
  const std::string boundary = "\r\n--x\r\nContent-Type: image/jpeg\r\n\r\n";
  std::memcpy(c.Connection.RecvBuffer.get() + c.Connection.BufLen, boundary.data(), boundary.size());
  // The length moves on before the second copy, so the frame lands right behind its part header.
  c.Connection.BufLen += static_cast<int32_t>(boundary.size());
  std::memcpy(c.Connection.RecvBuffer.get() + c.Connection.BufLen, frame.data(), frame.size());
  c.Connection.BufLen += static_cast<int32_t>(frame.size());
  c.Statistics.Running = true;  // the statistics take it from the socket, which is closed here
  c.Mainloop();
}

}  // namespace

TEST(RecordingControl, RawKindsHoldTheFramesAsReceived) {
  const std::vector<uint8_t> a = CamFrame(1), big = LargeFrame(), b = CamFrame(2);
  // Makes sure that the middle frame really needs the six-byte header. Being in the middle, it
  // also shows that the record after it starts at the right place.
  ASSERT_GE(big.size(), npk::kMjpLargeFrame);
  struct Case {
    std::string filename;
    // Whether each frame has its length before it: mjp has, jpg holds the bare frames back to
    // back.
    bool lengths;
  } cases[] = {{"cam.mjp", true}, {"CAM.MJP", true}, {"cam.jpg", false}};
  for (const auto& k : cases) {
    npktest::ControlFixture f;
    TNPKaltoPlugin& c = Idle(f, {{"filename", k.filename}});
    // The kind is in lower case even for CAM.MJP, while the path checked below keeps the name as
    // it was given.
    EXPECT_EQ(c.Recording.DownloadKind, k.filename == "cam.jpg" ? "jpg" : "mjp");
    for (const auto* frame : {&a, &big, &b}) Feed(c, *frame);
    const std::string path = f.Path(k.filename);
    EXPECT_EQ(c.Recording.DownloadPath, path);
    EXPECT_TRUE(c.Recording.DownloadFileOpen);
    EXPECT_EQ(Status(c), "Saving to: " + path);
    EXPECT_NE(c.Layout.PanelTitle[1].find("File: " + path), std::string::npos);
    // Every frame is on disk when it has been recorded, before any close.
    std::vector<uint8_t> want;
    for (const auto* frame : {&a, &big, &b}) {
      const auto r = Record(*frame, k.lengths);
      want.insert(want.end(), r.begin(), r.end());
    }
    EXPECT_EQ(rectest::ReadBytes(path), want) << k.filename;
    c.StopLivin();
    EXPECT_EQ(Status(c), "Downloaded file " + path);
    EXPECT_FALSE(c.Recording.Downloading);
    EXPECT_FALSE(c.Recording.DownloadFileOpen);
    // The file is read back by the reader as well, so writer and reader are shown to agree on
    // where each frame ends.
    const auto scan = npk::ScanRecording(rectest::ReadBytes(path));
    EXPECT_TRUE(scan.damage.empty()) << k.filename << ": " << scan.damage.front();
  }
}

TEST(RecordingControl, ASingleFrameOnAClosedConnectionIsAJpegFile) {
  npktest::ControlFixture f;
  // With a count of 0 the frame fed below is the first of its connection. Idle's usual 5 would
  // make this an ordinary stream and give cam.mjp.
  TNPKaltoPlugin& c = Idle(f, {{"filename", "cam.mjp"}}, 0);
  // The other half of the condition: the server has already closed, so no second frame can follow.
  ASSERT_EQ(c.Connection.Livesocket->State(), npk::wsClosed);
  const auto a = CamFrame(1);
  Feed(c, a);
  EXPECT_EQ(c.Recording.DownloadPath, f.Path("cam.jpg"));
  // The bytes are the frame alone. A length header before it would keep other programs from
  // opening the file as a JPEG.
  EXPECT_EQ(rectest::ReadBytes(f.Path("cam.jpg")), a);
  EXPECT_FALSE(std::filesystem::exists(f.Path("cam.mjp")));
  c.StopLivin();
}

TEST(RecordingControl, GeneratedNamesComeFromTheAddress) {
  struct Case {
    std::string filename, pattern;
  } cases[] = {
      {"true", R"(192_0_2_5_\d{8}_\d{6}\.mjp)"},
      {"*.avi", R"(192_0_2_5_\d{8}_\d{6}\.avi)"},
      {"", R"(192_0_2_5_\d{8}_\d{6}\.mjp)"},
  };
  for (const auto& k : cases) {
    npktest::ControlFixture f;
    // Idle isn't used here, because its URL has another address and the name must come from
    // 192.0.2.5.
    f.WriteIni("[General]\ndirectory=" + f.dir.path().toStdString() + "\n");
    TNPKaltoPlugin& c = f.Create(std::vector<std::pair<std::string, std::string>>{
        {"URL", "http://192.0.2.5:1/x"}, {"debug", "true"}, {"filename", k.filename}});
    // Nothing connects, so the address is put into the socket by hand. It must be there before
    // InitialiseDownloadFile, which already needs the name for an AVI.
    c.Connection.Livesocket->Addr = "192.0.2.5";
    c.Statistics.Running = true;
    c.FramePath.FrameCount = 5;
    c.InitialiseDownloadFile();
    if (c.Recording.DownloadKind == "avi") {
      // The AVI exists from the restart on, before any frame.
      EXPECT_TRUE(std::filesystem::exists(c.Recording.DownloadPath)) << c.Recording.DownloadPath;
    }
    Feed(c, CamFrame(1));
    EXPECT_TRUE(std::regex_match(c.RecordingSettings.DownloadFilename, std::regex(k.pattern)))
        << c.RecordingSettings.DownloadFilename;
    EXPECT_EQ(c.Recording.DownloadPath, f.Path(c.RecordingSettings.DownloadFilename));
    EXPECT_TRUE(std::filesystem::exists(c.Recording.DownloadPath));
    // The generated name is kept for the recordings after a restart.
    const std::string name = c.RecordingSettings.DownloadFilename;
    c.InitialiseDownloadFile();
    Feed(c, CamFrame(2));
    // The setting is compared and not DownloadPath, since a file that exists is kept and the path
    // may get a number after the name.
    EXPECT_EQ(c.RecordingSettings.DownloadFilename, name);
    c.StopLivin();
  }
}

TEST(RecordingControl, GuardsEndTheRecordingWithTheirMessages) {
  struct Case {
    const char* name;
    std::string filename;
    std::vector<std::pair<std::string, std::string>> params;
    // Runs once the control is set up and before the first frame, so the guard meets the changed
    // state on that frame.
    std::function<void(TNPKaltoPlugin&)> setup;
    // The numbers are the limits in units of 1024: 1000000 / 1024 gives 976.56 KB, and 1e18 /
    // 1024³ gives 931322574.62 GB. The size guard goes by the bytes received, which is why setting
    // RecvCount to 1200000 is enough to trip it with a tiny file.
    std::string message;
  } cases[] = {
      {"received bytes over the limit",
       "cam.mjp",
       {{"maxfilesize", "1000000"}},
       [](TNPKaltoPlugin& c) { c.Connection.State.RecvCount = 1200000; },
       "Download terminated: file size has reached limit of 976.56 KB"},
      {"not enough free space",
       "cam.jpg",
       {{"mindiskspace", "1e18"}},
       [](TNPKaltoPlugin&) {},
       "Download terminated: not enough disk space (must be 931322574.62 GB)"},
      {"avi over the limit",
       "cam.avi",
       {{"maxfilesize", "1000000"}},
       [](TNPKaltoPlugin& c) { c.Connection.State.RecvCount = 1200000; },
       "Download terminated: file size has reached limit of 976.56 KB"},
  };
  for (auto& k : cases) {
    npktest::ControlFixture f;
    // The case's own parameters are extended in place, which is why the loop takes each case by a
    // reference it may change.
    k.params.emplace_back("filename", k.filename);
    TNPKaltoPlugin& c = Idle(f, k.params);
    k.setup(c);
    Feed(c, CamFrame(1));
    EXPECT_FALSE(c.Recording.Downloading) << k.name;
    EXPECT_EQ(Status(c), k.message) << k.name;
    // A frame after the end must neither start the recording again nor replace the message that
    // says why it ended.
    Feed(c, CamFrame(2));
    EXPECT_EQ(Status(c), k.message) << k.name;
    if (k.filename.ends_with(".avi")) {
      // The frame at which the guard failed is in the file, readable as it stands.
      const auto scan = npk::ScanRecording(rectest::ReadBytes(f.Path(k.filename)));
      EXPECT_EQ(scan.frames.size(), 1u);
      // The count in the header agrees with the frames found, so the file was finished and not
      // just left behind.
      EXPECT_EQ(scan.avi->totalFrames, 1u);
      EXPECT_FFPROBE_FRAMES(f.Path(k.filename), 1);
    } else {
      // For the raw kinds the guard comes before the file is created, so nothing is left on disk.
      EXPECT_FALSE(std::filesystem::exists(f.Path(k.filename))) << k.name;
    }
    c.StopLivin();
  }
}

TEST(RecordingControl, FailedWritesEndTheRecordingButNotThePictures) {
  struct Case {
    const char* name;
    std::string filename;
    // Prepares the disk before the control exists. Either function may be empty, and is then
    // skipped.
    std::function<void(npktest::ControlFixture&)> before;
    std::function<void(npktest::ControlFixture&, TNPKaltoPlugin&)> during;
    std::string message;  // with {} for the path
    int64_t capacity = 0;
    // Zero means that the disk is not made to fill up and that no file is examined afterwards.
    size_t framesKept = 0;
  } cases[] = {
      {"recording folder under a file",
       "cam.mjp",
       [](npktest::ControlFixture& f) { rectest::WriteBytes(f.Path("file"), {'x'}); },
       {},
       "cannot create {}: Not a directory"},
      {"recording folder missing", "cam.mjp", {}, {}, "cannot create {}: No such file or directory"},
      {"disk fills in the third frame", "cam.mjp", {}, {}, "cannot write {}: No space left on device", 0, 2},
      {"file removed while recording",
       "cam.mjp",
       {},
       [](npktest::ControlFixture& f, TNPKaltoPlugin&) { std::filesystem::remove(f.Path("cam.mjp")); },
       "{} was removed while recording"},
      {"avi fills in the third frame", "cam.avi", {}, {}, "cannot write {}: No space left on device", 0, 2},
  };
  const size_t frameSize = CamFrame(1).size();
  for (auto& k : cases) {
    npktest::ControlFixture f;
    if (k.before) k.before(f);
    // Room for two frames and half of the third.
    const int64_t header = k.filename.ends_with(".avi") ? 2048 : 0;
    // An mjp record adds 2 bytes to a frame; for an AVI 60 are allowed, besides 2048 at the start
    // of the file. With frames of 800 bytes the mjp case gets 2 * 802 + 401 = 2005 bytes, so two
    // records fit and the third, ending at 2406, does not.
    const int64_t perFrame = static_cast<int64_t>(frameSize) + (k.filename.ends_with(".avi") ? 60 : 2);
    std::optional<rectest::DiskFullScope> full;
    // Set before Idle, since that call already creates the AVI. The optional ends the limit with
    // each case, so the next one starts with a normal disk.
    if (k.framesKept) full.emplace(header + 2 * perFrame + perFrame / 2);
    // The settings file names a recording folder that cannot hold files.
    const std::string name = k.name;
    const std::string folder = name == "recording folder under a file" ? f.Path("file/rec")
                               : name == "recording folder missing"    ? f.Path("no/such/folder")
                                                                       : std::string();
    TNPKaltoPlugin& c = Idle(f, {{"filename", k.filename}}, 5, folder);
    // Both cases with a folder of their own record to cam.mjp, so the name can be fixed here.
    const std::string path = folder.empty() ? f.Path(k.filename) : folder + "/cam.mjp";
    // The fourth frame comes after the recording has failed in the third and must not change the
    // message.
    for (int n = 1; n <= 4; ++n) {
      Feed(c, CamFrame(n));
      // Two frames are written first, so the file is open and in use when it disappears, and a
      // later frame has to notice.
      if (n == 2 && k.during) k.during(f, c);
    }
    std::string want = "Download terminated: " + k.message;
    // Each message has exactly one {}, which the path replaces. Without one, find() would give
    // npos and replace() would throw.
    want.replace(want.find("{}"), 2, path);
    EXPECT_EQ(Status(c), want) << k.name;
    EXPECT_FALSE(c.Recording.Downloading) << k.name;
    EXPECT_FALSE(c.Recording.DownloadFileOpen) << k.name;
    // The pictures go on.
    const int shown = c.FramePath.FrameCount;
    // This frame is 64 wide where the others are 48, so the width checked below can only come from
    // a picture shown after the failure.
    Feed(c, CamFrame(9, 64, 40));
    EXPECT_EQ(c.FramePath.FrameCount, shown + 1);
    EXPECT_EQ(c.Image[1]->PictureSize().width(), 64) << k.name;
    if (k.framesKept) {
      const auto file = rectest::ReadBytes(path);
      EXPECT_EQ(rectest::FramesOf(file).size(), k.framesKept) << k.name;
      const auto scan = npk::ScanRecording(file);
      // No damage means that the half-written third frame isn't left at the end: the file ends
      // with the last whole one.
      EXPECT_TRUE(scan.damage.empty()) << k.name << ": " << scan.damage.front();
      if (k.filename.ends_with(".avi")) EXPECT_FFPROBE_FRAMES(path, static_cast<int>(k.framesKept));
    }
    c.StopLivin();
  }
}

TEST(RecordingControl, StopSaysWhatWasRecorded) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f, {{"filename", "cam.mjp"}});
  c.StopLivin();  // no frame yet, so no file: the count of this connection
  // The path is empty because a raw file is created only with its first frame, so the text ends
  // after "to ". The 5 is the count that Idle put in.
  EXPECT_EQ(Status(c), "Downloaded 5 images to ");
  // Stopping without an open file leaves the recording wanted, unlike in the tests above, where a
  // file was open and Downloading became false.
  EXPECT_TRUE(c.Recording.Downloading);
  // Only to check the singular.
  c.FramePath.FrameCount = 1;
  c.StopLivin();
  EXPECT_EQ(Status(c), "Downloaded 1 image to ");
}

TEST(RecordingControl, DestroyingTheControlFinishesTheAvi) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f, {{"filename", "cam.avi"}});
  for (int n = 1; n <= 3; ++n) Feed(c, CamFrame(n));
  EXPECT_TRUE(c.AviOpenHere());
  delete f.control;
  // Cleared so that the fixture doesn't keep a pointer to the deleted control. The reference c is
  // dead from here on too, which is why the next check asks the AVI object of the process.
  f.control = nullptr;
  EXPECT_FALSE(npk::Avi().AviOpen);
  const auto file = rectest::ReadBytes(f.Path("cam.avi"));
  const auto scan = npk::ScanRecording(file);
  EXPECT_TRUE(scan.damage.empty()) << scan.damage.front();
  ASSERT_EQ(scan.frames.size(), 3u);
  // The last frame is the one most likely to be lost when a file is finished in a hurry, so its
  // bytes are compared.
  EXPECT_EQ(rectest::FramesOf(file)[2], CamFrame(3));
  // The caption is stored with the picture and can be read back from the file.
  EXPECT_NE(scan.frames[0].text.find("Depot 1:Gate"), std::string::npos) << scan.frames[0].text;
  EXPECT_FFPROBE_FRAMES(f.Path("cam.avi"), 3);
}

TEST(RecordingControl, OneAviPerProcessAndNoControlTouchesAnothersFile) {
  npktest::ControlFixture fa, fb;
  // Idle starts the recording, so a holds the process's single AVI before b is created.
  TNPKaltoPlugin& a = Idle(fa, {{"filename", "a.avi"}});
  Feed(a, CamFrame(1));
  TNPKaltoPlugin& b = Idle(fb, {{"filename", "b.avi"}});
  // b is refused when its recording starts, before it has had any frame.
  EXPECT_FALSE(b.Recording.Downloading);
  EXPECT_EQ(Status(b), "Download terminated: another viewer in this program is recording an AVI file");
  // Frame 7 must go nowhere. If b wrote through the shared AVI object, the frame would turn up in
  // a's list below.
  Feed(b, CamFrame(7));
  delete fb.control;
  fb.control = nullptr;
  // Only the control that opened the file may close it, so deleting b must leave a's recording
  // running.
  ASSERT_TRUE(a.AviOpenHere()) << "b's end left a's recording open";
  Feed(a, CamFrame(2));
  a.StopLivin();
  const auto frames = rectest::FramesOf(rectest::ReadBytes(fa.Path("a.avi")));
  // Frame 2 came after b was deleted, so its presence shows that a's file could still be written.
  EXPECT_EQ(frames, (std::vector<std::vector<uint8_t>>{CamFrame(1), CamFrame(2)}));
  rectest::ExpectFfprobeAgrees(fa.Path("a.avi"));
}

TEST(RecordingControl, AnAviPastTheSizeLimitGoesOnInTheNextFile) {
  npktest::ControlFixture f;
  struct Restore {
    // The limit belongs to the AVI object of the whole process. The destructor puts it back even
    // if the test ends early, or later tests would split their files too.
    ~Restore() { npk::Avi().SplitLimit = npk::kAviSplitLimit; }
  } restore;
  TNPKaltoPlugin& c = Idle(f, {{"filename", "cam.avi"}});
  // 8048 bytes, small enough that ten frames need more than one file. It is set after Idle, so the
  // first part is already open and the limit acts on the frames that follow.
  npk::Avi().SplitLimit = 2048 + 3 * 2000;
  for (int n = 1; n <= 10; ++n) Feed(c, CamFrame(n));
  // Only the start of the name is checked, since the number of parts depends on how large the
  // frames turn out.
  EXPECT_EQ(c.Recording.DownloadPath.substr(0, f.Path("cam-").size()), f.Path("cam-"));
  EXPECT_EQ(Status(c), "Recording continues in " + c.Recording.DownloadPath);
  // Kept before the stop so that the closing message can be compared with the part that was being
  // written.
  const std::string last = c.Recording.DownloadPath;
  c.StopLivin();
  EXPECT_EQ(Status(c), "Downloaded file " + last);
  size_t total = 0;
  // AviPart still has the number of the last part after the stop. The first part has no number in
  // its name, the second is cam-2.avi.
  for (int p = 1; p <= npk::Avi().AviPart; ++p) {
    const std::string path = p == 1 ? f.Path("cam.avi") : f.Path("cam-" + std::to_string(p) + ".avi");
    const auto scan = npk::ScanRecording(rectest::ReadBytes(path));
    EXPECT_TRUE(scan.damage.empty()) << path << ": " << scan.damage.front();
    total += scan.frames.size();
    rectest::ExpectFfprobeAgrees(path);
  }
  // The sum over all parts shows that no frame was lost or written twice where one file ends and
  // the next begins.
  EXPECT_EQ(total, 10u);
}

TEST(RecordingControl, ANextPartThatCannotBeCreatedEndsTheRecording) {
  npktest::ControlFixture f;
  struct Restore {
    ~Restore() { npk::Avi().SplitLimit = npk::kAviSplitLimit; }
  } restore;
  // Part 2 cannot be created (a full directory, a lost permission).
  struct RefuseSecondPart {
    // Members are initialised before the constructor's body runs, so this holds the real factory
    // before it is replaced.
    npk::TOutputFileFactory saved = npk::OutputFileFactory();
    RefuseSecondPart() {
      npk::OutputFileFactory() = [](const npk::TFilePlace& place, int& error) {
        // All other files are created as usual, among them part 1, which Idle opens through this
        // same factory.
        if (!place.path.ends_with("cam-2.avi")) return npk::CreatePosixFile(place, error);
        // EACCES is what becomes "Permission denied" in the message. The null pointer returned
        // with it says that there is no file.
        error = EACCES;
        return std::unique_ptr<npk::TOutputFile>();
      };
    }
    ~RefuseSecondPart() { npk::OutputFileFactory() = saved; }
  } refuse;
  TNPKaltoPlugin& c = Idle(f, {{"filename", "cam.avi"}});
  npk::Avi().SplitLimit = 2048 + 3 * 2000;
  for (int n = 1; n <= 10; ++n) Feed(c, CamFrame(n));
  const std::string message =
      "Download terminated: cannot create " + f.Path("cam-2.avi") + ": Permission denied";
  // Frames go on arriving after the failed split, and the message still stands after the tenth.
  EXPECT_EQ(Status(c), message);
  EXPECT_FALSE(c.Recording.Downloading);
  EXPECT_FALSE(c.AviOpenHere());
  const auto scan = npk::ScanRecording(rectest::ReadBytes(f.Path("cam.avi")));
  // Part 1 is complete and readable although the recording ended at the change to part 2.
  EXPECT_TRUE(scan.damage.empty()) << scan.damage.front();
  EXPECT_GE(scan.frames.size(), 2u);
  rectest::ExpectFfprobeAgrees(f.Path("cam.avi"));
}

TEST(RecordingControl, ARestartThatRecordedNothingLeavesNoEmptyAvi) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f, {{"filename", "cam.avi"}});
  // Looks at the folder afresh with each call. A set makes the order in which the directory is
  // listed unimportant.
  const auto names = [&] {
    std::set<std::string> n;
    for (const auto& e : std::filesystem::directory_iterator(f.dir.path().toStdString()))
      if (e.path().extension() == ".avi") n.insert(e.path().filename().string());
    return n;
  };
  // Restarts as the menu makes them: each closes the part and opens the next.
  for (int n = 0; n < 3; ++n) c.InitialiseDownloadFile();
  // A part without frames gives its name back, so three restarts still leave just cam.avi and no
  // trail of numbered empty files.
  EXPECT_EQ(names(), std::set<std::string>{"cam.avi"});
  EXPECT_EQ(c.Recording.DownloadPath, f.Path("cam.avi"));
  Feed(c, CamFrame(1));
  for (int n = 0; n < 3; ++n) c.InitialiseDownloadFile();
  // The first of these restarts closes cam.avi with its one frame and opens cam-2.avi. The other
  // two find that part empty and use its name again, so there is no cam-3.avi.
  EXPECT_EQ(names(), (std::set<std::string>{"cam.avi", "cam-2.avi"}));
  EXPECT_EQ(rectest::FramesOf(rectest::ReadBytes(f.Path("cam.avi"))).size(), 1u);
  Feed(c, CamFrame(2));
  c.StopLivin();
  EXPECT_EQ(Status(c), "Downloaded file " + f.Path("cam-2.avi"));
  // The frame fed after the restarts is in the second part alone, and the first part was not
  // opened again.
  EXPECT_EQ(rectest::FramesOf(rectest::ReadBytes(f.Path("cam-2.avi"))),
            std::vector<std::vector<uint8_t>>{CamFrame(2)});
}

TEST(RecordingControl, AviCaptionsAndTimeStampsOfFramesWithoutTheirOwn) {
  // Must be the same comment that CamFrame(1) builds, whose seconds are 10 + 1. The checks below
  // compare with it.
  const std::string comment = CameraComment(1, "23/12/2026", "14:05:11");
  const auto withComment = CamFrame(1);
  const auto without = rectest::Frame(48, 32, "", 2);
  for (const char* width : {"0", "24"}) {  // stored as received; re-encoded to another size
    npktest::ControlFixture f;
    // With 0 the pictures keep their width of 48 and their bytes; 24 halves the width and so
    // forces a new encoding.
    TNPKaltoPlugin& c = Idle(f, {{"filename", "cam.avi"}, {"aviwidth", width}});
    Feed(c, withComment);
    Feed(c, without);
    c.StopLivin();
    const auto file = rectest::ReadBytes(f.Path("cam.avi"));
    const auto scan = npk::ScanRecording(file);
    ASSERT_EQ(scan.frames.size(), 2u) << width;
    EXPECT_TRUE(scan.damage.empty()) << width << ": " << scan.damage.front();
    // The frame without a comment is captioned from the last comment.
    EXPECT_EQ(scan.frames[1].text, npk::AviDefaultText(comment)) << width;
    // A re-encoded frame keeps its comment, and so its time stamp.
    const auto frames = rectest::FramesOf(file);
    EXPECT_EQ(npk::ReadFrameMarkers(frames[0]).comment, comment) << width;
    // The borrowed caption stays in the AVI's text. No comment is written into the picture itself,
    // which would give it a time stamp it never had.
    EXPECT_FALSE(npk::ReadFrameMarkers(frames[1]).comment) << width;
    EXPECT_EQ(scan.avi->width, std::string(width) == "24" ? 24u : 48u);
  }
}

// Every file under dir but the settings file.
std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (!e.is_directory() && !e.is_symlink() && e.path().filename() != "NPKalto.ini")
      files.push_back(e.path().string());
  return files;
}

// What a page's (or a script's) "directory" and "filename" record into: a
// file beneath the user's recording folder, or nothing, and why.
TEST(RecordingControl, APageRecordsOnlyBeneathTheRecordingFolder) {
  // Slashes are tidied before use: "site//gate/" with "CAM.JPG" gives site/gate/CAM.JPG under the
  // recording folder. Missing folders on the way are created, as only {rec} and {out} exist at the
  // start.
  struct Case {
    std::string directory, filename;  // "{out}": a folder outside the recording folder
    std::string recordedTo;           // beneath the recording folder; empty: refused
    std::string message;              // "{rec}": the recording folder
    bool byScript = false;            // PARAM "directory" and "filename" instead of the page's
    bool gateLeadsOut = false;        // the recording folder's "gate" is a link to {out}
  } cases[] = {
      {"", "cam.mjp", "cam.mjp", "Saving to: {rec}/cam.mjp"},
      {"gate", "cam.avi", "gate/cam.avi", "Saving to: {rec}/gate/cam.avi"},
      {"site//gate/", "CAM.JPG", "site/gate/CAM.JPG", "Saving to: {rec}/site/gate/CAM.JPG"},
      {"", "gate/cam.mjp", "gate/cam.mjp", "Saving to: {rec}/gate/cam.mjp"},
      {"yard", "cam.mjp", "yard/cam.mjp", "Saving to: {rec}/yard/cam.mjp", true},
      {"{out}", "authorized_keys", "",
       "Download terminated: a page records only into the recording folder ({rec})"},
      {"{out}", "cam.avi", "", "Download terminated: a page records only into the recording folder ({rec})"},
      {"{out}", "cam.mjp", "", "Download terminated: a page records only into the recording folder ({rec})",
       true},
      {"", "{out}/cam.mjp", "", "Download terminated: a page records only into the recording folder ({rec})"},
      {"../out", "cam.mjp", "", "Download terminated: directory ../out has a \"..\" segment"},
      {"", "../out/cam.mjp", "", "Download terminated: file name ../out/cam.mjp has a \"..\" segment"},
      {"", "sub/../../x.avi", "", "Download terminated: file name sub/../../x.avi has a \"..\" segment"},
      {".ssh", "cam.jpg", "", "Download terminated: directory .ssh names a hidden folder (.ssh)"},
      {"", "a/.config/cam.jpg", "",
       "Download terminated: file name a/.config/cam.jpg names a hidden folder (.config)"},
      {"", ".cam.jpg", "", "Download terminated: file name .cam.jpg starts with \".\""},
      {"gate", "authorized_keys", "",
       "Download terminated: file name authorized_keys does not end in .jpg, .mjp or .avi"},
      {"", "camera", "", "Download terminated: file name camera does not end in .jpg, .mjp or .avi"},
      {"", "notes.txt", "", "Download terminated: file name notes.txt does not end in .jpg, .mjp or .avi"},
      {"", "cam.mkv", "", "Download terminated: file name cam.mkv does not end in .jpg, .mjp or .avi"},
      {"", "*.txt", "", "Download terminated: file name *.txt does not end in .jpg, .mjp or .avi"},
      {"", "cam\nera.mjp", "", "Download terminated: file name has a control character"},
      {"ga\tte", "cam.mjp", "", "Download terminated: directory has a control character"},
      {"gate", "cam.mjp", "",
       "Download terminated: cannot create {rec}/gate/cam.mjp: a link on the way leads out of the recording "
       "folder",
       false, true},
  };
  for (const auto& k : cases) {
    npktest::ControlFixture f;
    // The two folders are siblings, so "../out" leads from the recording folder to a folder that
    // exists. A refusal then comes from the path itself and not from a missing folder.
    const std::string rec = f.Path("rec"), out = f.Path("out");
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(rec);
    if (k.gateLeadsOut) std::filesystem::create_directory_symlink(out, rec + "/gate");
    // Fills in the real folders, in the paths as well as in the expected messages. Neither
    // folder's path contains a key, so the inner loop ends.
    const auto expand = [&](std::string s) {
      for (const auto& [key, value] : {std::pair{"{rec}", rec}, std::pair{"{out}", out}})
        for (size_t at; (at = s.find(key)) != std::string::npos;)
          s.replace(at, std::string(key).size(), value);
      return s;
    };
    const std::string what = k.directory + " " + k.filename;
    std::vector<std::pair<std::string, std::string>> page;
    // For a script the control gets neither parameter when it is created, so that the two PARAM
    // calls are the only source of the names.
    if (!k.byScript) page = {{"directory", expand(k.directory)}, {"filename", expand(k.filename)}};
    TNPKaltoPlugin& c = Idle(f, page, 5, rec);
    if (k.byScript) {
      // PARAM takes pointers, so name and value need variables, which the second call uses again.
      // The calls come after Idle but before the first frame, early enough for a raw recording to
      // use them.
      npk::WideString name = u"directory",
                      value = QString::fromStdString(expand(k.directory)).toStdU16String();
      ASSERT_EQ(c.PARAM(&name, &value), npk::S_OK);
      name = u"filename";
      value = QString::fromStdString(expand(k.filename)).toStdU16String();
      ASSERT_EQ(c.PARAM(&name, &value), npk::S_OK);
    }
    Feed(c, CamFrame(1));
    // Refused or not, the first frame is fed in each case, and the status must then explain the
    // outcome.
    EXPECT_EQ(Status(c), expand(k.message)) << what;
    if (k.recordedTo.empty()) {
      EXPECT_FALSE(c.Recording.Downloading) << what;
      // The search covers the whole directory of the fixture, with {out} in it, so a file written
      // outside the recording folder is found as well.
      const auto files = FilesUnder(f.dir.path().toStdString());
      EXPECT_TRUE(files.empty()) << what << ": " << files.front();
    } else {
      const std::string path = rec + "/" + k.recordedTo;
      EXPECT_EQ(c.Recording.DownloadPath, path) << what;
      EXPECT_EQ(rectest::FramesOf(rectest::ReadBytes(path)), std::vector<std::vector<uint8_t>>{CamFrame(1)})
          << what;
      // The recording is the only new file: no copy or leftover stands beside it.
      EXPECT_EQ(FilesUnder(f.dir.path().toStdString()), std::vector<std::string>{path}) << what;
    }
    c.StopLivin();
  }
}

// An existing file is never replaced, whatever it holds: the recording takes
// the next free name and says so.
TEST(RecordingControl, ARecordingNeverReplacesAFile) {
  // This one is a real picture, the notes below are plain text. Both must survive, so whether a
  // file looks like a recording makes no difference.
  const std::vector<uint8_t> holiday = rectest::Frame(64, 48, "my holiday", 3);  // a real JPEG
  const std::vector<uint8_t> notes = {'m', 'y', ' ', 'n', 'o', 't', 'e', 's', '\n'};
  struct Case {
    std::string filename;
    std::vector<std::string> existing;  // in the way; "clip.avi" is made by ffmpeg
    // kept is the name that was asked for, even if numbered files are in the way too: with rec.mjp
    // and rec-2.mjp present, the recording goes to rec-3.mjp and the message names rec.mjp.
    std::string recordedTo, kept;
  } cases[] = {
      {"holiday.jpg", {"holiday.jpg"}, "holiday-2.jpg", "holiday.jpg"},
      {"clip.avi", {"clip.avi"}, "clip-2.avi", "clip.avi"},
      {"rec.mjp", {"rec.mjp", "rec-2.mjp"}, "rec-3.mjp", "rec.mjp"},
      {"link.mjp", {"link.mjp"}, "link-2.mjp", "link.mjp"},  // a link to the user's file
  };
  for (const auto& k : cases) {
    npktest::ControlFixture f;
    // What each file held before the recording, for the comparison at the end of the case.
    std::map<std::string, std::vector<uint8_t>> before;
    for (const std::string& name : k.existing) {
      if (name == "clip.avi") {
        const auto made = npktest::RunProgram({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                               "testsrc=size=64x48:rate=5", "-frames:v", "3", "-c:v", "mjpeg",
                                               f.Path(name)});
        // The skip leaves the whole test, so without a working ffmpeg the cases after this one are
        // not run either.
        if (made.exitCode != 0) GTEST_SKIP() << "ffmpeg cannot make an AVI: " << made.err;
      } else if (name == "link.mjp") {
        // The target is written first so that the link leads to a real file. Writing through the
        // link would change the notes without touching the link itself.
        rectest::WriteBytes(f.Path("notes.txt"), notes);
        std::filesystem::create_symlink(f.Path("notes.txt"), f.Path(name));
      } else {
        // The rec files hold a proper record, so even an earlier recording of the viewer's own is
        // neither overwritten nor added to.
        rectest::WriteBytes(f.Path(name), name == "holiday.jpg" ? holiday : Record(CamFrame(7), true));
      }
      before[name] = rectest::ReadBytes(f.Path(name));
    }
    TNPKaltoPlugin& c = Idle(f, {{"filename", k.filename}});
    Feed(c, CamFrame(1));
    EXPECT_EQ(Status(c),
              "Recording to " + f.Path(k.recordedTo) + ": " + f.Path(k.kept) + " exists and is kept")
        << k.filename;
    c.StopLivin();
    const auto recorded = rectest::ReadBytes(f.Path(k.recordedTo));
    // Exactly one frame: the new file starts empty and takes over nothing from the file it stepped
    // aside for.
    EXPECT_EQ(rectest::FramesOf(recorded).size(), 1u) << k.filename;
    for (const auto& [name, bytes] : before) EXPECT_EQ(rectest::ReadBytes(f.Path(name)), bytes) << name;
    if (k.filename == "link.mjp") {
      // The target is also read under its own name, so the check doesn't depend on the link still
      // being there.
      EXPECT_EQ(rectest::ReadBytes(f.Path("notes.txt")), notes);
    }
  }
}
