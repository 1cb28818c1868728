// The wall's state file and its JSON.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonDocument>
#include <QTemporaryDir>
#include <fstream>

#include "wall/CamerasFile.h"
#include "wall/WallJson.h"
#include "wall/WallState.h"

using namespace npk;

namespace {

TEST(WallState, WrittenAndReadBack) {
  TWallState state;
  state.Screens = {{2, "Right \"HDMI\"", QRect(1380, 40, 800, 600), true, "Outside"},
                   {1, "Left", QRect(-20, 0, 1280, 720), false, ""}};
  QTemporaryDir dir;
  const std::string path = dir.filePath("state/wall.toml").toStdString();
  std::string error;
  ASSERT_TRUE(SaveWallState(path, state, &error)) << error;
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> problems;
  const TWallState back = LoadWallState(path, problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(back.Screens.size(), 2u);
  EXPECT_EQ(back.Screens[0], state.Screens[1]);  // in the screens' order
  EXPECT_EQ(back.Screens[1], state.Screens[0]);
  EXPECT_TRUE(LoadWallState(dir.filePath("none.toml").toStdString(), problems).Screens.empty());
  EXPECT_TRUE(problems.empty());
}

TEST(WallState, AnEntryThatDoesNotReadIsLeftOut) {
  const char* text =
      "[[screen]]\nscreen = 1\ngeometry = [0, 0, 800, 600]\nview = \"A\"\n"
      "[[screen]]\nscreen = 2\ngeometry = [0, 0, 0, 600]\n"         // no size
      "[[screen]]\nscreen = 1\ngeometry = [5, 5, 10, 10]\n"         // screen 1 again
      "[[screen]]\nscreen = 3\ngeometry = [0, 0, 99999999, 600]\n"  // larger than any screen
      "[[screen]]\nscreen = 4\ngeometry = \"everywhere\"\n"
      "[[screen]]\nscreen = 5\ngeometry = [1, 2, 3, 4]\nfullscreen = yes\n";  // not TOML: that line goes
  std::vector<std::string> problems;
  const TWallState state = ReadWallStateText(text, problems);
  ASSERT_EQ(state.Screens.size(), 2u);
  EXPECT_EQ(state.Screens[0].View, "A");
  EXPECT_EQ(state.Screens[1].Screen, 5);
  EXPECT_FALSE(state.Screens[1].FullScreen);
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_TRUE(problems[0].starts_with("wall.toml:20: ")) << problems[0];
  EXPECT_EQ(
      problems[1],
      "wall.toml:5: a [[screen]] needs a screen from 1 to 64 and a geometry [x, y, w, h]; it is left out");
  EXPECT_EQ(problems[2], "wall.toml:8: screen 1 is there already; this one is left out");
}

TEST(WallJson, TheWallAsScriptsReadIt) {
  TWallSnapshot wall;
  wall.Screens.push_back({1,
                          "Outside",
                          QRect(0, 0, 1280, 720),
                          {{1, "Gate", TStreamChoice::Sub, TCameraState::Playing, 123, QRect(0, 0, 640, 360)},
                           {2, "", TStreamChoice::Sub, TCameraState::Off, 0, QRect(640, 0, 640, 360)}}});
  wall.Tour = TTourSnapshot{"Night", 2};
  const QByteArray json = QJsonDocument(WallJson(wall)).toJson(QJsonDocument::Compact);
  EXPECT_EQ(
      json.toStdString(),
      R"({"screens":[{"cells":[{"camera":"Gate","cell":1,"frames":123,"rect":[0,0,640,360],"state":"playing",)"
      R"("stream":"sub"},{"camera":"","cell":2,"frames":0,"rect":[640,0,640,360],"state":"empty","stream":""}],)"
      R"("geometry":[0,0,1280,720],"screen":1,"view":"Outside"}],"tour":{"name":"Night","step":2}})");
  wall.Tour.reset();
  EXPECT_TRUE(WallJson(wall)["tour"].isNull());
}

TEST(WallJson, CamerasWithoutTheirPasswords) {
  const TWallConfig config = ReadCamerasText(
      "[[camera]]\nname = \"Gate\"\nurl = \"rtsp://admin:s3cret@10.0.0.5/sub\"\nmain = "
      "\"rtsp://10.0.0.5/main\"\n"
      "groups = [\"Out\"]\npassword = \"hunter2\"\n"
      "[[view]]\nname = \"V\"\nlayout = \"1x2\"\ncells = [\"Gate\"]\n"
      "[[tour]]\nname = \"T\"\nsteps = [\"V\", \"group:Out\"]\nseconds = 5\n",
      "cameras.toml", false);
  const QJsonObject json = CamerasJson("/home/me/.config/npkalto/cameras.toml", config,
                                       {{"Gate", {TCameraState::Waiting, "401"}}});
  const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
  EXPECT_EQ(text.indexOf("s3cret"), -1);
  EXPECT_EQ(text.indexOf("hunter2"), -1);
  EXPECT_EQ(text.toStdString(),
            R"({"cameras":[{"groups":["Out"],"main":"rtsp://10.0.0.5/main","name":"Gate","reason":"401",)"
            R"("record":"","state":"waiting","url":"rtsp://***@10.0.0.5/sub"}],)"
            R"("file":"/home/me/.config/npkalto/cameras.toml","problems":[],)"
            R"("tours":[{"name":"T","seconds":5,"steps":["V","group:Out"]}],)"
            R"("views":[{"cells":["Gate",""],"group":"","layout":"1x2","name":"V","screen":0}]})");
}

}  // namespace
