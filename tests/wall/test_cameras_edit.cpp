// Writing the cameras file back: what the user wrote stays, the edit reads
// back, and the file is replaced whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "wall/UserFile.h"
#include "wall/CamerasEdit.h"
#include "wall/CamerasFile.h"

using namespace npk;

namespace {

const char* const kHandWritten = R"(# My cameras. Keep this line.
[[camera]]
name = "Süd"   # the south gate
url = "rtsp://10.0.0.5/sub"

[[camera]]
name = "Nord"
url = "rtsp://10.0.0.6/sub"
groups = ["Out"]

# The views.
[[view]]
name = "Gates"   # both gates
layout = "2x2"
# the cells, south first
cells = ["Süd", "Nord"]   # kommentär after the cells

[[view]]
name = "Outside"
group = "Out"         # all outside
screen = 2

# The tour comes last.
[[tour]]
name = "Round"
steps = ["Gates", "Outside"]
)";

std::vector<std::string> CommentLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (const size_t hash = line.find('#'); hash != std::string::npos) out.push_back(line.substr(hash));
  return out;
}

TView Saved(const std::string& text, const std::string& name) {
  const TWallConfig c = ReadCamerasText(text, "cameras.toml", false);
  EXPECT_TRUE(c.Problems.empty()) << c.Problems.front();
  const TView* v = c.FindView(name);
  return v ? *v : TView{};
}

TEST(CamerasEdit, SavingAViewKeepsEveryCommentAndOtherLine) {
  TView gates = Saved(kHandWritten, "Gates");
  gates.Layout = *ParseLayout("1x2");
  gates.Cells = {"Nord", "Süd"};
  gates.Screen = 1;
  std::string error;
  const auto out = WithViewSaved(kHandWritten, gates, &error);
  ASSERT_TRUE(out) << error;
  EXPECT_EQ(CommentLines(*out), CommentLines(kHandWritten));
  // The values change where they stand; the missing screen follows the view's last key.
  EXPECT_NE(
      out->find("layout = \"1x2\"\n# the cells, south first\ncells = [\"Nord\", \"Süd\"]   # kommentär after "
                "the cells\nscreen = 1\n\n[[view]]"),
      std::string::npos)
      << *out;
  const TView back = Saved(*out, "Gates");
  EXPECT_EQ(back.Layout.Text(), "1x2");
  EXPECT_EQ(back.Cells, gates.Cells);
  EXPECT_EQ(back.Screen, 1);
  // Everything before the view is byte for byte what it was.
  const std::string head(kHandWritten, std::string(kHandWritten).find("name = \"Gates\""));
  EXPECT_TRUE(out->starts_with(head));
}

TEST(CamerasEdit, AGroupViewGivenCellsLosesItsGroupAndScreen) {
  TView outside = Saved(kHandWritten, "Outside");
  outside.Group.clear();
  outside.Screen = 0;
  outside.KeepAspect = false;
  outside.Layout = *ParseLayout("3x3");
  outside.Cells = {"Nord", "", "Süd", "", "Nord"};
  std::string error;
  const auto out = WithViewSaved(kHandWritten, outside, &error);
  ASSERT_TRUE(out) << error;
  // The group's line goes with its comment, which was about it.
  EXPECT_EQ(out->find("all outside"), std::string::npos);
  EXPECT_NE(
      out->find(
          "[[view]]\nname = \"Outside\"\nlayout = \"3x3\"\ncells = [\n  \"Nord\", \"\", \"Süd\",\n  \"\", "
          "\"Nord\",\n]\nkeepaspect = false\n\n# The tour comes last."),
      std::string::npos)
      << *out;
  const TView back = Saved(*out, "Outside");
  EXPECT_EQ(back.Group, "");
  EXPECT_EQ(back.Screen, 0);
  EXPECT_FALSE(back.KeepAspect);
  EXPECT_EQ(back.Cells, (std::vector<std::string>{"Nord", "", "Süd", "", "Nord", "", "", "", ""}));
}

TEST(CamerasEdit, ANewViewFollowsTheLastViewAndANewCameraTheLastCamera) {
  TView mine;
  mine.Name = "Mine \"quoted\"";
  mine.Layout = *ParseLayout("1+5");
  mine.Cells = {"Nord"};
  std::string error;
  auto out = WithViewSaved(kHandWritten, mine, &error);
  ASSERT_TRUE(out) << error;
  EXPECT_NE(out->find("screen = 2\n\n[[view]]\nname = \"Mine \\\"quoted\\\"\"\nlayout = \"1+5\"\ncells = "
                      "[\"Nord\"]\n\n# The tour comes last."),
            std::string::npos)
      << *out;
  EXPECT_EQ(Saved(*out, mine.Name).Cells[0], "Nord");

  TCamera drive;
  drive.Name = "Drive";
  drive.Url = "rtsp://10.0.0.7/sub";
  drive.Groups = {"Out", "Night"};
  out = WithCameraAdded(*out, drive, &error);
  ASSERT_TRUE(out) << error;
  EXPECT_NE(
      out->find("groups = [\"Out\"]\n\n[[camera]]\nname = \"Drive\"\nurl = \"rtsp://10.0.0.7/sub\"\ngroups = "
                "[\"Out\", \"Night\"]\n\n# The views."),
      std::string::npos)
      << *out;
  EXPECT_EQ(CommentLines(*out), CommentLines(kHandWritten));
  const TWallConfig c = ReadCamerasText(*out, "cameras.toml", false);
  EXPECT_TRUE(c.Problems.empty());
  EXPECT_EQ(c.GroupMembers("Out"), (std::vector<std::string>{"Nord", "Drive"}));
  // A name the file has already is refused.
  EXPECT_FALSE(WithCameraAdded(*out, drive, &error));
  EXPECT_EQ(error, "a camera named 'Drive' is there already");
}

