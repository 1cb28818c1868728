// The wall's cells fed by real sources against the RTSP test server, on two
// offscreen screens (screens.json of the wall's windows): one source per
// camera however often it is shown, a camera that stops and comes back, a
// tour's next step started ahead, a camera recorded always, the login of a
// password the file withheld, and a camera whose URL comes later.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "MediaProbe.h"
#include "RtspTestServer.h"
#include "TestSupport.h"
#include "host/Wall.h"
#include "host/WallFeeds.h"
#include "host/WallLogin.h"
#include "sources/RemuxRecorder.h"
#include "sources/SourceReaper.h"

using namespace npk;
using npktest::RtspTestServer;
using npktest::WaitFor;

namespace {

constexpr int kWaitMs = 45000;

// "PORT" in text becomes the server's port.
std::string WithPort(std::string text, int port) {
  for (size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, std::to_string(port));
  return text;
}

// The PLAY requests the server saw for `path`: all of them, and those still playing.
struct TPlays {
  int all = 0, playing = 0;
};
TPlays PlaysOf(RtspTestServer& server, const std::string& path) {
  const std::string answer = server.Command("stats");
  const std::string prefix = "ok stats ";
  TPlays plays;
  if (answer.rfind(prefix, 0) != 0) return {-1, -1};
  const QJsonObject stats =
      QJsonDocument::fromJson(QByteArray::fromStdString(answer.substr(prefix.size()))).object();
  for (const QJsonValue& v : stats["plays"].toArray()) {
    if (v.toObject()["path"].toString().toStdString() != path) continue;
    ++plays.all;
    if (v.toObject()["playing"].toBool()) ++plays.playing;
  }
  return plays;
}

class WallSources : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test's two offscreen screens";
    ASSERT_TRUE(server_.ok()) << server_.Log();
  }
  void TearDown() override {
    wall_.reset();
    feeds_.reset();
    DrainReaper();
  }
  // The wall over real sources, with a frozen mark after a second.
  TWall& MakeWall(const std::string& cameras, mode_t mode = 0600, TWallFeedSettings settings = {}) {
    path_ = dir_.filePath("cameras.toml").toStdString();
    std::ofstream(path_) << WithPort(cameras, server_.port());
    ::chmod(path_.c_str(), mode);
    settings.stallTimeS = 1;
    feeds_ = std::make_unique<TWallFeeds>(std::move(settings));
    wall_ = std::make_unique<TWall>(path_, dir_.filePath("wall.toml").toStdString(), feeds_.get(),
                                    [this] { return now_; });
    wall_->Load();
    return *wall_;
  }
  std::string Why() {
    QJsonObject o{{"wall", wall_->WallJson()}, {"cameras", wall_->CamerasJson()}};
    return QJsonDocument(o).toJson().toStdString() + "\nserver: " + server_.Log();
  }
  static bool MorePictures(const TWallCell* cell, int more) {
    const int64_t before = cell->PicturesShown();
    return WaitFor([&] { return cell->PicturesShown() >= before + more; }, kWaitMs);
  }

  RtspTestServer server_;
  QTemporaryDir dir_;
  std::string path_;
  std::unique_ptr<TWallFeeds> feeds_;
  std::unique_ptr<TWall> wall_;
  int64_t now_ = 0;
};

const char* const kTwice = R"(
[[camera]]
name = "Gate"
url = "rtsp://127.0.0.1:PORT/sub"

[[camera]]
name = "Yard"
url = "rtsp://127.0.0.1:PORT/h265"

[[view]]
name = "Twice"
layout = "1x2"
cells = ["Gate", "Gate"]
screen = 1

[[view]]
name = "Again"
layout = "2x2"
cells = ["Yard", "", "", "Gate"]
screen = 2

[[view]]
name = "Elsewhere"
layout = "1x1"
cells = ["Yard"]
)";

