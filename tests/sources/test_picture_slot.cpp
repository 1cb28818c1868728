// The hand-over between a worker and the window's thread: the latest picture
// wins, one wake-up until taken, events in order and bounded; and the URL
// text work of the RTSP sources.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sources/PicturePool.h"
#include "sources/PictureSlot.h"
#include "sources/SourceEvents.h"
#include "sources/SourceFactory.h"
#include "sources/SourceUrl.h"

namespace npk {
namespace {

QImage Filled(int value) {
  QImage image(8, 4, QImage::Format_RGB32);
  image.fill(qRgb(value & 0xFF, 0, 0));
  return image;
}

TEST(PictureSlot, LatestPictureWinsAndWakesOnceUntilTaken) {
  int wakes = 0;
  TPictureSlot slot([&] { ++wakes; });
  EXPECT_FALSE(slot.Take());

  for (int i = 1; i <= 3; ++i) EXPECT_EQ(slot.Publish(Filled(i), {}), static_cast<uint64_t>(i));
  EXPECT_EQ(wakes, 1);  // three publishes, one wake-up
  EXPECT_EQ(slot.Overwritten(), 2u);

  auto taken = slot.Take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->info.sequence, 3u);
  EXPECT_EQ(taken->picture.pixel(0, 0), qRgb(3, 0, 0));
  EXPECT_GE(taken->info.published.time_since_epoch().count(), 1);
  EXPECT_FALSE(slot.Take());  // nothing new

  slot.Publish(Filled(4), {});
  EXPECT_EQ(wakes, 2);  // taken, so the next publish wakes again
  EXPECT_EQ(slot.Published(), 4u);
  EXPECT_EQ(slot.Overwritten(), 2u);
}

// A worker publishing as fast as it can while the owner takes: every wake-up
// finds the newest picture, sequences only grow, and the last one is never
// lost (the owner is always woken after it).
TEST(PictureSlot, WorkerAndOwnerRaceWithoutLosingTheLastPicture) {
  std::atomic<int> wakes{0};
  TPictureSlot slot([&] { wakes.fetch_add(1); });
  constexpr int kPictures = 20000;
  std::thread worker([&] {
    QImage image(4, 4, QImage::Format_RGB32);
    for (int i = 1; i <= kPictures; ++i) slot.Publish(image, {});
  });
  uint64_t last = 0;
  int takes = 0;
  int seenWakes = 0;
  while (last < kPictures) {
    const int w = wakes.load();
    if (w == seenWakes) {
      std::this_thread::yield();
      continue;
    }
    seenWakes = w;
    if (auto taken = slot.Take()) {
      EXPECT_GT(taken->info.sequence, last);
      last = taken->info.sequence;
      ++takes;
    }
  }
  worker.join();
  EXPECT_EQ(last, static_cast<uint64_t>(kPictures));
  EXPECT_EQ(slot.Overwritten() + static_cast<uint64_t>(takes), static_cast<uint64_t>(kPictures));
}

// A buffer comes back only when the last holder lets go, from any thread,
// and is handed out again; a picture may outlive its pool.
TEST(PicturePool, ReusesABufferOnlyOnceNobodyHoldsItsPicture) {
  auto pool = TPicturePool::Create();
  QImage first = pool->Get(QSize(64, 32));
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first.format(), QImage::Format_RGB32);
  const uchar* pixels = first.constBits();
  QImage held = first;  // the window still shows it
  first = QImage();
  EXPECT_NE(pool->Get(QSize(64, 32)).constBits(), pixels);
  std::thread([image = std::move(held)]() mutable { image = QImage(); }).join();
  EXPECT_EQ(pool->FreeBuffers(), 2u);  // its buffer and the one handed out since
  QImage again = pool->Get(QSize(64, 32));
  EXPECT_EQ(again.constBits(), pixels);  // the last one returned comes first
  again.fill(Qt::red);  // writing it copies nothing: nobody else holds it
  EXPECT_EQ(pool->FreeBuffers(), 1u);

  QImage other = pool->Get(QSize(32, 32));  // a new size forgets the old buffers
  EXPECT_EQ(pool->FreeBuffers(), 0u);
  pool.reset();
  other.fill(Qt::blue);
  EXPECT_EQ(other.pixel(31, 31), QColor(Qt::blue).rgb());
}

TEST(SourceEventQueue, KeepsOrderAndDropsTheOldestPastItsCapacity) {
  int wakes = 0;
  TSourceEventQueue queue([&] { ++wakes; });
  const int total = static_cast<int>(TSourceEventQueue::kCapacity) + 6;
  for (int i = 0; i < total; ++i)
    queue.Post({TSourceEventKind::Error, i, {}, {}, "e" + std::to_string(i), 0, 0});
  EXPECT_EQ(wakes, 1);
  const auto events = queue.TakeAll();
  ASSERT_EQ(events.size(), TSourceEventQueue::kCapacity);
  EXPECT_EQ(events.front().tag, 6);
  EXPECT_EQ(events.back().text, "e" + std::to_string(total - 1));
  EXPECT_EQ(queue.Dropped(), 6u);
  EXPECT_TRUE(queue.TakeAll().empty());
  queue.Post({TSourceEventKind::Ended, 1, {}, {}, {}, 0, 7});
  EXPECT_EQ(wakes, 2);
}

