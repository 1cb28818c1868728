// The wall's windows on two offscreen screens (screens.json: "Left" 1280x720
// at 0,0 and "Right" 1600x900 at 1280,0): placing and restoring them, the
// cells' layout and letterbox, drops and swaps, the menu and keys, a tour on
// a clock of the test's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "host/Wall.h"
#include "platform/Paths.h"
#include "wall/CamerasFile.h"

using namespace npk;

namespace {

const char* const kCameras = R"(# The test's cameras.
[[camera]]
name = "Gate"
url = "rtsp://127.0.0.1:9/sub"
main = "rtsp://127.0.0.1:9/main"
groups = ["Out"]

[[camera]]
name = "Yard"
url = "rtsp://127.0.0.1:9/yard"
groups = ["Out"]

[[camera]]
name = "Door"
url = "http://127.0.0.1:9/display_pic.cgi?cam=1"

[[view]]
name = "Big"      # the gate large
layout = "1+5"
cells = ["Gate", "Yard", "Door"]
screen = 2

[[view]]
name = "Two"
layout = "1x2"
cells = ["Door", "Gate"]
screen = 1

[[tour]]
name = "Round"
steps = ["Two", "Big", "group:Out"]
seconds = 10
)";

// What the window told the sources, one line per call.
class TRecordingSources final : public IWallCellSources {
 public:
  void CellChanged(TWallCell& cell, const TCamera* camera, TStreamChoice stream) override {
    calls.push_back("cell " + std::to_string(cell.Number()) + ": " + (camera ? camera->Name : "-") + " " +
                    StreamChoiceName(stream));
  }
  void CellResized(TWallCell&, QSize) override {}
  void CellGone(TWallCell& cell) override { gone.push_back(cell.Number()); }
  void Prestart(const std::vector<const TCamera*>& cameras) override {
    std::string line = "prestart";
    for (const TCamera* c : cameras) line += " " + c->Name;
    calls.push_back(line);
  }
  TCameraState CellState(const TWallCell& cell) const override {
    return cell.HasCameraPicture() ? TCameraState::Playing : TCameraState::Off;
  }
  TCameraStatus CameraStatus(const std::string& camera) const override {
    const auto it = status.find(camera);
    return it == status.end() ? TCameraStatus{} : it->second;
  }
  std::vector<std::string> Take() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
  std::vector<int> gone;
  std::map<std::string, TCameraStatus> status;
};

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string RectText(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// A drop as the window system delivers it: enter, then drop. True when the
// cell took it.
bool Drop(QWidget* target, QMimeData* mime) {
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  const bool accepted = enter.isAccepted();
  if (accepted) {
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
  }
  delete mime;
  return accepted;
}

class WallWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test's two offscreen screens";
    camerasPath_ = dir_.filePath("cameras.toml").toStdString();
    statePath_ = dir_.filePath("state/wall.toml").toStdString();
    std::ofstream(camerasPath_) << kCameras;
  }
  std::unique_ptr<TWall> MakeWall() {
    auto wall = std::make_unique<TWall>(camerasPath_, statePath_, &sources_, [this] { return now_; });
    wall->Load();
    EXPECT_TRUE(wall->Config().Problems.empty());
    return wall;
  }
  QTemporaryDir dir_;
  std::string camerasPath_, statePath_;
  TRecordingSources sources_;
  int64_t now_ = 0;
};