// A camera in two cells of one window and a cell of another screen's is one
// source: one PLAY at the server, its pictures converted for each size; a
// swap and another view that keeps it start nothing again; once no cell
// shows it, it is let go.
TEST_F(WallSources, OneSourcePerCameraHoweverOftenItIsShown) {
  TWall& wall = MakeWall(kTwice);
  ASSERT_TRUE(wall.OpenViews({"Twice", "Again"}).empty());
  TWallWindow* left = wall.Window(1);
  TWallWindow* right = wall.Window(2);
  ASSERT_TRUE(left && right);
  TWallCell* cells[] = {left->Cell(1), left->Cell(2), right->Cell(4)};
  for (const TWallCell* cell : cells) ASSERT_TRUE(MorePictures(cell, 3)) << Why();
  EXPECT_EQ(PlaysOf(server_, "/sub").all, 1);
  EXPECT_EQ(feeds_->FeedCount(), 2u);  // Gate and Yard
  const TCameraFeed* gate = feeds_->Feed("Gate", TStreamChoice::Sub);
  ASSERT_TRUE(gate);
  EXPECT_EQ(gate->Cells().size(), 3u);
  // The source converts to the largest cell (the right screen's), the
  // smaller cells' size is made once per picture, and every cell is shown
  // its picture at its own letterboxed size.
  const QSize stream = gate->StreamSize();
  EXPECT_EQ(stream, QSize(320, 180));
  for (const TWallCell* cell : cells)
    EXPECT_EQ(cell->Image()->PictureSize(),
              Letterbox(QRect(QPoint(0, 0), cell->PictureArea()), stream).size())
        << cell->objectName().toStdString();
  EXPECT_EQ(gate->WantedSize(), Letterbox(QRect(QPoint(0, 0), right->Cell(4)->PictureArea()), stream).size());
  // Once the source converts to the largest: one conversion per picture,
  // for the two left cells together.
  const uint64_t conversions = gate->Conversions(), pictures = gate->Pictures();
  ASSERT_TRUE(MorePictures(left->Cell(1), 10)) << Why();
  EXPECT_EQ(gate->Conversions() - conversions, gate->Pictures() - pictures);
  // The caption is the camera's, with the picture's time.
  EXPECT_EQ(left->Cell(1)->CaptionBar()->Caption().rfind("Gate ", 0), 0u);
  EXPECT_EQ(right->Dock()->List()->item(right->Dock()->RowOf("Gate"))->data(Qt::UserRole + 1).toString(),
            "playing");

  // A swap, and a view that keeps the camera: the same source goes on.
  left->SwapCells(1, 2);
  std::string error;
  ASSERT_TRUE(wall.ShowView("Elsewhere", 2, &error)) << error;
  ASSERT_TRUE(wall.ShowView("Again", 2, &error)) << error;
  QCoreApplication::processEvents();
  ASSERT_TRUE(MorePictures(right->Cell(4), 3)) << Why();
  EXPECT_EQ(feeds_->Feed("Gate", TStreamChoice::Sub), gate);
  EXPECT_EQ(PlaysOf(server_, "/sub").all, 1);

  // Nobody shows it: let go, and its session ends at the server.
  ASSERT_TRUE(wall.ShowView("Elsewhere", 1, &error)) << error;
  ASSERT_TRUE(wall.ShowView("Elsewhere", 2, &error)) << error;
  ASSERT_TRUE(WaitFor([&] { return !feeds_->Feed("Gate", TStreamChoice::Sub); }, kWaitMs)) << Why();
  EXPECT_EQ(feeds_->FeedCount(), 1u);
  EXPECT_TRUE(WaitFor([&] { return PlaysOf(server_, "/sub").playing == 0; }, kWaitMs)) << Why();
  const QJsonObject gateJson = wall.CamerasJson()["cameras"].toArray()[0].toObject();
  EXPECT_EQ(gateJson["state"].toString(), "off");
}

