// The frame path with decode workers against the frame path without: the
// same stream must show the same pictures per panel, in the same order, and
// hand the recorder the same bytes; a restart must show nothing of what was
// still decoding. The owner's thread is the test's: it cuts, waits for the
// workers' wake-up and takes their pictures, as the control does.
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "PanelTargets.h"
#include "TestSupport.h"
#include "pipeline/DecodePool.h"
#include "pipeline/FramePath.h"

namespace {

using Bytes = std::vector<uint8_t>;
using npk::TPanelPicture;

// Camera `camera`'s frame number `n`: its own pattern, so a picture shown in
// the wrong panel or out of order shows.
// Camera 4's pictures are large enough that, left to choose, the frame path
// always hands them to a worker, while it decodes the small ones itself when
// nothing is in flight.
Bytes CameraFrame(int camera, int n, uint8_t base = 0) {
  npktest::JpegRecipe r;
  r.width = camera == 4 ? 1024 : 48;
  r.height = camera == 4 ? 640 : 32;
  r.comments = {"NAME:Cam " + std::to_string(camera) + "\nNUMBER:" + std::to_string(camera) +
                "\nVMDZONE:" + std::to_string(camera) + ",0,0,40,40\nANGLE:" + (n % 2 ? "180" : "0")};
  r.pixel = [=](int x, int y, int c) {
    return static_cast<uint8_t>(base + x * (camera + 3) + y * (n + 5) + c * 70 + camera * 17 + n * 29);
  };
  return npktest::MakeJpeg(r);
}

// The same frame with an impossible marker inside its scan: the decoder fails.
Bytes Broken(Bytes jpeg) {
  const uint8_t sos[] = {0xFF, 0xDA};
  auto at = std::search(jpeg.begin(), jpeg.end(), std::begin(sos), std::end(sos));
  at[14] = 0xFF;
  at[15] = 0xFF;
  at[16] = 0xC8;
  return jpeg;
}

std::string Boundary() {
  return "\r\n--frame\r\nContent-Type: image/jpeg\r\n\r\n";
}

// Panels of different sizes, one smaller than a third of the picture (planes).
struct Panels : npktest::PanelTargets {
  Panels() : PanelTargets([](int n) { return QSize(12 + 4 * n, 8 + 3 * n); }) {}
};

// What each panel showed, in order, and everything else the path said.
struct Sink final : npk::IFramePathSink {
  explicit Sink(Panels& p) : panels(p) {}
  void ShowInPanel(int panel, const TPanelPicture& p) override {
    std::string line = "caption " + p.Caption + (p.TitleComment ? " titled" : "");
    if (p.Kind == TPanelPicture::TKind::Composed) {
      const QImage& shown = panels.next[static_cast<size_t>(panel)];
      pictures[panel].push_back(shown.copy());
      line += " picture " + std::to_string(p.ComposedSize.width()) + "x" +
              std::to_string(p.ComposedSize.height());
    }
    shows[panel].push_back(line);
  }
  void FrameCut(bool hadStart) override { cuts += hadStart ? 1 : 100; }
  void FrameProcessed(std::span<const uint8_t> frame, const std::string& caption) override {
    recorded.emplace_back(frame.begin(), frame.end());
    recordedCaptions.push_back(caption);
  }
  bool AlarmStripVisible(int) override { return false; }
  void AddPanelAlarmLine(int, std::string, int) override {}
  void MergePanelAlarmLines(int) override {}
  void DecodeFailed(const std::string&) override { ++failures; }
  void DecodeWarning(const std::string&) override {}

  Panels& panels;
  std::map<int, std::vector<QImage>> pictures;
  std::map<int, std::vector<std::string>> shows;
  std::vector<Bytes> recorded;
  std::vector<std::string> recordedCaptions;
  int cuts = 0, failures = 0;
};

// The owner's side of the workers' wake-up.
struct Wake {
  void Post() {
    std::lock_guard lock(mutex);
    posted = true;
    cv.notify_all();
  }
  // False when nothing came within the deadline (a hang).
  bool WaitAndClear() {
    std::unique_lock lock(mutex);
    const bool came = cv.wait_for(lock, std::chrono::seconds(20), [&] { return posted; });
    posted = false;
    return came;
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool posted = false;
};

struct Path {
  explicit Path(int threads) {
    state.DecodeThreads = threads;
    path.SetDecodeWake([this] { wake.Post(); });
  }
  // The control's frame loop over a buffer: cut, drop what was consumed,
  // and wait for the workers while frames wait for their panels.
  void Run(Bytes bytes, const npk::TFramePathInputs& in) {
    for (int guard = 0; guard < 10000; ++guard) {
      const auto pass = path.CutFrames(bytes, in);
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(pass.consumed));
      if (pass.outOfTime) continue;
      if (!pass.waiting && !path.DecodesInFlight()) return;
      ASSERT_TRUE(wake.WaitAndClear()) << "the workers never handed back";
      path.ShowDecoded();
      if (!pass.waiting && !path.DecodesInFlight()) return;
    }
    FAIL() << "the loop never ended";
  }

