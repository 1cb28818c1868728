// Nothing the window's thread does waits on a camera, a resolver or a disk,
// and each panel's message is its own: cameras whose host names never resolve
// (a namespace with a name server that answers nothing), a recording whose
// writes block, and one camera coming up beside another that stays down.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "ControlFixture.h"
#include "HangingResolver.h"
#include "PanelTestSupport.h"
#include "RtspTestServer.h"
#include "TestSupport.h"
#include "platform/HostLookup.h"
#include "recording/RecordingFile.h"
#include "sources/SourceReaper.h"

using npk::TNPKaltoPlugin;
using npktest::ControlFixture;
using npktest::Message;
using npktest::MorePictures;
using npktest::PanelDump;
using npktest::Params;
using npktest::RtspTestServer;
using npktest::State;
using npktest::WaitFor;
constexpr int kWaitMs = npktest::kPanelWaitMs;

namespace {

// How long f takes, in milliseconds.
template <typename F>
qint64 Took(F&& f) {
  QElapsedTimer clock;
  clock.start();
  f();
  return clock.elapsed();
}

std::string HangingUrl(const char* scheme, int n) {
  return std::string(scheme) + "://viewer:pw@" + npktest::kHangingHostName + ":8554/cam" + std::to_string(n);
}

// Sixteen cameras whose names the resolver never answers (RTSP and server
// push alike): a PARAM and a dump answer at once, all of them stop and start
// again at once, and the control goes at once, every lookup let go. (Before,
// each of these waited for the resolver's timeouts: about 10 s a camera.)
// The bounds are loose for a busy machine; the fault they catch is seconds.
TEST(PanelLifetime, NothingWaitsOnAResolverThatNeverAnswers) {
  if (npktest::RunInHangingResolver()) return;
  ControlFixture f;
  Params params{{"width", "704"}, {"height", "576"}};
  for (int n = 1; n <= 16; ++n)
    params.emplace_back("camera" + std::to_string(n), HangingUrl(n % 2 ? "rtsp" : "http", n));
  TNPKaltoPlugin& c = f.Create(params);
  ASSERT_TRUE(WaitFor([] { return npk::HostLookupsInFlight() >= 16; }, kWaitMs));

  std::u16string name = u"camera1", value = QString::fromStdString(HangingUrl("rtsp", 99)).toStdU16String();
  const qint64 param = Took([&] { EXPECT_EQ(c.PARAM(&name, &value), npk::S_OK); });
  QJsonObject state;
  const qint64 dump = Took([&] { EXPECT_EQ(c.WriteState(&state), npk::S_OK); });
  EXPECT_EQ(State(c, 1), "opening");
  const qint64 restart = Took([&] {
    c.STOP1Click(c.STOP1);
    c.RestartURL();
  });
  EXPECT_EQ(State(c, 16), "opening");
  const qint64 close = Took([&] {
    delete f.control;
    f.control = nullptr;
  });
  const qint64 reaped = Took([] { npk::DrainReaper(); });
  std::printf("PARAM %lld ms, dump %lld ms, 16 stopped and started %lld ms, closed %lld ms, reaped %lld ms\n",
              static_cast<long long>(param), static_cast<long long>(dump), static_cast<long long>(restart),
              static_cast<long long>(close), static_cast<long long>(reaped));
  EXPECT_LT(param, 1000);
  EXPECT_LT(dump, 1000);
  EXPECT_LT(restart, 1000);
  EXPECT_LT(close, 1000);
  EXPECT_LT(reaped, 1000);
}

// The host itself: started on a camera whose name never resolves, it exits
// when it was told to, not when the resolver gives up.
TEST(PanelLifetime, HostExitsOnTimeWhileALookupHangs) {
  if (npktest::RunInHangingResolver()) return;
  QElapsedTimer clock;
  clock.start();
  // A session bus of its own: the namespace reaches no other. This times the
  // exit; under the thread sanitizer the program's races are not judged here
  // (Qt's D-Bus thread, uninstrumented, would be reported for Qt's own).
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (env.contains("TSAN_OPTIONS")) env.insert("TSAN_OPTIONS", "report_bugs=0");
  const npktest::ProcessRun run = npktest::RunProcess(
      "dbus-run-session",
      {"--", NPK_HOST_PATH, "--param", "URL=", "--param", QString("camera1=") + HangingUrl("rtsp", 1).c_str(),
       "--param", QString("camera2=") + HangingUrl("http", 2).c_str(), "--exit-after", "1000"},
      30000, env);
  const qint64 ms = clock.elapsed();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // 1 s asked for, and the program's own start and end on a busy machine.
  EXPECT_LT(ms, 4000) << run.err;
  std::printf("exited after %lld ms\n", static_cast<long long>(ms));
}

// A file whose every write blocks until released, as a stalled disk does.
class TBlockingFile final : public npk::TOutputFile {
 public:
  struct TGate {
    std::mutex mutex;
    std::condition_variable open;
    bool released = false;
    std::atomic<int> blocked{0};
    void Wait() {
      ++blocked;
      std::unique_lock lock(mutex);
      open.wait(lock, [&] { return released; });
    }
    void Release() {
      {
        std::lock_guard lock(mutex);
        released = true;
      }
      open.notify_all();
    }
  };
  TBlockingFile(std::unique_ptr<npk::TOutputFile> file, TGate& gate) : file_(std::move(file)), gate_(gate) {}
  bool Append(std::initializer_list<npk::TBytes> pieces) override {
    gate_.Wait();
    const bool ok = file_->Append(pieces);
    length_ = file_->Length();
    return ok;
  }
  bool WriteAt(int64_t offset, npk::TBytes bytes) override {
    gate_.Wait();
    return file_->WriteAt(offset, bytes);
  }
  bool Truncate(int64_t length) override { return file_->Truncate(length); }
  bool Sync() override { return file_->Sync(); }
  bool Removed() override { return file_->Removed(); }
  bool Close() override { return file_->Close(); }