// A camera that stops: its cells marked "No picture since", the camera
// waiting in the list with its reason, the reason in the status line of the
// window that shows it; it comes back: pictures, the marks gone, and the
// reason once it has run clean.
TEST_F(WallSources, ACameraThatStopsMarksItsCellsAndSaysWhy) {
  TWallFeedSettings settings;
  settings.stallTimeoutS = 2;
  TWall& wall = MakeWall(kTwice, 0600, settings);
  ASSERT_TRUE(wall.OpenViews({"Twice", "Elsewhere"}).empty());
  TWallWindow* left = wall.Window(1);
  TWallWindow* right = wall.Window(2);
  ASSERT_TRUE(MorePictures(left->Cell(1), 3)) << Why();
  ASSERT_TRUE(MorePictures(right->Cell(1), 3)) << Why();

  ASSERT_EQ(server_.Command("stop"), "ok stop");
  const TCameraFeed* gate = feeds_->Feed("Gate", TStreamChoice::Sub);
  ASSERT_TRUE(gate);
  ASSERT_TRUE(WaitFor([&] { return gate->Watch().Marked() && !gate->Watch().Reason().empty(); }, kWaitMs))
      << Why();
  for (int n : {1, 2}) {
    const std::string mark = left->Cell(n)->CaptionBar()->Mark();
    EXPECT_EQ(mark.rfind("No picture since ", 0), 0u) << mark;
  }
  const QJsonObject cell =
      wall.WallJson()["screens"].toArray()[0].toObject()["cells"].toArray()[0].toObject();
  EXPECT_EQ(cell["state"].toString(), "waiting");
  TCameraDock* dock = left->Dock();
  const QListWidgetItem* row = dock->List()->item(dock->RowOf("Gate"));
  EXPECT_EQ(row->data(Qt::UserRole + 1).toString(), "waiting");
  EXPECT_TRUE(row->toolTip().startsWith("Gate: waiting — ")) << row->toolTip().toStdString();
  // The status line of the window that shows Gate names it; the other
  // window's names only its own camera.
  ASSERT_TRUE(WaitFor([&] { return left->StatusLine()->Panels()[1].Text.rfind("Gate: ", 0) == 0; }, kWaitMs));
  EXPECT_NE(left->StatusLine()->Panels()[1].Text.find("retrying in"), std::string::npos)
      << left->StatusLine()->Panels()[1].Text;
  EXPECT_EQ(right->Messages().Of(feeds_->MessageOwner("Gate")), "");
  EXPECT_EQ(wall.CamerasJson()["cameras"].toArray()[0].toObject()["state"].toString(), "waiting");

  ASSERT_EQ(server_.Command("start"), "ok start");
  ASSERT_TRUE(MorePictures(left->Cell(1), 3)) << Why();
  EXPECT_TRUE(WaitFor([&] { return left->Cell(1)->CaptionBar()->Mark().empty(); }, kWaitMs));
  EXPECT_EQ(left->Cell(2)->CaptionBar()->Mark(), "");
  EXPECT_TRUE(WaitFor([&] { return gate->Watch().Reason().empty(); }, kWaitMs)) << Why();
  EXPECT_TRUE(WaitFor([&] { return left->Messages().Of(feeds_->MessageOwner("Gate")).empty(); }, kWaitMs));
  EXPECT_EQ(row->data(Qt::UserRole + 1).toString(), "playing");
}

const char* const kTour = R"(
[[camera]]
name = "Gate"
url = "rtsp://127.0.0.1:PORT/sub"

[[camera]]
name = "Yard"
url = "rtsp://127.0.0.1:PORT/h265"

[[camera]]
name = "Door"
url = "rtsp://127.0.0.1:PORT/mjpeg"

[[view]]
name = "Front"
layout = "1x1"
cells = ["Gate"]

[[view]]
name = "Back"
layout = "1x2"
cells = ["Yard", "Door"]

[[tour]]
name = "Round"
steps = ["Front", "Back"]
seconds = 10
)";