TEST_F(WallWindows, EachViewGoesToItsScreenAndIsRestoredAfterARestart) {
  auto wall = MakeWall();
  EXPECT_TRUE(wall->OpenViews({"Big", "Two"}).empty());
  TWallWindow* right = wall->Window(2);
  TWallWindow* left = wall->Window(1);
  ASSERT_TRUE(right && left);
  EXPECT_EQ(right->View().Name, "Big");
  EXPECT_EQ(left->View().Name, "Two");
  EXPECT_EQ(right->screen()->name(), "Right");
  EXPECT_EQ(left->screen()->name(), "Left");
  right->setGeometry(1400, 100, 900, 600);
  left->SwapCells(1, 2);  // arranged, not saved: the view's own cells come back
  left->showFullScreen();
  ASSERT_TRUE(npktest::WaitFor([&] { return left->isFullScreen(); }, 5000));
  wall.reset();  // the state is kept as the wall ends

  auto again = MakeWall();
  EXPECT_TRUE(again->Restore().empty());
  ASSERT_EQ(again->Windows().size(), 2u);
  TWallWindow* right2 = again->Window(2);
  ASSERT_TRUE(right2);
  EXPECT_EQ(right2->View().Name, "Big");
  EXPECT_EQ(RectText(right2->geometry()), "1400,100 900x600");
  EXPECT_EQ(right2->screen()->name(), "Right");
  TWallWindow* left2 = again->Window(1);
  EXPECT_TRUE(left2->isFullScreen());
  EXPECT_EQ(left2->View().Cells, (std::vector<std::string>{"Door", "Gate"}));
  again.reset();

  // The screens found by their names when the order has changed.
  std::string state = Read(statePath_);
  const size_t one = state.find("screen = 1"), two = state.find("screen = 2");
  ASSERT_NE(one, std::string::npos);
  state.replace(one, 10, "screen = 2");
  state.replace(two, 10, "screen = 1");
  std::ofstream(statePath_) << state;
  auto swapped = MakeWall();
  swapped->Restore();
  ASSERT_TRUE(swapped->Window(2));
  EXPECT_EQ(swapped->Window(2)->View().Name, "Big");
  EXPECT_EQ(swapped->Window(2)->screen()->name(), "Right");
}

TEST_F(WallWindows, ClosingOneOfTwoWindowsForgetsItAndTheLastIsKept) {
  auto wall = MakeWall();
  wall->OpenViews({"Big", "Two"});
  wall->Window(1)->close();
  ASSERT_TRUE(npktest::WaitFor([&] { return wall->Windows().size() == 1; }, 5000));
  EXPECT_EQ(Read(statePath_).find("screen = 1"), std::string::npos);
  EXPECT_EQ(sources_.gone, (std::vector<int>{1, 2}));
  wall->Window(2)->close();  // the program ends with it: its place is kept
  QCoreApplication::processEvents();
  EXPECT_EQ(wall->Windows().size(), 1u);
  wall.reset();
  EXPECT_NE(Read(statePath_).find("screen = 2"), std::string::npos);
}

TEST_F(WallWindows, WithoutAStateTheFirstViewIsShown) {
  auto wall = MakeWall();
  EXPECT_TRUE(wall->Restore().empty());
  ASSERT_EQ(wall->Windows().size(), 1u);
  // "Big" names screen 2: it goes there, filling the screen's free area.
  ASSERT_TRUE(wall->Window(2));
  EXPECT_EQ(wall->Window(2)->geometry(), QGuiApplication::screens()[1]->availableGeometry());
  // A view for a screen that is not there goes to the first free one, and says so.
  std::ofstream(camerasPath_, std::ios::app) << "[[view]]\nname = \"Far\"\nlayout = \"1x1\"\nscreen = 5\n";
  wall->Load();
  const std::vector<std::string> problems = wall->OpenViews({"Far", "Nowhere"});
  EXPECT_EQ(problems,
            (std::vector<std::string>{"view 'Far' is for screen 5, which is not there; shown on screen 1",
                                      "no view 'Nowhere' in " + camerasPath_}));
  EXPECT_EQ(wall->Window(1)->View().Name, "Far");
}

TEST_F(WallWindows, CellsFollowTheLayoutAndKeepThePicturesShape) {
  auto wall = MakeWall();
  wall->OpenViews({"Big"});
  TWallWindow* w = wall->Window(2);
  w->resize(1200, 919);
  const QRect area = w->CellArea();
  const std::vector<QRect> want = CellRects(*ParseLayout("1+5"), QRect(QPoint(0, 0), area.size()));
  ASSERT_EQ(w->CellCount(), 6);
  for (int n = 1; n <= 6; ++n)
    EXPECT_EQ(RectText(w->Cell(n)->geometry()), RectText(want[static_cast<size_t>(n - 1)])) << n;
  EXPECT_EQ(w->Cell(1)->CaptionBar()->Caption(), "Gate");
  EXPECT_EQ(w->Cell(4)->Camera(), "");
  // A picture of 16:9 in the big cell: bars, and the caption bar above them.
  TWallCell* big = w->Cell(1);
  big->ShowPicture(QImage(640, 360, QImage::Format_RGB32));
  const QRect inArea(QPoint(0, 0), big->PictureArea());
  EXPECT_EQ(RectText(big->Image()->geometry()), RectText(Letterbox(inArea, QSize(640, 360))));
  EXPECT_GE(big->PictureRect().top(), big->CaptionBar()->geometry().bottom());
  EXPECT_EQ(big->PicturesShown(), 1);
  // Without keepaspect the picture fills its cell.
  TView stretched = w->View();
  stretched.KeepAspect = false;
  w->ShowView(stretched);
  EXPECT_EQ(big->Image()->geometry(), inArea);
}

