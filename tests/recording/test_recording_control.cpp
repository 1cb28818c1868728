// The control's recording fed frame by frame (no connection): the three
// kinds, names, the two guards, failed writes and the end of a recording.
#include <gtest/gtest.h>

#include <QPushButton>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>

#include "ControlFixture.h"
#include "RecordingTestSupport.h"
#include "recording/ProcessAvi.h"
#include "recording/RecordForms.h"
#include "recording/avi.h"

using npk::TNPKaltoPlugin;
using rectest::CameraComment;

namespace {

std::vector<uint8_t> CamFrame(int seed, int width = 48, int height = 32) {
  return rectest::Frame(width, height, CameraComment(1, "23/12/2026", "14:05:" + std::to_string(10 + seed)),
                        seed);
}

// A frame of more than 65536 bytes, still within the receive buffer.
std::vector<uint8_t> LargeFrame() {
  npktest::JpegRecipe r;
  r.comments = {CameraComment(1, "23/12/2026", "14:06:00"), std::string(40000, 'a'), std::string(40000, 'b')};
  return npktest::MakeJpeg(r);
}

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

std::string Status(const TNPKaltoPlugin& c) {
  return c.StatusBar1->Panels()[3].Text;
}

// A loaded control in debug mode: nothing connects; frames are put into its
// buffer by hand. FrameCount starts above 1, as on a live connection, unless
// the single-frame case is wanted.
// Without decode workers: each frame is shown by the pass that cuts it.
TNPKaltoPlugin& Idle(npktest::ControlFixture& f, std::vector<std::pair<std::string, std::string>> params,
                     int frameCount = 5, std::string directory = {}) {
  params.emplace_back("URL", "http://127.0.0.1:1/display_pic.cgi?cam=1");
  params.emplace_back("debug", "true");
  params.emplace_back("width", "352");
  params.emplace_back("height", "288");
  params.emplace_back("directory", directory.empty() ? f.dir.path().toStdString() : directory);
  params.emplace_back("decodethreads", "1");
  TNPKaltoPlugin& c = f.Create(params);
  c.CheckURL();
  c.Statistics.Running = true;
  c.FramePath.FrameCount = frameCount;
  c.InitialiseDownloadFile();
  return c;
}

void Feed(TNPKaltoPlugin& c, const std::vector<uint8_t>& frame) {
  const std::string boundary = "\r\n--x\r\nContent-Type: image/jpeg\r\n\r\n";
  std::memcpy(c.Connection.RecvBuffer.get() + c.Connection.BufLen, boundary.data(), boundary.size());
  c.Connection.BufLen += static_cast<int32_t>(boundary.size());
  std::memcpy(c.Connection.RecvBuffer.get() + c.Connection.BufLen, frame.data(), frame.size());
  c.Connection.BufLen += static_cast<int32_t>(frame.size());
  c.Statistics.Running = true;  // the statistics take it from the socket, which is closed here
  c.Mainloop();
}

}  // namespace

TEST(RecordingControl, RawKindsHoldTheFramesAsReceived) {
  const std::vector<uint8_t> a = CamFrame(1), big = LargeFrame(), b = CamFrame(2);
  ASSERT_GE(big.size(), npk::kMjpLargeFrame);
  struct Case {
    std::string filename;
    bool lengths;
  } cases[] = {{"cam.mjp", true}, {"CAM.MJP", true}, {"camera", false}, {"cam.jpg", false}};
  for (const auto& k : cases) {
    npktest::ControlFixture f;
    TNPKaltoPlugin& c = Idle(f, {{"filename", k.filename}});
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
    const auto scan = npk::ScanRecording(rectest::ReadBytes(path));
    EXPECT_TRUE(scan.damage.empty()) << k.filename << ": " << scan.damage.front();
  }
}

TEST(RecordingControl, ASingleFrameOnAClosedConnectionIsAJpegFile) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f, {{"filename", "cam.mjp"}}, 0);
  ASSERT_EQ(c.Connection.Livesocket->State(), npk::wsClosed);
  const auto a = CamFrame(1);
  Feed(c, a);
  EXPECT_EQ(c.Recording.DownloadPath, f.Path("cam.jpg"));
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
    TNPKaltoPlugin& c =
        f.Create(std::vector<std::pair<std::string, std::string>>{{"URL", "http://192.0.2.5:1/x"},
                                                                  {"debug", "true"},
                                                                  {"filename", k.filename},
                                                                  {"directory", f.dir.path().toStdString()}});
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
    EXPECT_EQ(c.RecordingSettings.DownloadFilename, name);
    c.StopLivin();
  }
}

