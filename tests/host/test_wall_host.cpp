// The host program's wall: the views, tour and screen of its command line,
// the views of the last run, the problem lines on stderr, --dump-state's
// "wall", --snapshot of its windows, the bus's org.npkalto.Wall and `npkalto
// ctl view|tour|wall|cameras`. The cameras point at a port where nothing
// answers: what is tested here is the wiring, not the pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDBusMessage>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "BusFixture.h"
#include "TestSupport.h"

using npktest::PrivateBus;
using npktest::RunCtl;
using npktest::Viewer;

namespace {

const char* const kCameras = R"([[camera]]
name = "Gate"
url = "rtsp://127.0.0.1:1/sub"
groups = ["Out"]

[[camera]]
name = "Yard"
url = "rtsp://127.0.0.1:1/yard"
bogus = 1
groups = ["Out"]

[[view]]
name = "Pair"
layout = "1x2"
cells = ["Gate", "Yard"]

[[view]]
name = "Solo"
layout = "1x1"
cells = ["Yard"]

[[tour]]
name = "Round"
steps = ["Solo", "Pair"]
seconds = 30
)";

// A cameras file, the settings directory and the state directory of one test.
class WallHost : public ::testing::Test {
 protected:
  void SetUp() override {
    cameras_ = dir_.filePath("mine.toml");
    Write(cameras_, kCameras);
    QDir(dir_.path()).mkpath("config");
    QDir(dir_.path()).mkpath("state");
  }
  static void Write(const QString& path, const char* text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    ::chmod(path.toLocal8Bit().constData(), 0600);
  }
  struct TRun {
    npktest::ProcessRun run;
    QJsonObject json;
  };
  TRun Host(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("NPKALTO_CONFIG_DIR", dir_.filePath("config"));
    env.insert("XDG_STATE_HOME", dir_.filePath("state"));
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/npkalto-test-bus");
    TRun r;
    r.run = npktest::RunProcess(QStringLiteral(NPK_HOST_PATH), args, 30000, env);
    r.json = QJsonDocument::fromJson(QByteArray::fromStdString(r.run.out)).object();
    return r;
  }
  static QJsonObject Screen(const TRun& r, int i = 0) {
    return r.json["wall"].toObject()["screens"].toArray()[i].toObject();
  }
  QTemporaryDir dir_;
  QString cameras_;
};

TEST_F(WallHost, AViewOfTheCommandLineTheDumpsWallAndTheSnapshot) {
  const QString shot = dir_.filePath("wall.png");
  const TRun r = Host(
      {"--cameras", cameras_, "--view", "Pair", "--dump-state", "--snapshot", shot, "--exit-after", "300"});
  ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
  // The file's problem on stderr, by its own name and line.
  EXPECT_NE(r.run.err.find("npkalto: mine.toml:9: unknown key 'bogus' in [[camera]]"), std::string::npos)
      << r.run.err;
  EXPECT_TRUE(r.json["controls"].toArray().isEmpty());
  const QJsonObject screen = Screen(r);
  EXPECT_EQ(screen["screen"].toInt(), 1);
  EXPECT_EQ(screen["view"].toString(), "Pair");
  const QJsonArray cells = screen["cells"].toArray();
  ASSERT_EQ(cells.size(), 2);
  EXPECT_EQ(cells[0].toObject()["camera"].toString(), "Gate");
  EXPECT_EQ(cells[1].toObject()["camera"].toString(), "Yard");
  EXPECT_EQ(cells[1].toObject()["stream"].toString(), "sub");
  EXPECT_EQ(cells[1].toObject()["state"].toString(), "waiting");
  EXPECT_TRUE(r.json["wall"].toObject()["tour"].isNull());
  const QJsonArray geometry = screen["geometry"].toArray();
  const QImage picture(shot);
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(geometry[2].toInt(), geometry[3].toInt()));

  // The next start without a view shows the one last shown, here by a tour
  // on the first screen.
  const TRun tour = Host({"--cameras", cameras_, "--tour", "Round", "--screen", "1", "--dump-state"});
  ASSERT_EQ(tour.run.exitCode, 0) << tour.run.err;
  EXPECT_EQ(tour.json["wall"].toObject()["tour"].toObject()["name"].toString(), "Round");
  EXPECT_EQ(Screen(tour)["view"].toString(), "Solo");
  const TRun again = Host({"--cameras", cameras_, "--dump-state"});
  ASSERT_EQ(again.run.exitCode, 0) << again.run.err;
  EXPECT_EQ(Screen(again)["view"].toString(), "Solo");

  // With no argument at all: the settings directory's cameras file.
  EXPECT_EQ(Host({"--dump-state"}).run.exitCode, 2) << "no cameras file there yet";
  ASSERT_TRUE(QFile::copy(cameras_, dir_.filePath("config/cameras.toml")));
  const TRun plain = Host({"--dump-state"});
  ASSERT_EQ(plain.run.exitCode, 0) << plain.run.err;
  EXPECT_EQ(Screen(plain)["view"].toString(), "Solo");
}

