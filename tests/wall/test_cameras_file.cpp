// Reading the cameras file: a good one whole, a bad line costing only itself,
// and the passwords of a file others can read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <fstream>

#include "wall/CamerasFile.h"

using namespace npk;

namespace {

const char* const kGoodFile = R"(# The cameras of the yard.
[[camera]]
name = "Gate"                                  # the caption's name
url = "rtsp://10.0.0.5/sub"
main = "rtsp://10.0.0.5/main"
groups = ["Outside"]
record = "Gate-*.mkv"

[[camera]]
name = "Yard"
url = "http://10.0.0.6/display_pic.cgi?cam=1&res=MED"
groups = ["Outside", "Night"]

[[camera]]
name = "Drive"
url = "RTSPS://10.0.0.7:322/sub"
groups = "Outside"

[[view]]
name = "Outside"
layout = "3x3"
cells = ["Gate", "Yard", "", "Drive"]
screen = 2

[[view]]
name = "All"
group = "Outside"
keepaspect = false

[[tour]]
name = "Night"
steps = ["Outside", "All", "group:Night"]
seconds = 15
)";

TEST(CamerasFile, AGoodFileReadsWhole) {
  const TWallConfig c = ReadCamerasText(kGoodFile, "cameras.toml", false);
  EXPECT_TRUE(c.Problems.empty()) << c.Problems.front();
  ASSERT_EQ(c.Cameras.size(), 3u);
  const TCamera& gate = c.Cameras[0];
  EXPECT_EQ(gate.Name, "Gate");
  EXPECT_EQ(gate.Url, "rtsp://10.0.0.5/sub");
  EXPECT_EQ(gate.Main, "rtsp://10.0.0.5/main");
  EXPECT_EQ(gate.Groups, std::vector<std::string>{"Outside"});
  EXPECT_EQ(gate.Record, "Gate-*.mkv");
  EXPECT_EQ(gate.Line, 2);
  EXPECT_EQ(c.Cameras[2].Url, "RTSPS://10.0.0.7:322/sub");
  EXPECT_EQ(c.Cameras[2].Groups, std::vector<std::string>{"Outside"});

  ASSERT_EQ(c.Views.size(), 2u);
  const TView& outside = c.Views[0];
  EXPECT_EQ(outside.Layout.Text(), "3x3");
  EXPECT_EQ(outside.Cells, (std::vector<std::string>{"Gate", "Yard", "", "Drive", "", "", "", "", ""}));
  EXPECT_EQ(outside.Screen, 2);
  EXPECT_TRUE(outside.KeepAspect);
  const TView& all = c.Views[1];
  EXPECT_EQ(all.Group, "Outside");
  EXPECT_EQ(all.Layout.Text(), "2x2");  // no layout: the smallest grid that holds the group
  EXPECT_EQ(all.Cells, (std::vector<std::string>{"Gate", "Yard", "Drive", ""}));
  EXPECT_FALSE(all.KeepAspect);

  ASSERT_EQ(c.Tours.size(), 1u);
  EXPECT_EQ(c.Tours[0].Seconds, 15);
  ASSERT_EQ(c.Tours[0].Steps.size(), 3u);
  EXPECT_EQ(c.Tours[0].Steps[2].Kind, TTourStep::TKind::Group);
  const auto night = c.StepView(c.Tours[0].Steps[2]);
  ASSERT_TRUE(night);
  EXPECT_EQ(night->Layout.Text(), "1x1");
  EXPECT_EQ(night->Cells, std::vector<std::string>{"Yard"});
}