TEST(RecordingControl, GuardsEndTheRecordingWithTheirMessages) {
  struct Case {
    const char* name;
    std::string filename;
    std::vector<std::pair<std::string, std::string>> params;
    std::function<void(TNPKaltoPlugin&)> setup;
    std::string message;
  } cases[] = {
      {"received bytes over the limit",
       "cam.mjp",
       {{"maxfilesize", "1000000"}},
       [](TNPKaltoPlugin& c) { c.Connection.State.RecvCount = 1200000; },
       "Download terminated: file size has reached limit of 976.56 KB"},
      {"free space unknown",
       "cam.mjp",
       {},
       [](TNPKaltoPlugin& c) { c.RecordingSettings.DownloadDirectory = "/no/such/directory"; },
       "Download terminated: not enough disk space (must be 9.54 MB)"},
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
    k.params.emplace_back("filename", k.filename);
    TNPKaltoPlugin& c = Idle(f, k.params);
    k.setup(c);
    Feed(c, CamFrame(1));
    EXPECT_FALSE(c.Recording.Downloading) << k.name;
    EXPECT_EQ(Status(c), k.message) << k.name;
    Feed(c, CamFrame(2));
    EXPECT_EQ(Status(c), k.message) << k.name;
    if (k.filename.ends_with(".avi")) {
      // The frame at which the guard failed is in the file, readable as it stands.
      const auto scan = npk::ScanRecording(rectest::ReadBytes(f.Path(k.filename)));
      EXPECT_EQ(scan.frames.size(), 1u);
      EXPECT_EQ(scan.avi->totalFrames, 1u);
      EXPECT_FFPROBE_FRAMES(f.Path(k.filename), 1);
    } else {
      EXPECT_FALSE(std::filesystem::exists(f.Path(k.filename))) << k.name;
    }
    c.StopLivin();
  }
}

