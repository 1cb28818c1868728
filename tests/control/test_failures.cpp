// Failures that are caught where they happen still reach the log (in debug
// mode) and, where the user would otherwise see nothing, the status bar.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ControlFixture.h"
#include "TestSupport.h"

using npk::TNPKaltoPlugin;
using npktest::ControlFixture;

namespace {

const std::string kDeadUrl = "http://127.0.0.1:1/display_pic.cgi?cam=1";

std::string Message(TNPKaltoPlugin& c) {
  return c.StatusBar1->Panels()[3].Text;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A container whose bag breaks in the middle of the load.
struct BrokenBag final : npk::IPropertyBag {
  npk::TPropertyBag values;
  npk::HRESULT Read(const std::string& name, std::string& value, npk::IErrorLog* log) override {
    if (name == "stats") throw std::runtime_error("the bag is gone");
    return values.Read(name, value, log);
  }
  npk::HRESULT Write(const std::string& name, const std::string& value) override {
    return values.Write(name, value);
  }
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(NoSilentFailure, ALoadThatThrowsIsLoggedAndShown) {
  ControlFixture f;
  const std::string log = f.Path("debug.log");
  f.WriteIni("[General]\ndebug=TRUE\nlogfile=" + log + "\n");
  auto* c = new TNPKaltoPlugin(&f.host);
  f.control = c;
  auto bag = std::make_shared<BrokenBag>();
  bag->Write("URL", kDeadUrl);
  EXPECT_EQ(c->Load(bag, std::make_shared<npk::TErrorLog>()), npk::S_OK) << "the container is told nothing";
  EXPECT_EQ(Message(*c), "Load failed: the bag is gone");
  EXPECT_NE(ReadAll(log).find(" Load failed: the bag is gone "), std::string::npos) << ReadAll(log);
}

TEST(NoSilentFailure, APlaceholderThatCannotBeShownSaysWhy) {
  ControlFixture f;
  const std::string picture = f.Path("NPkalto.jpg");
  WriteFile(picture, "hello, not a picture");
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
  EXPECT_EQ(Message(c), "Cannot show " + picture + ": Not a JPEG file: starts with 0x68 0x65");
  EXPECT_FALSE(c.Image[1]->HasPicture());

  // The load's own message is not hidden by it.
  TNPKaltoPlugin& noUrl = f.Create({{{"debug", "true"}}});
  EXPECT_EQ(Message(noUrl), "Error - no URL in Embed tag");

  // A good placeholder shows in every panel and says nothing.
  npktest::JpegRecipe r;
  const auto jpeg = npktest::MakeJpeg(r);
  WriteFile(picture, std::string(jpeg.begin(), jpeg.end()));
  TNPKaltoPlugin& good = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
  EXPECT_EQ(Message(good), "");
  EXPECT_EQ(good.Image[16]->PictureSize(), QSize(64, 48));
}

TEST(NoSilentFailure, ALogThatCannotBeWrittenShowsOnceInTheStatusBar) {
  ControlFixture f;
  f.WriteIni("[General]\ndebug=TRUE\n");
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}}});
  // Its directory cannot exist: the parent is a file.
  c.LogFile = f.Path("NPKalto.ini") + "/NPKaltodebug.log";
  c.JPEGFileDecompressor1Warning("Premature end of JPEG file");
  EXPECT_EQ(Message(c).rfind("Cannot open log file " + c.LogFile, 0), 0u) << Message(c);
  // Not repeated for every frame: a later message stays.
  c.StatMsg("Saving to: x");
  c.JPEGFileDecompressor1Warning("Premature end of JPEG file");
  EXPECT_EQ(Message(c), "Saving to: x");
  // Once the log works again, a later failure is shown again.
  c.LogFile = f.Path("ok.log");
  c.JPEGFileDecompressor1Warning("fine");
  c.LogFile = f.Path("NPKalto.ini") + "/again.log";
  c.JPEGFileDecompressor1Warning("lost");
  EXPECT_EQ(Message(c).rfind("Cannot open log file " + c.LogFile, 0), 0u) << Message(c);
  EXPECT_NE(ReadAll(f.Path("ok.log")).find(" decompress warning; fine "), std::string::npos);
}

TEST(NoSilentFailure, AFrameThatFailsWhileTheLogIsBrokenSaysSo) {
  ControlFixture f;
  f.WriteIni("[General]\ndebug=TRUE\n");
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}}});
  c.LogFile = f.Path("NPKalto.ini") + "/NPKaltodebug.log";
  // A frame by its markers that no decoder can read.
  const uint8_t frame[] = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x0C, 0xFF, 0xD9};
  std::memcpy(c.Connection.RecvBuffer.get(), frame, sizeof frame);
  c.Connection.BufLen = sizeof frame;
  c.Mainloop();
  EXPECT_EQ(c.FramePath.FrameCount, 1);
  // With decode workers the failure is told when the frame comes back.
  EXPECT_TRUE(npktest::WaitFor([&] { return Message(c).rfind("Cannot open log file " + c.LogFile, 0) == 0; }))
      << Message(c);
}