// One bad thing per row, inside an otherwise good file: its lines name the
// place, and everything else still loads.
TEST(CamerasFile, ABadLineCostsOnlyItself) {
  struct TRow {
    const char* name;
    const char* text;
    std::vector<std::string> problems;
    size_t cameras, views, tours;
  };
  const std::string camera = "[[camera]]\nname = \"A\"\nurl = \"rtsp://h/a\"\n";
  const std::string view = "[[view]]\nname = \"V\"\nlayout = \"2x2\"\ncells = [\"A\"]\n";
  const TRow rows[] = {
      {"a value that is not TOML",
       "[[camera]]\nname = \"B\"\nurl = rtsp://h/b\ngroups = [\"G\"]\n",
       {"cameras.toml:1: camera 'B': no url (nor onvif) to show",
        "cameras.toml:3: Error while parsing value: could not determine value type; the line is left out"},
       2,
       1,
       0},
      {"a list never closed",
       "[[camera]]\nname = \"B\"\ngroups = [\"G\",\nurl = \"rtsp://h/b\"\n",
       {"cameras.toml:3: Error while parsing array: not closed before line 4; the line is left out"},
       2,
       1,
       0},
      {"a list never closed before the next table",
       "[[camera]]\nname = \"B\"\nurl = \"rtsp://h/b\"\ngroups = [\"G\",\n",
       {"cameras.toml:4: Error while parsing array: not closed before line 6; the line is left out"},
       2,
       1,
       0},
      {"a key given twice",
       "[[camera]]\nname = \"B\"\nurl = \"rtsp://h/b\"\nurl = \"rtsp://h/c\"\n",
       {"cameras.toml:4: Error while parsing key-value pair: cannot redefine existing string 'url'; the line "
        "is "
        "left out"},
       2,
       1,
       0},
      {"a broken header",
       "[[camera]\nname = \"B\"\nurl = \"rtsp://h/b\"\n",
       {"cameras.toml:1: Error while parsing table header: expected ']', saw '\\n'; the table from line 1 on "
        "is left "
        "out"},
       1,
       1,
       0},
      {"an unclosed string",
       "[[camera]]\nname = \"B\nurl = \"rtsp://h/b\"\n",
       {"cameras.toml:1: [[camera]] without a name is left out",
        "cameras.toml:2: Error while parsing string: unescaped control characters other than TAB (U+0009) "
        "are "
        "explicitly prohibited; the line is left out"},
       1,
       1,
       0},
      {"a table where a list of tables belongs",
       "[tour]\nname = \"T\"\n",
       {"cameras.toml:1: 'tour' must be written as [[tour]] tables; it is left out"},
       1,
       1,
       0},
      {"an entry the file does not hold",
       "[[camra]]\nname = \"B\"\n",
       {"cameras.toml:1: unknown entry 'camra' (the file holds [[camera]], [[view]] and [[tour]]); it is "
        "left out"},
       1,
       1,
       0},
      {"an unknown key",
       "[[camera]]\nname = \"B\"\nurll = \"rtsp://h/b\"\n",
       {"cameras.toml:1: camera 'B': no url (nor onvif) to show",
        "cameras.toml:3: unknown key 'urll' in [[camera]] (it takes name, url, main, groups, record, onvif, "
        "user, "
        "password)"},
       2,
       1,
       0},
      {"a name used twice",
       "[[camera]]\nname = \"A\"\nurl = \"rtsp://h/b\"\n",
       {"cameras.toml:5: camera 'A' is already at line 1; this one is left out"},
       1,
       1,
       0},
      {"a url of another scheme",
       "[[camera]]\nname = \"B\"\nurl = \"ftp://me:secret@h/b\"\n",
       {"cameras.toml:3: camera 'B': 'url' \"ftp://***@h/b\" is not an rtsp, rtsps, http or https URL with a "
        "host; "
        "it is left out"},
       2,
       1,
       0},
      {"a url without a host",
       "[[camera]]\nname = \"B\"\nurl = \"rtsp:///b\"\n",
       {"cameras.toml:3: camera 'B': 'url' \"rtsp:///b\" is not an rtsp, rtsps, http or https URL with a "
        "host; it "
        "is left out"},
       2,
       1,
       0},
      {"a record name with a path",
       "[[camera]]\nname = \"B\"\nurl = \"rtsp://h/b\"\nrecord = \"../b.mkv\"\n",
       {"cameras.toml:4: camera 'B': 'record' is a file name in the recording directory, without a '/'; it "
        "is left "
        "out"},
       2,
       1,
       0},
      {"a number for a name",
       "[[camera]]\nname = 5\nurl = \"rtsp://h/b\"\n",
       {"cameras.toml:2: [[camera]]: 'name' must be a string, not an integer"},
       1,
       1,
       0},
      {"a layout that is none",
       "[[view]]\nname = \"W\"\nlayout = \"9x9\"\ncells = [\"A\", \"A\"]\n",
       {"cameras.toml:3: view 'W': layout \"9x9\" is not RxC (1x1 to 8x8) nor 1+5, 1+7, 1+12 or 2+8; it is "
        "shown "
        "as 1x2"},
       1,
       2,
       0},
      {"a cell of no camera",
       "[[view]]\nname = \"W\"\ncells = [\"A\", \"Nobody\", 3]\n",
       {"cameras.toml:3: view 'W': 'cells' holds an integer; only strings are taken",
        "cameras.toml:3: view 'W': no camera 'Nobody'; cell 2 is left empty"},
       1,
       2,
       0},
      {"more cameras than cells",
       "[[view]]\nname = \"W\"\nlayout = \"1x1\"\ncells = [\"A\", \"A\"]\n",
       {"cameras.toml:4: view 'W': 2 cameras for the 1 cells of 1x1; the first 1 are shown"},
       1,
       2,
       0},
      {"a screen out of range",
       "[[view]]\nname = \"W\"\ncells = [\"A\"]\nscreen = 0\n",
       {"cameras.toml:4: view 'W': 'screen' must be a whole number from 1 to 64"},
       1,
       2,
       0},
      {"a group of nobody",
       "[[view]]\nname = \"W\"\ngroup = \"Nowhere\"\n",
       {"cameras.toml:3: view 'W': no camera is in group 'Nowhere'"},
       1,
       2,
       0},
      {"a view named as a group",
       "[[view]]\nname = \"group:W\"\nlayout = \"1x1\"\n",
       {"cameras.toml:1: view 'group:W': a view's name cannot begin with 'group:'; it is left out"},
       1,
       1,
       0},
      {"a tour step of nothing",
       "[[tour]]\nname = \"T\"\nsteps = [\"V\", \"Gone\", \"group:None\"]\nseconds = 0\n",
       {"cameras.toml:3: tour 'T': no view 'Gone'; the step is left out",
        "cameras.toml:3: tour 'T': no camera is in group 'None'; the step is left out",
        "cameras.toml:4: tour 'T': 'seconds' must be a whole number from 1 to 86400"},
       1,
       1,
       1},
      {"a tour without steps",
       "[[tour]]\nname = \"T\"\nsteps = []\n",
       {"cameras.toml:1: tour 'T': no step to show; it is left out"},
       1,
       1,
       0},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The bad part comes first, so its lines are the file's first.
    const TWallConfig c = ReadCamerasText(row.text + ("\n" + camera + view), "cameras.toml", false);
    // Lines of the good part after the bad one shift; compare what the row names.
    EXPECT_EQ(c.Problems, row.problems);
    EXPECT_EQ(c.Cameras.size(), row.cameras);
    EXPECT_EQ(c.Views.size(), row.views);
    EXPECT_EQ(c.Tours.size(), row.tours);
    ASSERT_TRUE(c.FindCamera("A"));
    ASSERT_TRUE(c.FindView("V"));
    EXPECT_EQ(c.FindView("V")->Cells[0], "A");
  }
}

