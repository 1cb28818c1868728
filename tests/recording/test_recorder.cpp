// The recorder on its own: given its settings, told of the stream with each
// call, and telling a sink. No control and no widgets.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <regex>

#include "RecordingTestSupport.h"
#include "recording/Recorder.h"

namespace {

// Both callbacks append to one list in order of arrival, so an empty list shows that neither a
// message nor a failure was told, and a failure can't hide behind a message.
struct Messages final : npk::IRecorderSink {
  std::vector<std::string> said;
  void RecorderMessage(const std::string& text) override { said.push_back(text); }
  void RecorderFailure(const std::string& where, const std::string& what,
                       const std::string& userText) noexcept override {
    said.push_back(where + ": " + what + " / " + userText);
  }
};

}  // namespace

TEST(Recorder, RecordsAGeneratedNameFromTheStreamItIsTold) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Declared before the recorder because the recorder writes the generated name back into this
  // object, where the test reads it.
  npk::TRecordingSettings settings;
  settings.DownloadFilename = "*.mjp";
  settings.RecordingFolder = dir.path().toStdString();
  Messages sink;
  npk::TRecorder recorder(settings, sink);
  recorder.BeginRecording("192.0.2.5");
  ASSERT_TRUE(recorder.State().Downloading);

  const auto a = rectest::Frame(48, 32, rectest::CameraComment(1, "23/12/2026", "14:05:10"), 1);
  const auto b = rectest::Frame(48, 32, rectest::CameraComment(1, "23/12/2026", "14:05:11"), 2);
  npk::TRecorderStream stream;
  stream.RemoteAddress = "192.0.2.5";
  stream.FrameCount = 5;
  for (const auto* frame : {&a, &b}) recorder.RecordFrame(*frame, "Gate", true, stream);

  // Dots of the address become underscores, then come eight digits and six digits. They follow the
  // clock, so only their shape is checked.
  EXPECT_TRUE(std::regex_match(settings.DownloadFilename, std::regex(R"(192_0_2_5_\d{8}_\d{6}\.mjp)")))
      << settings.DownloadFilename;
  const std::string path = settings.RecordingFolder + "/" + settings.DownloadFilename;
  EXPECT_EQ(recorder.State().DownloadPath, path);
  EXPECT_EQ(recorder.RecordingStatusText(), "Saving to: " + path);
  // The file is read before CloseAllDownloadFiles, so both frames must already be on disk.
  EXPECT_EQ(rectest::FramesOf(rectest::ReadBytes(path)), (std::vector<std::vector<uint8_t>>{a, b}));
  // The streamed text is evaluated only when the check fails, so front() isn't called on an empty
  // list.
  EXPECT_TRUE(sink.said.empty()) << sink.said.front();

  recorder.CloseAllDownloadFiles(npk::TConnectionEnd::StreamEnded, stream.FrameCount);
  EXPECT_FALSE(recorder.State().Downloading);
  EXPECT_FALSE(recorder.State().DownloadStream);
  // Comparing the whole list also shows that closing says this once and reports no failure.
  EXPECT_EQ(sink.said, std::vector<std::string>{"Downloaded file " + path});
}