TEST(RecordingControl, FailedWritesEndTheRecordingButNotThePictures) {
  const bool haveDevFull = std::filesystem::exists("/dev/full");
  struct Case {
    const char* name;
    std::string filename;
    std::function<void(npktest::ControlFixture&)> before;
    std::function<void(npktest::ControlFixture&, TNPKaltoPlugin&)> during;
    std::string message;  // with {} for the path
    int64_t capacity = 0;
    size_t framesKept = 0;
  } cases[] = {
      {"directory missing",
       "/no/such/directory/cam.mjp",
       {},
       {},
       "cannot create {}: No such file or directory"},
      {"disk full (a link to /dev/full)",
       "full.mjp",
       [](npktest::ControlFixture& f) { std::filesystem::create_symlink("/dev/full", f.Path("full.mjp")); },
       {},
       "cannot write {}: No space left on device"},
      {"avi on a full disk (a link to /dev/full)",
       "full.avi",
       [](npktest::ControlFixture& f) { std::filesystem::create_symlink("/dev/full", f.Path("full.avi")); },
       {},
       "cannot write {}: No space left on device"},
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
    if (k.filename.starts_with("full") && !haveDevFull) {
      std::cout << "[ skipped  ] " << k.name << ": no /dev/full\n";
      continue;
    }
    npktest::ControlFixture f;
    if (k.before) k.before(f);
    // Room for two frames and half of the third.
    const int64_t header = k.filename.ends_with(".avi") ? 2048 : 0;
    const int64_t perFrame = static_cast<int64_t>(frameSize) + (k.filename.ends_with(".avi") ? 60 : 2);
    std::optional<rectest::DiskFullScope> full;
    if (k.framesKept) full.emplace(header + 2 * perFrame + perFrame / 2);
    TNPKaltoPlugin& c = Idle(f, {{"filename", k.filename}});
    const std::string path = k.filename.starts_with('/') ? k.filename : f.Path(k.filename);
    for (int n = 1; n <= 4; ++n) {
      Feed(c, CamFrame(n));
      if (n == 2 && k.during) k.during(f, c);
    }
    std::string want = "Download terminated: " + k.message;
    want.replace(want.find("{}"), 2, path);
    EXPECT_EQ(Status(c), want) << k.name;
    EXPECT_FALSE(c.Recording.Downloading) << k.name;
    EXPECT_FALSE(c.Recording.DownloadFileOpen) << k.name;
    // The pictures go on.
    const int shown = c.FramePath.FrameCount;
    Feed(c, CamFrame(9, 64, 40));
    EXPECT_EQ(c.FramePath.FrameCount, shown + 1);
    EXPECT_EQ(c.Image[1]->PictureSize().width(), 64) << k.name;
    if (k.framesKept) {
      const auto file = rectest::ReadBytes(path);
      EXPECT_EQ(rectest::FramesOf(file).size(), k.framesKept) << k.name;
      const auto scan = npk::ScanRecording(file);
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
  EXPECT_EQ(Status(c), "Downloaded 5 images to ");
  EXPECT_TRUE(c.Recording.Downloading);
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
  f.control = nullptr;
  EXPECT_FALSE(npk::Avi().AviOpen);
  const auto file = rectest::ReadBytes(f.Path("cam.avi"));
  const auto scan = npk::ScanRecording(file);
  EXPECT_TRUE(scan.damage.empty()) << scan.damage.front();
  ASSERT_EQ(scan.frames.size(), 3u);
  EXPECT_EQ(rectest::FramesOf(file)[2], CamFrame(3));
  EXPECT_NE(scan.frames[0].text.find("Depot 1:Gate"), std::string::npos) << scan.frames[0].text;
  EXPECT_FFPROBE_FRAMES(f.Path("cam.avi"), 3);
}

TEST(RecordingControl, OneAviPerProcessAndNoControlTouchesAnothersFile) {
  npktest::ControlFixture fa, fb;
  TNPKaltoPlugin& a = Idle(fa, {{"filename", "a.avi"}});
  Feed(a, CamFrame(1));
  TNPKaltoPlugin& b = Idle(fb, {{"filename", "b.avi"}});
  EXPECT_FALSE(b.Recording.Downloading);
  EXPECT_EQ(Status(b), "Download terminated: another viewer in this program is recording an AVI file");
  Feed(b, CamFrame(7));
  delete fb.control;
  fb.control = nullptr;
  ASSERT_TRUE(a.AviOpenHere()) << "b's end left a's recording open";
  Feed(a, CamFrame(2));
  a.StopLivin();
  const auto frames = rectest::FramesOf(rectest::ReadBytes(fa.Path("a.avi")));
  EXPECT_EQ(frames, (std::vector<std::vector<uint8_t>>{CamFrame(1), CamFrame(2)}));
  rectest::ExpectFfprobeAgrees(fa.Path("a.avi"));
}

TEST(RecordingControl, AnAviPastTheSizeLimitGoesOnInTheNextFile) {
  npktest::ControlFixture f;
  struct Restore {
    ~Restore() { npk::Avi().SplitLimit = npk::kAviSplitLimit; }
  } restore;
  TNPKaltoPlugin& c = Idle(f, {{"filename", "cam.avi"}});
  npk::Avi().SplitLimit = 2048 + 3 * 2000;
  for (int n = 1; n <= 10; ++n) Feed(c, CamFrame(n));
  EXPECT_EQ(c.Recording.DownloadPath.substr(0, f.Path("cam-").size()), f.Path("cam-"));
  EXPECT_EQ(Status(c), "Recording continues in " + c.Recording.DownloadPath);
  const std::string last = c.Recording.DownloadPath;
  c.StopLivin();
  EXPECT_EQ(Status(c), "Downloaded file " + last);
  size_t total = 0;
  for (int p = 1; p <= npk::Avi().AviPart; ++p) {
    const std::string path = p == 1 ? f.Path("cam.avi") : f.Path("cam-" + std::to_string(p) + ".avi");
    const auto scan = npk::ScanRecording(rectest::ReadBytes(path));
    EXPECT_TRUE(scan.damage.empty()) << path << ": " << scan.damage.front();
    total += scan.frames.size();
    rectest::ExpectFfprobeAgrees(path);
  }
  EXPECT_EQ(total, 10u);
}

TEST(RecordingControl, ANextPartThatCannotBeCreatedEndsTheRecording) {
  npktest::ControlFixture f;
  struct Restore {
    ~Restore() { npk::Avi().SplitLimit = npk::kAviSplitLimit; }
  } restore;
  std::filesystem::create_directory(f.Path("cam-2.avi"));  // in the way of part 2
  TNPKaltoPlugin& c = Idle(f, {{"filename", "cam.avi"}});
  npk::Avi().SplitLimit = 2048 + 3 * 2000;
  for (int n = 1; n <= 10; ++n) Feed(c, CamFrame(n));
  const std::string message =
      "Download terminated: cannot create " + f.Path("cam-2.avi") + ": Is a directory";
  EXPECT_EQ(Status(c), message);
  EXPECT_FALSE(c.Recording.Downloading);
  EXPECT_FALSE(c.AviOpenHere());
  const auto scan = npk::ScanRecording(rectest::ReadBytes(f.Path("cam.avi")));
  EXPECT_TRUE(scan.damage.empty()) << scan.damage.front();
  EXPECT_GE(scan.frames.size(), 2u);
  rectest::ExpectFfprobeAgrees(f.Path("cam.avi"));
}

TEST(RecordingControl, ARestartThatRecordedNothingLeavesNoEmptyAvi) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f, {{"filename", "cam.avi"}});
  const auto names = [&] {
    std::set<std::string> n;
    for (const auto& e : std::filesystem::directory_iterator(f.dir.path().toStdString()))
      if (e.path().extension() == ".avi") n.insert(e.path().filename().string());
    return n;
  };
  // Restarts as the menu makes them: each closes the part and opens the next.
  for (int n = 0; n < 3; ++n) c.InitialiseDownloadFile();
  EXPECT_EQ(names(), std::set<std::string>{"cam.avi"});
  EXPECT_EQ(c.Recording.DownloadPath, f.Path("cam.avi"));
  Feed(c, CamFrame(1));
  for (int n = 0; n < 3; ++n) c.InitialiseDownloadFile();
  EXPECT_EQ(names(), (std::set<std::string>{"cam.avi", "cam-2.avi"}));
  EXPECT_EQ(rectest::FramesOf(rectest::ReadBytes(f.Path("cam.avi"))).size(), 1u);
  Feed(c, CamFrame(2));
  c.StopLivin();
  EXPECT_EQ(Status(c), "Downloaded file " + f.Path("cam-2.avi"));
  EXPECT_EQ(rectest::FramesOf(rectest::ReadBytes(f.Path("cam-2.avi"))),
            std::vector<std::vector<uint8_t>>{CamFrame(2)});
}