// The problems come in the file's order, each naming its own line, even when
// faults of the syntax and of the meaning mix.
TEST(CamerasFile, ProblemsComeInTheFilesOrder) {
  const char* text =
      "[[camera]]\nname = \"A\"\nurl = \"rtsp://h/a\"\ncolour = true\n"
      "[[view]]\nname = \"V\"\ncells = [\"B\"]\n"
      "[[camera]]\nname = \"C\"\nurl = = \"rtsp://h/c\"\n";
  const TWallConfig c = ReadCamerasText(text, "mine.toml", false);
  ASSERT_EQ(c.Problems.size(), 4u);
  EXPECT_TRUE(c.Problems[0].starts_with("mine.toml:4: unknown key 'colour'")) << c.Problems[0];
  EXPECT_EQ(c.Problems[1], "mine.toml:7: view 'V': no camera 'B'; cell 1 is left empty");
  EXPECT_EQ(c.Problems[2], "mine.toml:8: camera 'C': no url (nor onvif) to show");
  EXPECT_TRUE(c.Problems[3].starts_with("mine.toml:10: ")) << c.Problems[3];
  EXPECT_EQ(c.Cameras.size(), 2u);
}

// A key's line inside a multi-line string is text, not a statement: the
// string stays whole while a fault elsewhere is mended.
TEST(CamerasFile, AMultiLineStringStaysWholeWhileAFaultIsMended) {
  const char* text =
      "[[camera]]\nname = \"A\"\nurl = \"rtsp://h/a\"\nrecord = \"\"\"a\nurl = \"x\"\n[[view]]\nb\"\"\"\n"
      "[[camera]]\nname = \"B\"\nurl = rtsp://h/b\n";
  const TWallConfig c = ReadCamerasText(text, "cameras.toml", false);
  ASSERT_EQ(c.Cameras.size(), 2u);
  EXPECT_EQ(c.Cameras[0].Url, "rtsp://h/a");
  EXPECT_EQ(c.Cameras[0].Record, "a\nurl = \"x\"\n[[view]]\nb");
  ASSERT_EQ(c.Problems.size(), 2u);
  EXPECT_TRUE(c.Problems[1].starts_with("cameras.toml:10: ")) << c.Problems[1];
}