TEST(SourceUrl, ProblemsSchemesAndRedaction) {
  struct Row {
    const char* url;
    const char* problem;  // nullptr: none
    const char* shown;
    const char* forLibrary;
  } rows[] = {
      {"rtsp://10.0.0.5/stream1", nullptr, "rtsp://10.0.0.5/stream1", "rtsp://10.0.0.5/stream1"},
      {"rtsp://admin:s3cret@10.0.0.5:554/h264", nullptr, "rtsp://***@10.0.0.5:554/h264",
       "rtsp://admin:s3cret@10.0.0.5:554/h264"},
      {"RTSPS://u:p@cam/x", nullptr, "RTSPS://***@cam/x", "rtsps://u:p@cam/x"},
      {"rtsp://u:p@cam", nullptr, "rtsp://***@cam", "rtsp://u:p@cam"},
      {"rtsp://cam/live?user=a@b", nullptr, "rtsp://cam/live?user=a@b", "rtsp://cam/live?user=a@b"},
      {"http://cam/x", "not an RTSP URL", "http://cam/x", "http://cam/x"},
      {"rtsp:/cam", "not an RTSP URL", "rtsp:/cam", "rtsp:/cam"},
      {"rtsp:///path", "no host in the URL", "rtsp:///path", "rtsp:///path"},
      {"rtsp://u:p@:554/path", "no host in the URL", "rtsp://***@:554/path", "rtsp://u:p@:554/path"},
      {"rtsp://cam/x\r\nX: y", "Invalid URL", "rtsp://cam/x\r\nX: y", "rtsp://cam/x\r\nX: y"},
      // A port the library would not take as it is (it connects to 554 for -1).
      {"rtsp://127.0.0.1:-1/x", "port -1 is not a number from 1 to 65535", "rtsp://127.0.0.1:-1/x",
       "rtsp://127.0.0.1:-1/x"},
      {"rtsp://u:p@cam:65536/x", "port 65536 is not a number from 1 to 65535", "rtsp://***@cam:65536/x",
       "rtsp://u:p@cam:65536/x"},
      {"rtsp://cam:0/x", "port 0 is not a number from 1 to 65535", "rtsp://cam:0/x", "rtsp://cam:0/x"},
      {"rtsp://cam:8554x/x", "port 8554x is not a number from 1 to 65535", "rtsp://cam:8554x/x",
       "rtsp://cam:8554x/x"},
      {"rtsp://[::1]:99999/x", "port 99999 is not a number from 1 to 65535", "rtsp://[::1]:99999/x",
       "rtsp://[::1]:99999/x"},
      {"rtsp://[::1]:8554/x", nullptr, "rtsp://[::1]:8554/x", "rtsp://[::1]:8554/x"},
      {"rtsp://cam:/x", nullptr, "rtsp://cam:/x", "rtsp://cam:/x"},  // the scheme's own port
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    const auto problem = RtspUrlProblem(r.url);
    if (r.problem)
      EXPECT_EQ(problem.value_or("(none)"), r.problem);
    else
      EXPECT_FALSE(problem) << *problem;
    EXPECT_EQ(RedactSourceUrl(r.url), r.shown);
    EXPECT_EQ(RtspUrlForLibrary(r.url), r.forLibrary);
  }
  EXPECT_EQ(RtspUrlProblem("rtsp://cam/" + std::string(kMaxRtspUrlLength, 'a')).value_or(""),
            "URL longer than 1000 characters");
}

// What a page's, a script's or the settings file's cameraN is refused with:
// the words after the quoted value, as PARAM says them.
TEST(SourceUrl, CameraValuesAPanelCannotShow) {
  const std::string notACamera = "is not an rtsp://, rtsps://, http:// or https:// camera URL";
  struct Row {
    const char* value;
    std::string refusal;  // empty: a camera (or none)
  } rows[] = {
      {"", ""},
      {"rtsp://127.0.0.1:8554/sub", ""},
      {"http://viewer:pw@10.0.0.7/video.cgi", ""},
      {"file:///etc/passwd", notACamera},
      {"javascript:alert(1)", notACamera},
      {"rtsp://cam/\x1b[2J", notACamera},
      {"http://", notACamera},
      {"rtsp://127.0.0.1:-1/", "is not a camera URL: port -1 is not a number from 1 to 65535"},
      {"https://cam:70000/x", "is not a camera URL: port 70000 is not a number from 1 to 65535"},
  };
  for (const Row& r : rows) EXPECT_EQ(CameraUrlRefusal(r.value).value_or(""), r.refusal) << r.value;
}

}  // namespace
}  // namespace npk