TEST_F(WallWindows, DropsPutCamerasInCellsAndSwapThem) {
  auto wall = MakeWall();
  wall->OpenViews({"Big", "Two"});
  TWallWindow* w = wall->Window(2);
  sources_.Take();
  // A camera from the list onto an empty cell.
  TCameraList* list = w->Dock()->List();
  ASSERT_EQ(list->count(), 3);
  EXPECT_TRUE(Drop(w->Cell(4), list->DragData(w->Dock()->RowOf("Door"))));
  EXPECT_EQ(w->Cell(4)->Camera(), "Door");
  EXPECT_EQ(sources_.Take(), std::vector<std::string>{"cell 4: Door sub"});
  // A cell onto another: they swap, two calls and no others.
  EXPECT_TRUE(Drop(w->Cell(2), CellMimeData(reinterpret_cast<quintptr>(w), 1)));
  EXPECT_EQ(w->View().Cells[0], "Yard");
  EXPECT_EQ(w->View().Cells[1], "Gate");
  EXPECT_EQ(w->Cell(2)->CaptionBar()->Caption(), "Gate");
  EXPECT_EQ(sources_.Take(), (std::vector<std::string>{"cell 1: Yard sub", "cell 2: Gate sub"}));
  // A cell is not dropped on itself, nor an unknown camera taken.
  EXPECT_FALSE(Drop(w->Cell(2), CellMimeData(reinterpret_cast<quintptr>(w), 2)));
  EXPECT_TRUE(Drop(w->Cell(5), CameraMimeData("Nobody")));
  EXPECT_EQ(w->Cell(5)->Camera(), "");
  // From the other screen's window: the camera is shown here as well.
  TWallWindow* left = wall->Window(1);
  EXPECT_TRUE(Drop(w->Cell(6), CellMimeData(reinterpret_cast<quintptr>(left), 2)));
  EXPECT_EQ(w->Cell(6)->Camera(), "Gate");
  EXPECT_EQ(left->Cell(2)->Camera(), "Gate");
  EXPECT_EQ(sources_.Take(), std::vector<std::string>{"cell 6: Gate sub"});
  // Arranged by hand, the view is no longer the group it came from.
  wall->ShowView("group:Out", 2, nullptr);
  EXPECT_EQ(w->View().Group, "Out");
  w->SwapCells(1, 2);
  EXPECT_EQ(w->View().Group, "");
}

TEST_F(WallWindows, AViewThatKeepsACellsCameraDoesNotTellItAgain) {
  auto wall = MakeWall();
  wall->OpenViews({"Two"});
  TWallWindow* w = wall->Window(1);
  sources_.Take();
  TView same = w->View();
  same.Name = "Renamed";
  w->ShowView(same);
  EXPECT_TRUE(sources_.Take().empty());
  // Once the sub-stream's picture is known to be smaller than its cell, the
  // cell asks for the main stream.
  w->SwapCells(1, 2);
  EXPECT_EQ(sources_.Take(), (std::vector<std::string>{"cell 1: Gate sub", "cell 2: Door sub"}));
  w->Cell(1)->SetSubStreamSize(QSize(320, 180));
  EXPECT_EQ(sources_.Take(), std::vector<std::string>{"cell 1: Gate main"});
  w->Cell(1)->SetSubStreamSize(QSize(1920, 1080));
  EXPECT_EQ(sources_.Take(), std::vector<std::string>{"cell 1: Gate sub"});
  // A layout of one cell: the second goes empty, the first keeps its camera.
  TView one = w->View();
  one.Layout = *ParseLayout("1x1");
  one.Cells = {"Gate"};
  w->ShowView(one);
  EXPECT_EQ(sources_.Take(), std::vector<std::string>{"cell 2: - "});
  wall.reset();
  EXPECT_EQ(sources_.gone, (std::vector<int>{1, 2}));
}