class CamerasFileOnDisk : public ::testing::Test {
 protected:
  std::string Write(const std::string& text, mode_t mode) {
    const std::string path = dir_.filePath("cameras.toml").toStdString();
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  QTemporaryDir dir_;
};

const char* const kWithPasswords = R"([[camera]]
name = "Gate"
url = "rtsp://admin:s3cret@10.0.0.5/sub"
main = "rtsp://admin:s3cret@10.0.0.5/main"

[[camera]]
name = "Door"
url = "http://10.0.0.6/pic"
user = "viewer"
password = "hunter2"
)";

TEST_F(CamerasFileOnDisk, PasswordsOfAFileOthersCanReadAreNotTaken) {
  for (const mode_t mode : {0644, 0640, 0604}) {
    SCOPED_TRACE(mode);
    const TCamerasLoad load = LoadCamerasFile(Write(kWithPasswords, mode));
    ASSERT_TRUE(load.Found);
    const TWallConfig& c = load.Config;
    ASSERT_EQ(c.Problems.size(), 1u);
    EXPECT_EQ(c.Problems[0],
              "cameras.toml is readable by others (chmod 600 it): passwords are not read from it");
    EXPECT_TRUE(c.PasswordsWithheld);
    ASSERT_EQ(c.Cameras.size(), 2u);
    // The cameras stay, with their users: the login asks for the password.
    EXPECT_EQ(c.Cameras[0].Url, "rtsp://admin@10.0.0.5/sub");
    EXPECT_EQ(c.Cameras[0].Main, "rtsp://admin@10.0.0.5/main");
    EXPECT_EQ(c.Cameras[1].User, "viewer");
    EXPECT_EQ(c.Cameras[1].Password, "");
  }
  const TCamerasLoad own = LoadCamerasFile(Write(kWithPasswords, 0600));
  EXPECT_TRUE(own.Config.Problems.empty());
  EXPECT_FALSE(own.Config.PasswordsWithheld);
  EXPECT_EQ(own.Config.Cameras[0].Url, "rtsp://admin:s3cret@10.0.0.5/sub");
  EXPECT_EQ(own.Config.Cameras[1].Password, "hunter2");
  // Without a password there is nothing to keep from anyone.
  const TCamerasLoad open = LoadCamerasFile(Write(kGoodFile, 0644));
  EXPECT_TRUE(open.Config.Problems.empty());
  // A user without a password is no password either.
  const TCamerasLoad user =
      LoadCamerasFile(Write("[[camera]]\nname = \"A\"\nurl = \"rtsp://admin@h/a\"\nuser = \"me\"\n", 0644));
  EXPECT_TRUE(user.Config.Problems.empty());
}