TEST_F(WallHost, WhatCannotBeShownIsSaidWithStatusTwo) {
  // FILE stands for the test's cameras file.
  const struct {
    QStringList args;
    const char* says;
  } rows[] = {
      {{"--cameras", "FILE", "--view", "Nowhere"}, "no view 'Nowhere' in "},
      {{"--cameras", "FILE", "--tour", "Nowhere"}, "--tour Nowhere: no tour 'Nowhere'"},
      {{"--cameras", "/nonexistent/cameras.toml", "--view", "Pair"},
       "cannot read the cameras file /nonexistent/cameras.toml"},
      {{"--dump-state"}, "no stream URL, page or --param given, and no cameras file "},
      {{"--view", "Pair", "--param", "stats=true"}, "either the wall's --cameras"},
      {{"--view", "Pair", "--view", "Solo", "--screen", "2"}, "--screen goes with a single --view"},
      {{"--screen", "1"}, "--screen needs a --view or a --tour"},
      {{"--screen", "0", "--view", "Pair"}, "malformed --screen '0'"},
      {{"--view"}, "--view needs a name"},
  };
  for (const auto& row : rows) {
    QStringList args = row.args;
    args.replaceInStrings(QRegularExpression("^FILE$"), cameras_);
    const TRun r = Host(args);
    EXPECT_EQ(r.run.exitCode, 2) << row.says;
    EXPECT_NE(r.run.err.find(row.says), std::string::npos) << r.run.err;
  }
}

// The wall's object on the bus and `npkalto ctl`'s commands for it.
TEST_F(WallHost, TheBusShowsViewsRunsToursSwapsCellsAndTellsTheWall) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  Viewer viewer(bus.address(), {"--cameras", cameras_, "--view", "Pair"});
  const QDBusConnection c = bus.Connection();
  ASSERT_TRUE(viewer.WaitForService(c)) << viewer.Stderr().toStdString();
  auto wall = [&] {
    const npktest::CtlRun r = RunCtl(bus.address(), {"wall"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
  };
  auto firstScreen = [&] { return wall()["screens"].toArray()[0].toObject(); };
  EXPECT_EQ(firstScreen()["view"].toString(), "Pair");

  const QDBusMessage introspection =
      npktest::CallControl(c, "/org/npkalto/Wall", "org.freedesktop.DBus.Introspectable", "Introspect");
  const QString xml = introspection.arguments().value(0).toString();
  EXPECT_TRUE(xml.contains("<interface name=\"org.npkalto.Wall\">")) << xml.toStdString();
  EXPECT_TRUE(xml.contains("<method name=\"SwapCells\">"));

  // SwapCells(u screen, u a, u b), and a cell that is not there.
  QDBusMessage reply =
      npktest::CallControl(c, "/org/npkalto/Wall", "org.npkalto.Wall", "SwapCells",
                           {QVariant::fromValue(1u), QVariant::fromValue(1u), QVariant::fromValue(2u)});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_EQ(firstScreen()["cells"].toArray()[0].toObject()["camera"].toString(), "Yard");
  reply = npktest::CallControl(c, "/org/npkalto/Wall", "org.npkalto.Wall", "SwapCells",
                               {QVariant::fromValue(1u), QVariant::fromValue(1u), QVariant::fromValue(9u)});
  EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(reply.errorMessage(), "no such cell");
  reply = npktest::CallControl(c, "/org/npkalto/Wall", "org.npkalto.Wall", "ShowView", {QString("Solo")});
  EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs") << "ShowView takes (su)";

  // ctl view, with and without a screen, and a view that is not there.
  EXPECT_EQ(RunCtl(bus.address(), {"view", "Solo", "1"}).exitCode, 0);
  EXPECT_EQ(firstScreen()["view"].toString(), "Solo");
  EXPECT_EQ(RunCtl(bus.address(), {"view", "group:Out"}).exitCode, 0);
  EXPECT_EQ(firstScreen()["view"].toString(), "group:Out");
  const npktest::CtlRun missing = RunCtl(bus.address(), {"view", "Nowhere"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no view 'Nowhere'"), std::string::npos) << missing.err;
  EXPECT_EQ(RunCtl(bus.address(), {"view", "Solo", "x"}).exitCode, 2);

  // ctl tour NAME and stop.
  EXPECT_EQ(RunCtl(bus.address(), {"tour", "Round"}).exitCode, 0);
  EXPECT_EQ(wall()["tour"].toObject()["name"].toString(), "Round");
  EXPECT_EQ(wall()["tour"].toObject()["step"].toInt(), 1);
  EXPECT_EQ(firstScreen()["view"].toString(), "Solo");
  EXPECT_EQ(RunCtl(bus.address(), {"tour", "stop"}).exitCode, 0);
  EXPECT_TRUE(wall()["tour"].isNull());
  EXPECT_EQ(RunCtl(bus.address(), {"tour", "Nowhere"}).exitCode, 1);

  // ctl cameras: the file's cameras without their passwords, their states.
  const npktest::CtlRun cameras = RunCtl(bus.address(), {"cameras"});
  ASSERT_EQ(cameras.exitCode, 0) << cameras.err;
  const QJsonObject list = QJsonDocument::fromJson(QByteArray::fromStdString(cameras.out)).object();
  ASSERT_EQ(list["cameras"].toArray().size(), 2);
  // Gate is in no cell now; Yard is, and waits for its camera.
  EXPECT_EQ(list["cameras"].toArray()[0].toObject()["name"].toString(), "Gate");
  EXPECT_EQ(list["cameras"].toArray()[0].toObject()["state"].toString(), "off");
  EXPECT_EQ(list["cameras"].toArray()[1].toObject()["state"].toString(), "waiting");
  EXPECT_EQ(viewer.Stop(), 0);

  // A viewer of controls has no wall.
  Viewer page(bus.address(), {"--param", "URL=http://127.0.0.1:1/display_pic.cgi"});
  ASSERT_TRUE(page.WaitForService(c)) << page.Stderr().toStdString();
  const npktest::CtlRun none = RunCtl(bus.address(), {"wall"});
  EXPECT_EQ(none.exitCode, 3);
  EXPECT_NE(none.err.find("shows no wall"), std::string::npos) << none.err;
}

}  // namespace