TEST(RecordingControl, AviCaptionsAndTimeStampsOfFramesWithoutTheirOwn) {
  const std::string comment = CameraComment(1, "23/12/2026", "14:05:11");
  const auto withComment = CamFrame(1);
  const auto without = rectest::Frame(48, 32, "", 2);
  for (const char* width : {"0", "24"}) {  // stored as received; re-encoded to another size
    npktest::ControlFixture f;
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
    EXPECT_FALSE(npk::ReadFrameMarkers(frames[1]).comment) << width;
    EXPECT_EQ(scan.avi->width, std::string(width) == "24" ? 24u : 48u);
  }
}

TEST(RecordingControl, AFileThatIsNoRecordingIsKeptAndANameStaysInItsDirectory) {
  const std::vector<uint8_t> notes = {'m', 'y', ' ', 'n', 'o', 't', 'e', 's', '\n'};
  const auto earlier = Record(CamFrame(7), true);  // an .mjp of an earlier run
  struct Case {
    std::string filename;  // "{}" for the test's directory
    std::string existing;  // the file in the way, or none
    std::vector<uint8_t> bytes;
    std::string recordedTo;  // empty: refused
    std::string message;     // with {} for the directory
  } cases[] = {
      {"notes.txt", "notes.txt", notes, "notes-2.txt",
       "Recording to {}/notes-2.txt: {}/notes.txt is not a recording and is kept"},
      {"{}/user.txt", "user.txt", notes, "user-2.txt",
       "Recording to {}/user-2.txt: {}/user.txt is not a recording and is kept"},
      {"cam.avi", "cam.avi", notes, "cam-2.avi",
       "Recording to {}/cam-2.avi: {}/cam.avi is not a recording and is kept"},
      {"rec.mjp", "rec.mjp", earlier, "rec.mjp", "Saving to: {}/rec.mjp"},  // replaced, as always
      {"../../x.mjp", "", {}, "", "Download terminated: file name ../../x.mjp has a \"..\" segment"},
      {"sub/../../x.avi", "", {}, "", "Download terminated: file name sub/../../x.avi has a \"..\" segment"},
      {"cam\nera.mjp", "", {}, "", "Download terminated: file name has a control character"},
  };
  for (const auto& k : cases) {
    npktest::ControlFixture f;
    const std::string dir = f.dir.path().toStdString();
    const auto expand = [&](std::string s) {
      for (size_t at; (at = s.find("{}")) != std::string::npos;) s.replace(at, 2, dir);
      return s;
    };
    if (!k.existing.empty()) rectest::WriteBytes(f.Path(k.existing), k.bytes);
    // A refused name is given in a directory two levels down, so that a
    // name that escaped would still land in the test's own directory.
    const std::string down = f.Path("a/b");
    std::filesystem::create_directories(down);
    TNPKaltoPlugin& c = Idle(f, {{"filename", expand(k.filename)}}, 5, k.recordedTo.empty() ? down : dir);
    Feed(c, CamFrame(1));
    EXPECT_EQ(Status(c), expand(k.message)) << k.filename;
    if (k.recordedTo.empty()) {
      EXPECT_FALSE(c.Recording.Downloading) << k.filename;
      std::vector<std::string> files;
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (!e.is_directory()) files.push_back(e.path().string());
      EXPECT_TRUE(files.empty()) << k.filename << ": " << files.front();
    } else {
      EXPECT_EQ(rectest::FramesOf(rectest::ReadBytes(f.Path(k.recordedTo))),
                std::vector<std::vector<uint8_t>>{CamFrame(1)})
          << k.filename;
      if (k.recordedTo != k.existing) {
        EXPECT_EQ(rectest::ReadBytes(f.Path(k.existing)), k.bytes) << k.filename;
      }
    }
    c.StopLivin();
  }
}