  npk::TFramePathState state;
  Panels panels;
  Sink sink{panels};
  Wake wake;
  npk::TFramePath path{state, panels, sink};
};

npk::TFramePathInputs FourCameras() {
  npk::TFramePathInputs in;
  in.Routing.MultiCamera = true;
  in.Routing.SeqCount = 5;
  // Camera 2 in two panels: one frame, two pictures.
  in.Routing.SeqCamera = {0, 1, 2, 3, 4, 2};
  in.Comment.VmdActive = true;
  return in;
}

}  // namespace

TEST(DecodePool, PanelsShowWhatTheSingleThreadPathShowsInStreamOrder) {
  // Four cameras interleaved, six frames each, one of camera 3's broken in
  // the middle, a boundary before each.
  Bytes stream;
  for (int n = 0; n < 6; ++n)
    for (int camera = 1; camera <= 4; ++camera) {
      const std::string b = Boundary();
      stream.insert(stream.end(), b.begin(), b.end());
      const Bytes frame = camera == 3 && n == 2 ? Broken(CameraFrame(camera, n)) : CameraFrame(camera, n);
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
  Path single(1);
  single.Run(stream, FourCameras());
  ASSERT_EQ(single.path.DecodeThreadsInUse(), 1);
  for (int threads : {2, 4, 0}) {
    SCOPED_TRACE("decodethreads=" + std::to_string(threads));
    Path pool(threads);
    pool.Run(stream, FourCameras());
    EXPECT_EQ(pool.sink.shows, single.sink.shows);
    for (int panel = 1; panel <= 5; ++panel) {
      SCOPED_TRACE("panel " + std::to_string(panel));
      const auto& a = pool.sink.pictures[panel];
      const auto& b = single.sink.pictures[panel];
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << "picture " << i << " differs";
    }
    EXPECT_EQ(pool.sink.recorded, single.sink.recorded) << "the recorder's frames, byte for byte, in order";
    EXPECT_EQ(pool.sink.recordedCaptions, single.sink.recordedCaptions);
    EXPECT_EQ(pool.sink.cuts, 24);
    EXPECT_EQ(pool.sink.failures, 1);
    EXPECT_EQ(pool.state.FrameCount, 24);
  }
  // The broken frame changed no picture, but its caption came.
  EXPECT_EQ(single.sink.pictures[3].size(), 5u);
  EXPECT_EQ(single.sink.shows[3].size(), 6u);
  EXPECT_EQ(single.sink.pictures[2].size(), 6u);
  EXPECT_EQ(single.sink.pictures[5].size(), 6u);
}

TEST(DecodePool, ARestartShowsNothingOfTheFramesStillDecoding) {
  Path p(3);
  npk::TFramePathInputs in = FourCameras();
  Bytes old;
  for (int camera = 1; camera <= 4; ++camera) {
    const Bytes f = CameraFrame(camera, 0, 0);
    old.insert(old.end(), f.begin(), f.end());
  }
  // Held: every frame is queued, one waits for its panel, none is shown.
  npk::TDecodePool::HoldWorkersForTest(true);
  struct Release {
    ~Release() { npk::TDecodePool::HoldWorkersForTest(false); }
  } release;
  const auto pass = p.path.CutFrames(old, in);
  EXPECT_EQ(pass.consumed, old.size());
  EXPECT_TRUE(p.path.DecodesInFlight());
  const auto again = p.path.CutFrames(old, in);
  EXPECT_TRUE(again.waiting) << "camera 1's frame waits for its panel";
  EXPECT_EQ(again.consumed, 0u);
  EXPECT_EQ(p.sink.recorded.size(), 4u) << "recorded as they were cut";

  p.path.DropDecodes();
  EXPECT_FALSE(p.path.Waiting());
  EXPECT_FALSE(p.path.DecodesInFlight());
  npk::TDecodePool::HoldWorkersForTest(false);
  // The next connection's frames, one per camera.
  Bytes fresh;
  for (int camera = 1; camera <= 4; ++camera) {
    const Bytes f = CameraFrame(camera, 1, 100);
    fresh.insert(fresh.end(), f.begin(), f.end());
  }
  p.Run(fresh, in);
  for (int panel = 1; panel <= 5; ++panel) ASSERT_EQ(p.sink.pictures[panel].size(), 1u) << panel;

  // What the plain path shows of the fresh frames alone.
  Path single(1);
  single.Run(fresh, in);
  for (int panel = 1; panel <= 5; ++panel)
    EXPECT_TRUE(p.sink.pictures[panel][0] == single.sink.pictures[panel][0]) << "panel " << panel;
  EXPECT_EQ(p.sink.cuts, 4) << "the dropped frames are never counted as shown";
  // Joined at once, with nothing left to show.
  p.path.StopDecoding();
  EXPECT_FALSE(p.path.ShowDecoded());
}