// The next step's cameras start a second ahead: when the step is shown its
// cells have their pictures at once and never say "No picture yet"; the step
// before's camera is let go, and a step started ahead that is not shown goes
// with the tour.
TEST_F(WallSources, ATourStartsItsNextStepAheadSoItsCellsNeverWait) {
  TWall& wall = MakeWall(kTour);
  std::string error;
  ASSERT_TRUE(wall.StartTour("Round", 1, &error)) << error;
  TWallWindow* w = wall.Window(1);
  ASSERT_TRUE(MorePictures(w->Cell(1), 3)) << Why();
  now_ = 9000;
  wall.TourTick();
  const TCameraFeed* yard = feeds_->Feed("Yard", TStreamChoice::Sub);
  const TCameraFeed* door = feeds_->Feed("Door", TStreamChoice::Sub);
  ASSERT_TRUE(yard && door);
  EXPECT_FALSE(yard->HasCells());
  ASSERT_TRUE(WaitFor([&] { return yard->Pictures() > 0 && door->Pictures() > 0; }, kWaitMs)) << Why();
  EXPECT_EQ(w->View().Name, "Front");

  now_ = 10000;
  wall.TourTick();
  ASSERT_EQ(w->View().Name, "Back");
  for (int n : {1, 2}) {
    EXPECT_TRUE(w->Cell(n)->HasCameraPicture()) << n;
    EXPECT_EQ(w->Cell(n)->CaptionBar()->Mark(), "") << n;
  }
  // Pictures go on and no mark ever comes (the mark is due a second after
  // the last picture).
  for (int n : {1, 2}) {
    ASSERT_TRUE(MorePictures(w->Cell(n), 10)) << Why();
    EXPECT_EQ(w->Cell(n)->CaptionBar()->Mark(), "") << n;
  }
  ASSERT_TRUE(WaitFor([&] { return !feeds_->Feed("Gate", TStreamChoice::Sub); }, kWaitMs)) << Why();

  // Front is started ahead again; the tour ends before it is shown: it goes.
  now_ = 19000;
  wall.TourTick();
  ASSERT_TRUE(feeds_->Feed("Gate", TStreamChoice::Sub));
  wall.StopTour();
  EXPECT_TRUE(WaitFor([&] { return !feeds_->Feed("Gate", TStreamChoice::Sub); }, kWaitMs)) << Why();
  EXPECT_EQ(feeds_->FeedCount(), 2u);
}

// A camera with a record name is recorded from the start into the
// recording folder, whether a cell shows it or not, through the same source
// its cells share; its recording closes cleanly at the end.
TEST_F(WallSources, ARecordCameraIsRecordedBesideItsSharedSource) {
  QTemporaryDir folder;
  TWallFeedSettings settings;
  settings.recordingFolder = folder.path().toStdString();
  std::string cameras = kTwice;
  cameras.insert(cameras.find("url = \"rtsp://127.0.0.1:PORT/sub\""), "record = \"Gate-*.mkv\"\n");
  TWall& wall = MakeWall(cameras, 0600, settings);
  const TCameraFeed* gate = feeds_->Feed("Gate", TStreamChoice::Sub);
  ASSERT_TRUE(gate) << "recorded, so started without a cell";
  ASSERT_TRUE(
      WaitFor([&] { return feeds_->Recorder("Gate") && feeds_->Recorder("Gate")->Stats().videoPackets > 50; },
              kWaitMs))
      << Why();
  // A cell that shows it shares that source.
  ASSERT_TRUE(wall.OpenViews({"Twice"}).empty());
  ASSERT_TRUE(MorePictures(wall.Window(1)->Cell(1), 3)) << Why();
  EXPECT_EQ(feeds_->Feed("Gate", TStreamChoice::Sub), gate);
  EXPECT_EQ(PlaysOf(server_, "/sub").all, 1);
  const std::vector<std::string> paths = feeds_->Recorder("Gate")->Paths();
  ASSERT_EQ(paths.size(), 1u);
  const std::string name = std::filesystem::path(paths[0]).filename().string();
  EXPECT_EQ(name.rfind("Gate-", 0), 0u) << name;
  EXPECT_EQ(name.size(), std::string("Gate-20240131-235959.mkv").size()) << name;
  EXPECT_EQ(std::filesystem::path(paths[0]).parent_path().string(), folder.path().toStdString());
  EXPECT_EQ(wall.Window(1)->Messages().Of(feeds_->MessageOwner("Gate") + 1), "Saving to: " + paths[0]);
  wall_.reset();
  feeds_.reset();
  DrainReaper();
  const npktest::TMediaProbe probe = npktest::ProbeMedia(paths[0]);
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ(probe.codecs, "h264");
  EXPECT_GT(probe.videoPackets, 50);
}