TEST_F(CamerasFileOnDisk, AFileThatIsMissingOrCannotBeRead) {
  const TCamerasLoad missing = LoadCamerasFile(dir_.filePath("none.toml").toStdString());
  EXPECT_FALSE(missing.Found);
  EXPECT_TRUE(missing.Config.Problems.empty());
  const TCamerasLoad folder = LoadCamerasFile(dir_.path().toStdString());
  EXPECT_TRUE(folder.Found);
  ASSERT_EQ(folder.Config.Problems.size(), 1u);
  EXPECT_NE(folder.Config.Problems[0].find(": not a file"), std::string::npos) << folder.Config.Problems[0];
  // A FIFO is not waited for.
  const std::string fifo = dir_.filePath("fifo.toml").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const TCamerasLoad pipe = LoadCamerasFile(fifo);
  ASSERT_EQ(pipe.Config.Problems.size(), 1u);
  EXPECT_NE(pipe.Config.Problems[0].find(": not a file"), std::string::npos);
  const TCamerasLoad large = LoadCamerasFile(Write(std::string(kMaxCamerasFileBytes + 1, '#'), 0600));
  ASSERT_EQ(large.Config.Problems.size(), 1u);
  EXPECT_NE(large.Config.Problems[0].find("larger than 4 MiB"), std::string::npos);
}

TEST(CamerasFile, TheDefaultPlaceIsTheSettingsDirectory) {
  qputenv("NPKALTO_CONFIG_DIR", "/tmp/npk-settings");
  EXPECT_EQ(DefaultCamerasFilePath(), "/tmp/npk-settings/cameras.toml");
  qunsetenv("NPKALTO_CONFIG_DIR");
  qputenv("XDG_CONFIG_HOME", "/tmp/xdg");
  EXPECT_EQ(DefaultCamerasFilePath(), "/tmp/xdg/npkalto/cameras.toml");
}

}  // namespace

namespace {

// The example that the README shows and the demo runs reads without a fault.
TEST(CamerasFile, TheExampleReadsWithoutAFault) {
  const TCamerasLoad load = LoadCamerasFile(NPK_EXAMPLES_DIR "/cameras.toml");
  ASSERT_TRUE(load.Found);
  const TWallConfig& c = load.Config;
  EXPECT_TRUE(c.Problems.empty()) << c.Problems.front();
  EXPECT_EQ(c.Cameras.size(), 7u);
  ASSERT_EQ(c.Views.size(), 2u);
  EXPECT_EQ(c.Views[0].Cells.back(), "");
  EXPECT_EQ(c.Views[1].Cells, (std::vector<std::string>{"Lobby", "Corridor", "Stairs", "Office"}));
  ASSERT_EQ(c.Tours.size(), 1u);
  EXPECT_EQ(c.StepView(c.Tours[0].Steps[2])->Layout.Text(), "2x2");
}

}  // namespace

namespace {

// A table of very many keys is mended one statement at a time, and still
// loses only its bad line.
TEST(CamerasFile, ATableOfVeryManyKeysLosesOnlyItsBadLine) {
  std::string text = "[[camera]]\nname = \"A\"\nurl = \"rtsp://h/a\"\n";
  for (int i = 0; i < 600; ++i) text += "k" + std::to_string(i) + " = " + (i == 300 ? "oops" : "1") + "\n";
  const TWallConfig c = ReadCamerasText(text, "cameras.toml", false);
  ASSERT_EQ(c.Cameras.size(), 1u);
  EXPECT_EQ(c.Cameras[0].Url, "rtsp://h/a");
  ASSERT_EQ(c.Problems.size(), 600u);  // the bad line, and 599 unknown keys
  EXPECT_EQ(
      c.Problems[300],
      "cameras.toml:304: Error while parsing value: could not determine value type; the line is left out");
}

}  // namespace