TEST(CamerasEdit, AnEmptyFileAndOneOfOtherLineEndings) {
  TCamera a;
  a.Name = "A";
  a.Url = "rtsp://h/a";
  std::string error;
  auto out = WithCameraAdded("", a, &error);
  ASSERT_TRUE(out) << error;
  EXPECT_EQ(*out, "[[camera]]\nname = \"A\"\nurl = \"rtsp://h/a\"\n");
  // No newline at the end, and CRLF lines: the new lines follow suit.
  const std::string crlf = "[[camera]]\r\nname = \"B\"\r\nurl = \"rtsp://h/b\" # b";
  out = WithCameraAdded(crlf, a, &error);
  ASSERT_TRUE(out) << error;
  EXPECT_EQ(*out, crlf + "\r\n\r\n[[camera]]\r\nname = \"A\"\r\nurl = \"rtsp://h/a\"\r\n");
  TView v;
  v.Name = "V";
  v.Layout = *ParseLayout("2x2");
  v.Cells = {"A", "B"};
  out = WithViewSaved(*out, v, &error);
  ASSERT_TRUE(out) << error;
  EXPECT_EQ(ReadCamerasText(*out, "cameras.toml", false).FindView("V")->Cells[1], "B");
}

// A file with faults of its own is edited as well as it reads; the edit adds no fault.
TEST(CamerasEdit, AFileWithAFaultIsStillEdited) {
  const std::string text = std::string(kHandWritten) + "\n[[camera]]\nname = \"Broken\"\nurl = rtsp://x\n";
  TView gates = Saved(kHandWritten, "Gates");
  gates.Cells = {"", "Süd", "Nord"};
  std::string error;
  const auto out = WithViewSaved(text, gates, &error);
  ASSERT_TRUE(out) << error;
  EXPECT_NE(out->find("url = rtsp://x"), std::string::npos);
  EXPECT_EQ(ReadCamerasText(*out, "cameras.toml", false).FindView("Gates")->Cells[2], "Nord");
  // A view written inline cannot take a [[view]] after it: refused, not broken.
  EXPECT_FALSE(WithViewSaved("view = [{ name = \"X\", layout = \"1x1\" }]\n", gates, &error));
  EXPECT_NE(error.find("inline"), std::string::npos);
}

class CamerasFileWrite : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  QTemporaryDir dir_;
};

TEST_F(CamerasFileWrite, TheFileIsReplacedWholeWithMode600) {
  const std::string path = Path("cameras.toml");
  std::ofstream(path) << kHandWritten;
  ::chmod(path.c_str(), 0644);
  TView gates = Saved(kHandWritten, "Gates");
  gates.Cells = {"Nord"};
  std::string error;
  ASSERT_TRUE(SaveViewToFile(path, gates, &error)) << error;
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(CommentLines(Read(path)), CommentLines(kHandWritten));
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "a temporary file was left";
  // Through a link: the link stays and its target changes.
  const std::string target = Path("real.toml");
  std::filesystem::rename(path, target);
  std::filesystem::create_symlink("real.toml", path);
  TCamera c;
  c.Name = "New";
  c.Url = "rtsp://h/new";
  ASSERT_TRUE(AddCameraToFile(path, c, &error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_NE(Read(target).find("name = \"New\""), std::string::npos);
  // A missing file (and its folder) is made.
  const std::string fresh = Path("sub/dir/cameras.toml");
  ASSERT_TRUE(AddCameraToFile(fresh, c, &error)) << error;
  EXPECT_EQ(Read(fresh), "[[camera]]\nname = \"New\"\nurl = \"rtsp://h/new\"\n");
}

TEST_F(CamerasFileWrite, AWriteThatFailsLeavesTheFileAsItWas) {
  const std::string blocker = Path("file");
  std::ofstream(blocker) << "x";
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(blocker + "/cameras.toml", "y", &error));
  EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
  EXPECT_EQ(Read(blocker), "x");
  // An edit that would not read back writes nothing.
  const std::string path = Path("cameras.toml");
  std::ofstream(path) << "view = [{ name = \"X\", layout = \"1x1\" }]\n";
  TView v;
  v.Name = "Y";
  v.Layout = *ParseLayout("1x1");
  EXPECT_FALSE(SaveViewToFile(path, v, &error));
  EXPECT_EQ(Read(path), "view = [{ name = \"X\", layout = \"1x1\" }]\n");
}

}  // namespace