TEST_F(WallWindows, TheMenuAndCtrlSKeepTheViewInTheFile) {
  auto wall = MakeWall();
  wall->OpenViews({"Two"});
  TWallWindow* w = wall->Window(1);
  auto trigger = [&](int cell, const QString& text) {
    QMenu* menu = w->BuildCellMenu(*w->Cell(cell));
    for (QAction* a : menu->actions())
      if (a->text() == text) a->trigger();
    delete menu;
  };
  w->AskCamera = [](const std::vector<std::string>& names) {
    EXPECT_EQ(names, (std::vector<std::string>{"Gate", "Yard", "Door"}));
    return std::optional<std::string>("Yard");
  };
  trigger(1, "Camera…");
  trigger(2, "Empty");
  EXPECT_EQ(w->View().Cells, (std::vector<std::string>{"Yard", ""}));
  QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(w->StatusLine()->Panels()[1].Text, "View Two saved");
  const std::string text = Read(camerasPath_);
  EXPECT_NE(text.find("name = \"Two\"\nlayout = \"1x2\"\ncells = [\"Yard\"]\nscreen = 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("# the gate large"), std::string::npos);
  EXPECT_EQ(wall->Config().FindView("Two")->Cells[0], "Yard");
  // Under a new name: a view of its own; the old one stays.
  w->AskViewName = [](const std::string& current) {
    EXPECT_EQ(current, "Two");
    return std::optional<std::string>("Mine");
  };
  trigger(1, "Save view as…");
  EXPECT_EQ(w->View().Name, "Mine");
  ASSERT_TRUE(wall->Config().FindView("Mine"));
  EXPECT_EQ(wall->Config().FindView("Mine")->Cells[0], "Yard");
  EXPECT_TRUE(wall->Config().FindView("Two"));
  // A file that cannot be written: the reason in the status line, nothing lost.
  std::filesystem::remove(camerasPath_);
  std::filesystem::create_directory(camerasPath_);
  QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(w->StatusLine()->Panels()[1].Text.starts_with("Cannot save view Mine: "))
      << w->StatusLine()->Panels()[1].Text;
}

TEST_F(WallWindows, KeysToggleTheListFullScreenAndAnEnlargedCell) {
  auto wall = MakeWall();
  wall->OpenViews({"Big"});
  TWallWindow* w = wall->Window(2);
  EXPECT_TRUE(w->Dock()->isHidden());
  QTest::keyClick(w, Qt::Key_C);
  EXPECT_FALSE(w->Dock()->isHidden());
  QTest::keyClick(w, Qt::Key_C);
  EXPECT_TRUE(w->Dock()->isHidden());
  QTest::mouseDClick(w->Cell(3), Qt::LeftButton);
  EXPECT_EQ(w->Enlarged(), 3);
  EXPECT_EQ(w->Cell(3)->geometry(), QRect(QPoint(0, 0), w->CellArea().size()));
  EXPECT_TRUE(w->Cell(1)->isHidden());
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_EQ(w->Enlarged(), 0);
  EXPECT_FALSE(w->Cell(1)->isHidden());
  QTest::keyClick(w, Qt::Key_F11);
  ASSERT_TRUE(npktest::WaitFor([&] { return w->isFullScreen(); }, 5000));
  EXPECT_EQ(w->geometry(), QGuiApplication::screens()[1]->geometry());
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_TRUE(npktest::WaitFor([&] { return !w->isFullScreen(); }, 5000));
}

TEST_F(WallWindows, ATourStepsOnTheClockAndStartsTheNextStepASecondAhead) {
  auto wall = MakeWall();
  wall->OpenViews({"Two"});
  TWallWindow* w = wall->Window(1);
  std::string error;
  ASSERT_TRUE(wall->StartTour("Round", 1, &error)) << error;
  sources_.Take();
  EXPECT_EQ(w->View().Name, "Two");
  now_ = 9000;
  wall->TourTick();
  EXPECT_EQ(sources_.Take(), std::vector<std::string>{"prestart Gate Yard Door"});
  EXPECT_EQ(w->View().Name, "Two");
  now_ = 10000;
  wall->TourTick();
  EXPECT_EQ(w->View().Name, "Big");
  EXPECT_EQ(w->StatusLine()->Panels()[0].Text, "Tour Round: Big (2 of 3)");
  // A key holds the step a whole period from then.
  now_ = 15000;
  QTest::keyClick(w, Qt::Key_Space);
  now_ = 20000;
  wall->TourTick();
  EXPECT_EQ(w->View().Name, "Big");
  now_ = 25000;
  wall->TourTick();
  EXPECT_EQ(w->View().Name, "group:Out");
  EXPECT_EQ(w->View().Layout.Text(), "1x2");
  QTest::keyClick(w, Qt::Key_PageDown);  // round to the first
  EXPECT_EQ(w->View().Name, "Two");
  QTest::keyClick(w, Qt::Key_PageUp);
  EXPECT_EQ(w->View().Name, "group:Out");
  const QJsonObject json = wall->WallJson();
  EXPECT_EQ(json["tour"].toObject()["name"].toString(), "Round");
  EXPECT_EQ(json["tour"].toObject()["step"].toInt(), 3);
  // T stops it; the operator's view stays.
  QTest::keyClick(w, Qt::Key_T);
  EXPECT_FALSE(wall->Tour());
  EXPECT_TRUE(wall->WallJson()["tour"].isNull());
  QTest::keyClick(w, Qt::Key_T);  // and starts the file's first tour again
  EXPECT_EQ(wall->TourName(), "Round");
}

TEST_F(WallWindows, TheWallAsJsonAndThePlaceholderInEveryCell) {
  // The settings directory's placeholder, as the panels show it until a picture comes.
  npktest::JpegRecipe recipe;
  recipe.width = 160;
  recipe.height = 120;
  const std::vector<uint8_t> jpeg = npktest::MakeJpeg(recipe);
  std::ofstream(PlaceholderPicturePath(), std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  auto wall = MakeWall();
  wall->OpenViews({"Two"});
  TWallWindow* w = wall->Window(1);
  for (int n = 1; n <= 2; ++n) {
    EXPECT_TRUE(w->Cell(n)->Image()->HasPicture());
    EXPECT_EQ(w->Cell(n)->Image()->PictureSize(), QSize(160, 120));
  }
  w->Cell(2)->ShowPicture(QImage(320, 180, QImage::Format_RGB32));
  const QJsonObject screen = wall->WallJson()["screens"].toArray()[0].toObject();
  EXPECT_EQ(screen["screen"].toInt(), 1);
  EXPECT_EQ(screen["view"].toString(), "Two");
  const QJsonArray cells = screen["cells"].toArray();
  ASSERT_EQ(cells.size(), 2);
  EXPECT_EQ(cells[1].toObject()["camera"].toString(), "Gate");
  EXPECT_EQ(cells[1].toObject()["state"].toString(), "playing");
  EXPECT_EQ(cells[1].toObject()["frames"].toInt(), 1);
  EXPECT_EQ(cells[0].toObject()["state"].toString(), "off");
  const QJsonArray rect = cells[1].toObject()["rect"].toArray();
  const QRect cell2(QPoint(rect[0].toInt(), rect[1].toInt()), QSize(rect[2].toInt(), rect[3].toInt()));
  EXPECT_EQ(cell2, QRect(w->Cell(2)->mapTo(w, QPoint(0, 0)), w->Cell(2)->size()));
  // The cameras' states are their sources'.
  sources_.status["Gate"] = {TCameraState::Playing, ""};
  const QJsonArray cameras = wall->CamerasJson()["cameras"].toArray();
  EXPECT_EQ(cameras[0].toObject()["state"].toString(), "playing");
  EXPECT_EQ(cameras[2].toObject()["state"].toString(), "off");
}

}  // namespace