 private:
  std::unique_ptr<npk::TOutputFile> file_;
  TGate& gate_;
};

// A camera records into a file whose writes block: the dump (which asks every
// recording whether it runs and what it wrote) and the command "stop" answer
// at once; the part is closed once the disk moves again.
TEST(PanelLifetime, ARecordingThatCannotWriteHoldsNothing) {
  RtspTestServer server;
  ASSERT_TRUE(server.ok()) << server.Log();
  QTemporaryDir dir;
  TBlockingFile::TGate gate;
  npk::TOutputFileFactory saved = npk::OutputFileFactory();
  npk::OutputFileFactory() = [&gate](const npk::TFilePlace& place,
                                     int& error) -> std::unique_ptr<npk::TOutputFile> {
    auto file = npk::CreatePosixFile(place, error);
    if (!file) return nullptr;
    return std::make_unique<TBlockingFile>(std::move(file), gate);
  };
  {
    ControlFixture f;
    f.WriteIni("[General]\ndirectory=" + dir.path().toStdString() + "\n");  // the user's recording folder
    TNPKaltoPlugin& c = f.Create(Params{{"camera1", server.url("/sub")},
                                        {"camera1filename", "blocked.mkv"},
                                        {"width", "352"},
                                        {"height", "288"}});
    // The camera's thread is now held inside the recorder's write, with the
    // recorder's lock.
    ASSERT_TRUE(WaitFor([&] { return gate.blocked.load() > 0; }, kWaitMs)) << npktest::PanelsWhy(c);
    QJsonObject state;
    const qint64 dump = Took([&] { EXPECT_EQ(c.WriteState(&state), npk::S_OK); });
    EXPECT_TRUE(PanelDump(c, 1)["Recording"].toBool());
    std::u16string name = u"stop", value = u"true";
    const qint64 stop = Took([&] { EXPECT_EQ(c.PARAM(&name, &value), npk::S_OK); });
    EXPECT_FALSE(PanelDump(c, 1)["Recording"].toBool());
    std::printf("dump %lld ms, stop %lld ms while the disk blocks\n", static_cast<long long>(dump),
                static_cast<long long>(stop));
    EXPECT_LT(dump, 1000);
    EXPECT_LT(stop, 1000);
    gate.Release();
    ASSERT_TRUE(WaitFor([&] { return Message(c).rfind("Downloaded file ", 0) == 0; }, kWaitMs)) << Message(c);
  }
  npk::DrainReaper();
  npk::OutputFileFactory() = saved;
}

// Messages have owners: cameras 1 and 2 are down (nothing listens on their
// ports), then camera 1 comes back; its recovery does not take camera 2's
// reason from the status bar, which names the peer, and camera 2's panel says
// since when it is trying. Camera 2 coming up takes its own message back.
TEST(PanelLifetime, OneCameraComingUpKeepsAnotherCamerasReason) {
  RtspTestServer server;
  ASSERT_TRUE(server.ok()) << server.Log();
  RtspTestServer down;
  ASSERT_TRUE(down.ok()) << down.Log();
  const std::string downUrl = down.url("/sub");
  const std::string downPeer = "127.0.0.1:" + std::to_string(down.port());
  ASSERT_EQ(server.Command("stop"), "ok stop");
  ASSERT_EQ(down.Command("stop"), "ok stop");
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create(Params{{"camera1", server.url("/sub")},
                                      {"camera2", downUrl},
                                      {"stalltime", "1"},
                                      {"width", "704"},
                                      {"height", "288"}});
  ASSERT_TRUE(WaitFor([&] { return State(c, 1) == "waiting" && State(c, 2) == "waiting"; }, kWaitMs))
      << npktest::PanelsWhy(c);
  ASSERT_EQ(server.Command("start"), "ok start");
  const std::string reason = "Camera 2: Connection refused by " + downPeer + " — retrying in ";
  ASSERT_TRUE(MorePictures(c, 1, 12)) << npktest::PanelsWhy(c);
  ASSERT_TRUE(WaitFor([&] { return PanelDump(c, 1)["Reason"].toString().isEmpty(); }, kWaitMs))
      << npktest::PanelsWhy(c);
  ASSERT_TRUE(WaitFor([&] { return Message(c).rfind(reason, 0) == 0; }, kWaitMs)) << Message(c);
  EXPECT_NE(c.Messages().Tooltip().find(reason), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return c.Layout.Watch[2].Marked(); }, kWaitMs));
  EXPECT_EQ(c.Companel[2]->Mark().rfind("No picture yet (trying since ", 0), 0u) << c.Companel[2]->Mark();

  ASSERT_EQ(down.Command("start"), "ok start");
  ASSERT_TRUE(WaitFor([&] { return State(c, 2) == "playing"; }, kWaitMs)) << npktest::PanelsWhy(c);
  EXPECT_EQ(c.Companel[2]->Mark(), "");
  ASSERT_TRUE(WaitFor([&] { return Message(c).find("Camera 2: ") == std::string::npos; }, kWaitMs))
      << Message(c);
}

}  // namespace
