// The frame path without a control: bytes in as a span, pictures into plain
// images, and every call of its sink in order.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "PanelTargets.h"
#include "TestSupport.h"
#include "pipeline/FramePath.h"
#include "pipeline/FrameScanner.h"
#include "pipeline/mwajpeg.h"

namespace {

using npk::TPanelPicture;

std::vector<uint8_t> Frame(const std::string& comment, uint8_t level = 200) {
  npktest::JpegRecipe s;
  s.width = 32;
  s.height = 16;
  if (!comment.empty()) s.comments = {comment};
  s.pixel = [level](int, int, int) { return level; };
  return npktest::MakeJpeg(s);
}

struct Panels : npktest::PanelTargets {
  Panels() : PanelTargets([](int) { return QSize(16, 8); }) {}
};

// Every call as one line, in order.
struct Sink final : npk::IFramePathSink {
  void ShowInPanel(int panel, const TPanelPicture& p) override {
    std::string kind = p.Kind == TPanelPicture::TKind::Composed ? "picture " : "caption ";
    calls.push_back("show " + std::to_string(panel) + " " + kind + p.Caption +
                    (p.TitleComment ? " titled" : ""));
  }
  void FrameCut(bool hadStart) override { calls.push_back(hadStart ? "cut" : "cut without start"); }
  void FrameProcessed(std::span<const uint8_t> frame, const std::string&) override {
    calls.push_back("processed " + std::to_string(frame.size()));
  }
  bool AlarmStripVisible(int panel) override { return panel == visibleStrip; }
  void AddPanelAlarmLine(int panel, std::string text, int number) override {
    calls.push_back("alarm " + std::to_string(panel) + " " + text + " " + std::to_string(number));
  }
  void MergePanelAlarmLines(int panel) override { calls.push_back("merge " + std::to_string(panel)); }
  void DecodeFailed(const std::string&) override { calls.push_back("failed"); }
  void DecodeWarning(const std::string&) override {}
  std::vector<std::string> calls;
  int visibleStrip = 0;
};

struct Path {
  npk::TFramePathState state;
  Panels panels;
  Sink sink;
  npk::TFramePath path{state, panels, sink};
};

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(FramePath, CutsWholeFramesOfASpanAndSaysHowFarItConsumed) {
  Path p;
  const auto a = Frame("", 200), b = Frame("", 90), next = Frame("", 30);
  const auto bytes = Join({a, b, std::vector<uint8_t>(next.begin(), next.begin() + 100)});
  const npk::TFramePath::TPass pass = p.path.CutFrames(bytes, npk::TFramePathInputs{});
  EXPECT_EQ(pass.consumed, a.size() + b.size());
  EXPECT_FALSE(pass.outOfTime);
  const std::string processedB = "processed " + std::to_string(b.size());
  EXPECT_EQ(p.sink.calls,
            (std::vector<std::string>{"show 1 picture ", "processed " + std::to_string(a.size()), "cut",
                                      "show 1 picture ", processedB, "cut"}));
  EXPECT_EQ(p.state.FrameCount, 2);
  EXPECT_NEAR(qGray(p.panels.next[1].pixel(8, 4)), 90, 4) << "the last frame's picture is composed";

  // The speed test counts frames without decoding them.
  p.sink.calls.clear();
  npk::TFramePathInputs speedTest;
  speedTest.BwTest = true;
  EXPECT_EQ(p.path.CutFrames(a, speedTest).consumed, a.size());
  EXPECT_EQ(p.sink.calls, std::vector<std::string>{"cut"});
}

TEST(FramePath, RoutesByCameraAndHandsOnAlarmLinesOfVisibleStripsOnly) {
  Path p;
  npk::TFramePathInputs in;
  in.Routing.MultiCamera = true;
  in.Routing.SeqCount = 3;
  in.Routing.SeqCamera = {0, 5, 7, 5};
  p.sink.visibleStrip = 3;
  const auto frame = Frame("NUMBER:5\nNAME:Gate\nTEXT:11 : door open\nTEXT:12 : door shut\n");
  p.path.CutFrames(frame, in);
  ASSERT_EQ(p.state.FrameCamera, 5);
  // TEXT lines go to the camera's first panel, whose strip is hidden: none
  // is handed on, and the caption still goes to every panel of camera 5.
  std::vector<std::string> shown;
  for (const std::string& c : p.sink.calls)
    if (c.rfind("alarm", 0) == 0 || c.rfind("merge", 0) == 0 || c.rfind("show", 0) == 0) shown.push_back(c);
  ASSERT_EQ(shown.size(), 2u) << ::testing::PrintToString(p.sink.calls);
  EXPECT_EQ(shown[0].rfind("show 1 picture ", 0), 0u);
  EXPECT_NE(shown[0].find(" titled"), std::string::npos);
  EXPECT_EQ(shown[1].rfind("show 3 picture ", 0), 0u);

  p.sink.visibleStrip = 1;
  p.sink.calls.clear();
  p.path.CutFrames(frame, in);
  std::vector<std::string> alarms;
  for (const std::string& c : p.sink.calls)
    if (c.rfind("alarm", 0) == 0 || c.rfind("merge", 0) == 0) alarms.push_back(c);
  EXPECT_EQ(alarms, (std::vector<std::string>{"alarm 1 door open 11", "alarm 1 door shut 12", "merge 1"}));
}

TEST(FramePath, AFrameThatFailsBringsItsCaptionButNoPicture) {
  Path p;
  auto bytes = Frame("NAME:Yard\n");
  // An impossible marker inside the scan: the decoder fails.
  const uint8_t marker[] = {0xFF, 0xDA};
  const auto sos = std::search(bytes.begin(), bytes.end(), std::begin(marker), std::end(marker));
  ASSERT_NE(sos, bytes.end());
  sos[14] = 0xFF;
  sos[15] = 0xFF;
  sos[16] = 0xC8;
  p.path.CutFrames(bytes, npk::TFramePathInputs{});
  EXPECT_EQ(p.state.FrameCount, 1);
  ASSERT_FALSE(p.sink.calls.empty());
  EXPECT_EQ(p.sink.calls.back(), "cut");
  ASSERT_EQ(p.sink.calls.size(), 4u) << ::testing::PrintToString(p.sink.calls);
  EXPECT_EQ(p.sink.calls[0], "failed");
  EXPECT_EQ(p.sink.calls[1].rfind("show 1 caption ", 0), 0u) << p.sink.calls[1];
}

TEST(FramePath, AFrameWhoseCommentRunsPastItsEndFailsWithoutItsComment) {
  Path p;
  auto bytes = Frame("NAME:Yard\n");
  const uint8_t com[] = {0xFF, 0xFE};
  const auto segment = std::search(bytes.begin(), bytes.end(), std::begin(com), std::end(com));
  ASSERT_NE(segment, bytes.end());
  segment[2] = 0xFF;  // 65535 bytes: past the scan and the end marker
  segment[3] = 0xFF;
  const auto pass = p.path.CutFrames(bytes, npk::TFramePathInputs{});
  EXPECT_EQ(pass.consumed, bytes.size());
  EXPECT_LE(p.path.Decoder().Warnings(), 2);
  EXPECT_EQ(p.state.CommentText, "");
  // As any frame that fails without a comment: panel 1's caption, untitled.
  EXPECT_EQ(p.sink.calls, (std::vector<std::string>{"failed", "show 1 caption ",
                                                    "processed " + std::to_string(bytes.size()), "cut"}));
}

// A buffer that grows by reads of any size, its consumed frames dropped after
// each pass, is cut exactly as the whole stream at once: the scan that goes on
// where the last pass stopped sees a marker split across reads. Emptying the
// buffer resets the scan; bytes shorter than were scanned reset it too.
TEST(FramePath, AGrowingBufferIsCutAsTheWholeStreamInEveryChunking) {
  const auto a = Frame("NAME:A\n", 200), b = Frame("NAME:B\n", 90), c = Frame("NAME:C\n", 30);
  const std::string gap = "\r\n--myboundary\r\nContent-Type: image/jpeg\r\n\r\n";
  const std::vector<uint8_t> sep(gap.begin(), gap.end());
  const auto stream = Join({sep, a, sep, b, sep, c, sep, std::vector<uint8_t>(a.begin(), a.begin() + 40)});

  Path whole;
  const auto all = whole.path.CutFrames(stream, npk::TFramePathInputs{});
  ASSERT_EQ(whole.state.FrameCount, 3);

  for (const size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, stream.size()}) {
    Path p;
    npk::TFrameScan scan;
    std::vector<uint8_t> buffer;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      buffer.insert(buffer.end(), stream.begin() + static_cast<ptrdiff_t>(at),
                    stream.begin() + static_cast<ptrdiff_t>(std::min(at + chunk, stream.size())));
      const auto pass = p.path.CutFrames(buffer, npk::TFramePathInputs{}, scan);
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(pass.consumed));
    }
    EXPECT_EQ(p.sink.calls, whole.sink.calls) << "chunk " << chunk;
    EXPECT_EQ(buffer.size(), stream.size() - all.consumed) << "chunk " << chunk;

    // The rest of a frame is thrown away and another stream begins: with the
    // scan reset, its frame is found from its own start.
    p.sink.calls.clear();
    buffer.assign(b.begin(), b.end());
    scan = npk::TFrameScan{};
    EXPECT_EQ(p.path.CutFrames(buffer, npk::TFramePathInputs{}, scan).consumed, b.size())
        << "chunk " << chunk;
    EXPECT_NE(std::find(p.sink.calls.begin(), p.sink.calls.end(), "processed " + std::to_string(b.size())),
              p.sink.calls.end())
        << "chunk " << chunk;
  }

  // A scan of more bytes than are given is not of these bytes.
  Path p;
  npk::TFrameScan stale = npk::TFrameScan::From(c.size() + 100);
  EXPECT_EQ(p.path.CutFrames(c, npk::TFramePathInputs{}, stale).consumed, c.size());
}
