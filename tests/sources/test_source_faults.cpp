// A failure where a thread or an event-loop entry begins stops there: the
// source or the worker ends and says so, the process goes on. Each case makes
// the first step after the work throw, as a full memory would.
#include <gtest/gtest.h>

#include <QSize>
#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

#include "RtspTestServer.h"
#include "TestSupport.h"
#include "pipeline/DecodePool.h"
#include "sources/PictureSlot.h"
#include "sources/RtspPanelSource.h"
#include "sources/RtspSource.h"
#include "sources/SourceEvents.h"
#include "sources/SourceReaper.h"

using npktest::WaitFor;

namespace {

// An RTSP camera's thread cannot tell its owner that it ended (the event
// queue's hand-over throws): the thread ends all the same.
TEST(SourceFaults, AThreadThatCannotReportItsEndStillEnds) {
  npk::TPictureSlot slot;
  npk::TSourceEventQueue events([] { throw std::bad_alloc(); });
  npk::TRtspConfig config;
  config.url = "rtsp://127.0.0.1:1/nothing";  // refused at once
  npk::TRtspSource source(config, slot, events);
  source.Start();
  ASSERT_TRUE(WaitFor([&] { return source.Finished(); }, 30000));
  source.Stop();
}

// A decode worker cannot hand its finished job over (the owner's callback
// throws): the worker goes on with the next job, and the pool still ends.
TEST(SourceFaults, ADecodeWorkerThatCannotHandItsJobOverGoesOn) {
  std::atomic<int> calls{0};
  {
    npk::TDecodePool pool(1, [&] {
      ++calls;
      throw std::runtime_error("no memory");
    });
    pool.Submit(npk::TDecodeJob{});
    pool.Submit(npk::TDecodeJob{});
    ASSERT_TRUE(WaitFor([&] { return calls.load() >= 2; }, 30000));
  }
  EXPECT_EQ(calls.load(), 2);
}

// A host that fails while it takes a picture: the camera's attempt ends
// with the failure as its reason, and the next attempt is scheduled.
class TThrowingHost final : public npk::IPanelSourceHost {
 public:
  void SourceAttempt() override { ++attempts; }
  void SourceOpened(const std::string&, QSize) override {}
  void SourcePicture(npk::TSourcePicture&&) override { throw std::bad_alloc(); }
  void SourceFailed(const npk::TSourceFailure& f) override { failure = f; }
  void SourceRecordingMessage(const std::string&) override {}
  QSize SourcePanelSize() const override { return QSize(160, 90); }
  void SourceTrace(const std::string&) override {}
  int attempts = 0;
  npk::TSourceFailure failure;
};

TEST(SourceFaults, AFailureInTheHandOverIsTheAttemptsReason) {
  npktest::RtspTestServer server;
  ASSERT_TRUE(server.ok()) << server.Log();
  TThrowingHost host;
  npk::TSourceConfig config;
  config.url = server.url("/sub");
  {
    npk::TRtspPanelSource source(config, host);
    source.Start();
    ASSERT_TRUE(WaitFor([&] { return !host.failure.reason.empty(); }, 45000));
    EXPECT_EQ(host.failure.reason.rfind("internal error: ", 0), 0u) << host.failure.reason;
    EXPECT_GE(host.failure.retryInMs, 0);  // a next attempt follows
  }
  npk::DrainReaper();
}

}  // namespace