// A file others can read gives no passwords: the camera's login asks for it
// (the user known) through the dialog. A wrong one is refused by the camera
// and asked again; the right one shows the camera. It is kept in memory only.
TEST(WallLogin, AWithheldPasswordIsAskedForAndAWrongOneAgain) {
  RtspTestServer server({"--user", "viewer", "--password", "s3cret"});
  ASSERT_TRUE(server.ok()) << server.Log();
  QTemporaryDir dir;
  const std::string path = dir.filePath("cameras.toml").toStdString();
  std::ofstream(path) << WithPort(R"([[camera]]
name = "Gate"
url = "rtsp://viewer:s3cret@127.0.0.1:PORT/sub"

[[view]]
name = "One"
cells = ["Gate"]
)",
                                  server.port());
  ::chmod(path.c_str(), 0644);
  TWallFeeds feeds;
  std::vector<std::string> asked;
  feeds.AskPassword = [&](const std::string& camera, const std::string& user, QWidget* near,
                          TPasswordAnswer answer) {
    asked.push_back(camera + " " + user);
    AskCameraPassword(near, camera, user, std::move(answer));
  };
  TWall wall(path, dir.filePath("wall.toml").toStdString(), &feeds);
  wall.Load();
  ASSERT_TRUE(wall.Config().PasswordsWithheld);
  ASSERT_TRUE(wall.OpenViews({"One"}).empty());
  auto answer = [&](const QString& password) {
    QDialog* dialog = nullptr;
    EXPECT_TRUE(WaitFor(
        [&] {
          for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "CameraLogin" && w->isVisible()) dialog = static_cast<QDialog*>(w);
          return dialog != nullptr;
        },
        kWaitMs));
    if (!dialog) return;
    dialog->findChild<QLineEdit*>("CameraPassword")->setText(password);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  };
  const TCameraFeed* gate = feeds.Feed("Gate", TStreamChoice::Sub);
  ASSERT_TRUE(gate);
  EXPECT_EQ(gate->State(), TFeedState::Held);
  EXPECT_EQ(gate->WhyWaiting(), "the password of viewer is asked for");
  answer("wrong");
  ASSERT_TRUE(WaitFor([&] { return asked.size() == 2; }, kWaitMs)) << server.Log();
  answer("s3cret");
  TWallCell* cell = wall.Window(1)->Cell(1);
  ASSERT_TRUE(WaitFor([&] { return cell->PicturesShown() > 3; }, kWaitMs)) << server.Log();
  EXPECT_EQ(asked, (std::vector<std::string>{"Gate viewer", "Gate viewer"}));
  // Nothing of it reaches what scripts read.
  EXPECT_EQ(QJsonDocument(wall.CamerasJson()).toJson().indexOf("s3cret"), -1);
  EXPECT_EQ(QJsonDocument(wall.WallJson()).toJson().indexOf("s3cret"), -1);
}

// An ONVIF camera has no URL until its device names its streams: its cells
// wait, and show it once the answer comes.
TEST_F(WallSources, ACameraWhoseUrlComesLaterStartsThen) {
  std::string resolvedFor;
  TWall& wall = MakeWall(R"([[camera]]
name = "Dome"
onvif = "http://127.0.0.1:1/onvif/device_service"

[[view]]
name = "One"
cells = ["Dome"]
)");
  feeds_->ResolveUrl = [&](const TCamera& camera, TStreamChoice stream, TUrlAnswer answer) {
    resolvedFor = camera.Name + " " + StreamChoiceName(stream);
    QTimer::singleShot(0, [this, answer] { answer(server_.url("/sub"), ""); });
  };
  ASSERT_TRUE(wall.OpenViews({"One"}).empty());
  const TCameraFeed* dome = feeds_->Feed("Dome", TStreamChoice::Sub);
  ASSERT_TRUE(dome);
  EXPECT_EQ(dome->State(), TFeedState::Held);
  EXPECT_EQ(resolvedFor, "Dome sub");
  ASSERT_TRUE(MorePictures(wall.Window(1)->Cell(1), 3)) << Why();
  EXPECT_EQ(dome->Url(), server_.url("/sub"));
}

}  // namespace
