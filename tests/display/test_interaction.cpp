// The user's hands on the viewer, with Qt's own test input: popup menu,
// information label, clipboard copy, about box, keys, double-click
// enlarging and the debug buttons.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include "ControlFixture.h"
#include "TestSupport.h"
#include "pipeline/mwajpeg.h"

using npk::TNPKaltoPlugin;
using npktest::ControlFixture;
using npktest::WaitFor;

namespace {

// The menu and key tests look for changes to cam=1 and res=HI in this URL, so both have to be in
// it.
const std::string kDeadUrl = "http://127.0.0.1:1/display_pic.cgi?cam=1&res=HI";

// A control in debug mode (nothing connects) laid out for `url`.
TNPKaltoPlugin& LaidOut(ControlFixture& f, const std::string& url,
                        std::vector<std::pair<std::string, std::string>> more = {}) {
  more.emplace_back("URL", url);
  more.emplace_back("debug", "true");
  more.emplace_back("width", "704");
  more.emplace_back("height", "576");
  TNPKaltoPlugin& c = f.Create(more);
  // Called by hand because debug mode does not start by itself, and the tests need the panels laid
  // out for the URL.
  c.CheckURL();
  // Clicks and positions on the screen mean little before the window is exposed. An ASSERT cannot
  // be used here, since it returns without a value and this function returns a reference.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&f.host));
  return c;
}

bool Has(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// Goes through the menu as a user would: a resolution, then a camera, then the colour mode. Each
// choice is checked by its effect on the URL or the decompressor, and the check marks must show
// one choice of each group at a time.
TEST(PopupMenu, ShiftLeftPressOpensItWhereThePointerIs) {
  ControlFixture f;
  TNPKaltoPlugin& c = LaidOut(f, kDeadUrl);
  QTest::mousePress(c.Image[1], Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 30));
  ASSERT_TRUE(WaitFor([&] { return c.PopupMenu1->isVisible(); }));
  EXPECT_EQ(c.PopupMenu1->pos(), c.Image[1]->mapToGlobal(QPoint(40, 30)));
  EXPECT_TRUE(c.Comlabel[1]->isHidden()) << "no information label with Shift";
  // The click lands in the middle of the item's rectangle, in the menu's own coordinates, so the
  // menu itself has to find the item and close.
  QTest::mouseClick(c.PopupMenu1, Qt::LeftButton, {}, c.PopupMenu1->actionGeometry(c.MEDRes1).center());
  EXPECT_TRUE(WaitFor([&] { return !c.PopupMenu1->isVisible(); }));
  EXPECT_TRUE(Has(c.Url.URLText, "res=MED")) << c.Url.URLText;
  EXPECT_FALSE(c.HIRes1->isChecked());
  EXPECT_TRUE(c.MEDRes1->isChecked());
  EXPECT_FALSE(c.LOWRes1->isChecked());

  // The camera submenu: sixteen items, "9" heads the second column.
  auto* cameras = c.PopupMenu1->findChild<QMenu*>("ChangeCamera1");
  ASSERT_NE(cameras, nullptr);
  cameras->popup(QPoint(100, 100));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(cameras));
  // Qt reads up to two digits after a percent sign, so %11 is a single place marker and button(12)
  // looks for "N12Button". The second 1 is not part of the name.
  auto button = [&](int n) { return cameras->findChild<QToolButton*>(QStringLiteral("N%11Button").arg(n)); };
  ASSERT_NE(button(16), nullptr);
  // Buttons 1 to 8 share a left edge, while 9 starts level with 1 but further right. Comparing
  // positions this way needs no fixed pixel sizes.
  EXPECT_EQ(button(8)->x(), button(1)->x());
  EXPECT_GT(button(8)->y(), button(1)->y());
  EXPECT_GT(button(9)->x(), button(1)->x());
  EXPECT_EQ(button(9)->y(), button(1)->y());
  EXPECT_EQ(c.CameraItem[12]->text(), "12");
  EXPECT_EQ(c.CameraItem[12]->data().toInt(), 12);
  QTest::mouseClick(button(12), Qt::LeftButton);
  EXPECT_TRUE(Has(c.Url.URLText, "cam=12")) << c.Url.URLText;
  EXPECT_FALSE(cameras->isVisible());

  c.Monochrome1->trigger();
  EXPECT_TRUE(c.JPEGFileDecompressor1->GrayScaleOutput);
  EXPECT_FALSE(c.Colour1->isChecked());
  c.Colour1->trigger();
  EXPECT_FALSE(c.JPEGFileDecompressor1->GrayScaleOutput);
  EXPECT_TRUE(c.Colour1->isChecked());
  EXPECT_FALSE(c.Monochrome1->isChecked());
}

TEST(PopupMenu, StaysClosedWhenTheMenuIsNotAllowed) {
  ControlFixture f;
  TNPKaltoPlugin& c = LaidOut(f, kDeadUrl, {{"menudisp", "false"}});
  QTest::mousePress(c.Image[1], Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 30));
  // There is no event to wait for when nothing should happen, so the pending events are run first.
  // A menu that was about to open would then be visible.
  QApplication::processEvents();
  EXPECT_FALSE(c.PopupMenu1->isVisible());
  QTest::mouseRelease(c.Image[1], Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 30));
}

TEST(InformationLabel, ShowsThePanelsTitleAtThePointerWhileHeld) {
  ControlFixture f;
  TNPKaltoPlugin& c = LaidOut(f, "http://127.0.0.1:1/display_pic.cgi?seq=1F");
  // The hexadecimal 1F has five bits set, and panel 5 is among those shown.
  ASSERT_FALSE(c.Panel[5]->isHidden());
  // No camera is connected to send a title, so the test writes one into the layout before the
  // press that shows it.
  c.Layout.PanelTitle[5] = "SITE-ID:Demo\r\nNAME:Gate\r\n";
  QTest::mousePress(c.Image[5], Qt::LeftButton, {}, QPoint(40, 30));
  QLabel* label = c.Comlabel[5];
  EXPECT_EQ(label->objectName(), "ComLabel5");
  EXPECT_FALSE(label->isHidden());
  EXPECT_EQ(label->parentWidget(), c.Panel[5]);
  EXPECT_EQ(label->pos(), QPoint(40, 30));
  // The carriage returns are dropped and the line feeds kept, so each title line stays a line of
  // the label.
  EXPECT_EQ(label->text(), "SITE-ID:Demo\nNAME:Gate\n");
  EXPECT_GE(label->height(), 2 * label->fontMetrics().height()) << "one line per comment line";
  QTest::mouseRelease(c.Image[5], Qt::LeftButton, {}, QPoint(40, 30));
  EXPECT_TRUE(label->isHidden());
}

// Runs with the status bar shown and switched off, because the height of the copied image depends
// on it.
TEST(Clipboard, AnyOtherButtonCopiesTheControlWithoutTheStatusBar) {
  for (const bool statLine : {true, false}) {
    SCOPED_TRACE(statLine ? "status bar shown" : "status bar off");
    ControlFixture f;
    TNPKaltoPlugin& c = LaidOut(f, kDeadUrl, {{"statline", statLine ? "true" : "false"}});
    // Emptied first, so that an image found afterwards can only come from this press. It is read
    // straight after the press, so the copy must be finished by the time the press has been
    // handled.
    QGuiApplication::clipboard()->clear();
    QTest::mousePress(c.Image[1], Qt::RightButton, {}, QPoint(10, 10));
    const QImage copied = QGuiApplication::clipboard()->image();
    const int bar = statLine ? c.StatusBar1->height() : 0;
    EXPECT_EQ(copied.size(), QSize(c.width(), c.height() - bar));
    // The bar must be as it was before the copy, even though the picture leaves it out. Its
    // message is set in both cases, also while the bar is hidden.
    EXPECT_EQ(c.StatusBar1->isHidden(), !statLine);
    EXPECT_EQ(c.StatusBar1->Panels()[3].Text, "Copied to Clipboard");
    QTest::mouseRelease(c.Image[1], Qt::RightButton, {}, QPoint(10, 10));
  }
}

TEST(AboutBox, OpensInsideTheFirstPanelAndClosesWithOkOrEsc) {
  ControlFixture f;
  TNPKaltoPlugin& c = LaidOut(f, kDeadUrl);
  c.About1->trigger();
  EXPECT_FALSE(c.Aboutpanel->isHidden());
  EXPECT_EQ(c.Aboutpanel->parentWidget(), c.Panel[1]);
  EXPECT_EQ(c.Aboutpanel->geometry(), QRect(32, 72, 193, 105));
  QTest::mouseClick(c.Button3, Qt::LeftButton);
  EXPECT_TRUE(c.Aboutpanel->isHidden());
  c.About1->trigger();
  // Shown by hand so that Escape has two things to hide, the box and the information label.
  c.Comlabel[1]->show();
  c.setFocus();
  QTest::keyClick(&c, Qt::Key_Escape);
  EXPECT_TRUE(c.Aboutpanel->isHidden());
  EXPECT_TRUE(c.Comlabel[1]->isHidden());
}

TEST(Keys, DoWhatTheMenuDoesOnceTheControlHasFocus) {
  ControlFixture f;
  TNPKaltoPlugin& c = LaidOut(f, kDeadUrl);
  f.host.activateWindow();
  // A widget has the keyboard focus only in the active window, so without this wait the hasFocus
  // check below could fail for reasons outside the control.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.host));
  QTest::mouseClick(c.Image[1], Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(c.hasFocus()) << "a click on a picture focuses the control";
  QTest::keyClick(&c, '7');
  EXPECT_TRUE(Has(c.Url.URLText, "cam=7")) << c.Url.URLText;
  QTest::keyClick(&c, 'l');
  EXPECT_TRUE(Has(c.Url.URLText, "res=LO")) << c.Url.URLText;
  EXPECT_TRUE(c.LOWRes1->isChecked());
  QTest::keyClick(&c, 'H');
  EXPECT_TRUE(Has(c.Url.URLText, "res=HI")) << c.Url.URLText;
  // Space stops a running control and starts a stopped one. Here it follows the restart made by H,
  // so it has to stop: the socket is closed and the timer idle.
  QTest::keyClick(&c, ' ');
  EXPECT_EQ(c.Connection.Livesocket->State(), npk::wsClosed);
  EXPECT_FALSE(c.Connection.Proctimer->isActive());

  ControlFixture g;
  TNPKaltoPlugin& locked = LaidOut(g, kDeadUrl, {{"menudisp", "false"}});
  locked.setFocus();
  // The key is delivered straight to the widget named, so the second window need not be active.
  // The URL must still say cam=1.
  QTest::keyClick(&locked, '7');
  EXPECT_TRUE(Has(locked.Url.URLText, "cam=1")) << "no menu, no menu keys";
}

// Stops and restarts a control that receives real frames, first through the menu and then with
// Space. The menu offers either Stop or Start depending on the state, and the hint in the message
// panel comes and goes with the stop.
TEST(Keys, AfterStopTheMenuOffersStartAndSpaceResumes) {
  npktest::CamServer server;
  ASSERT_TRUE(server.ok());
  ControlFixture f;
  TNPKaltoPlugin& c =
      f.Create({{{"URL", server.baseUrl() + "/display_pic.cgi?cam=1"}, {"width", "352"}, {"height", "288"}}});
  f.host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.host));
  // Stop is only worth testing once pictures arrive, so the test waits for the first frame.
  ASSERT_TRUE(WaitFor([&] { return c.FramePath.FrameCount > 0; }));
  auto* start = c.PopupMenu1->findChild<QAction*>("Start1");
  ASSERT_NE(start, nullptr);
  auto openMenu = [&] {
    QTest::mousePress(c.Image[1], Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 20));
    // The menu opens on the press; the release completes the click, so that no button is left held
    // for the next one.
    QTest::mouseRelease(c.Image[1], Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 20));
    return WaitFor([&] { return c.PopupMenu1->isVisible(); });
  };
  const std::string stopped = "Stopped \u2014 press Space or choose Start to resume";
  // An open socket alone is not enough: at least one frame must have been counted as well, within
  // the time that WaitFor allows.
  auto running = [&] {
    return WaitFor(
        [&] { return c.Connection.Livesocket->State() != npk::wsClosed && c.FramePath.FrameCount > 0; });
  };

  ASSERT_TRUE(openMenu());
  EXPECT_TRUE(c.STOP1->isVisible());
  EXPECT_FALSE(start->isVisible()) << "nothing to start while it runs";
  QTest::mouseClick(c.PopupMenu1, Qt::LeftButton, {}, c.PopupMenu1->actionGeometry(c.STOP1).center());
  ASSERT_TRUE(WaitFor([&] { return !c.PopupMenu1->isVisible(); }));
  EXPECT_EQ(c.Connection.Livesocket->State(), npk::wsClosed);
  EXPECT_EQ(c.StatusBar1->Panels()[3].Text, stopped);

  // Start: the restart that H, M and L make, at the same resolution.
  ASSERT_TRUE(openMenu());
  EXPECT_FALSE(c.STOP1->isVisible());
  ASSERT_TRUE(start->isVisible());
  // Taken before Start is chosen, so that a higher count afterwards proves a new request to the
  // server.
  const int connections = server.CountLogLines("requested GET");
  QTest::mouseClick(c.PopupMenu1, Qt::LeftButton, {}, c.PopupMenu1->actionGeometry(start).center());
  ASSERT_TRUE(WaitFor([&] { return !c.PopupMenu1->isVisible(); }));
  EXPECT_TRUE(running());
  EXPECT_GT(server.CountLogLines("requested GET"), connections);
  EXPECT_EQ(c.StatusBar1->Panels()[3].Text, "") << "the hint goes with the stop";

  // Space stops and, stopped, starts again.
  f.host.activateWindow();
  // The menu was a window of its own. The host must be active again before the click below can
  // give the control the focus.
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &f.host; }));
  QTest::mouseClick(c.Image[1], Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(c.hasFocus());
  QTest::keyClick(&c, ' ');
  EXPECT_EQ(c.Connection.Livesocket->State(), npk::wsClosed);
  EXPECT_EQ(c.StatusBar1->Panels()[3].Text, stopped);
  QTest::keyClick(&c, ' ');
  EXPECT_TRUE(running());
  EXPECT_EQ(c.StatusBar1->Panels()[3].Text, "");
}

// Enlarges one of four panels by a double-click and puts it back by another. The frames must still
// reach the enlarged panel, and each double-click must fire one event.
TEST(Enlarging, DoubleClickShowsOnePanelAloneAndItsFramesKeepComing) {
  npktest::CamServer server({"--fps", "25"});
  ASSERT_TRUE(server.ok());
  struct Sink : npk::INPKaltoPluginEvents {
    int doubleClicks = 0;
    // The comparison adds 1 for a double-click event and 0 for others, so unrelated events do not
    // disturb the count.
    void Invoke(int dispId, int16_t*) override { doubleClicks += dispId == npk::evOnDblClick; }
  };
  auto sink = std::make_shared<Sink>();
  ControlFixture f;
  TNPKaltoPlugin& c =
      f.Create({{{"URL", server.baseUrl() + "/display_pic.cgi?seq=F"}, {"width", "704"}, {"height", "576"}}});
  c.EventSinkChanged(sink);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.host));
  ASSERT_TRUE(WaitFor([&] { return c.Image[2]->HasPicture(); })) << c.StatusBar1->Panels()[3].Text;
  // Kept so that the second double-click can be checked to restore exactly this place and size.
  const QRect cell = c.Panel[2]->geometry();

  QTest::mouseDClick(c.Image[2], Qt::LeftButton, {}, QPoint(20, 20));
  // The enlarged panel moves to the top left corner and takes entry 1 of the layout's cell sizes.
  EXPECT_EQ(c.Panel[2]->geometry(), QRect(0, 0, c.Layout.CellWidth[1], c.Layout.CellHeight[1]));
  for (int n : {1, 3, 4}) EXPECT_TRUE(c.Panel[n]->isHidden()) << n;
  EXPECT_EQ(c.EnlargedPanel(), 2);
  EXPECT_EQ(sink->doubleClicks, 1);
  // The cache key changes when another picture is put in, so a new key means a new picture without
  // comparing pixels. The frame count has to rise by at least five as well.
  const qint64 shown = c.Image[2]->Shown().cacheKey();
  const int32_t frames = c.Statistics.StatFrames;
  EXPECT_TRUE(WaitFor([&] {
    return c.Image[2]->Shown().cacheKey() != shown && c.Statistics.StatFrames > frames + 4;
  })) << "camera 2 keeps arriving in its panel";

  QTest::mouseDClick(c.Image[2], Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(c.Panel[2]->geometry(), cell);
  for (int n = 1; n <= 4; ++n) EXPECT_FALSE(c.Panel[n]->isHidden()) << n;
  EXPECT_EQ(c.EnlargedPanel(), 0);
  EXPECT_EQ(sink->doubleClicks, 2);
}

TEST(DebugControls, StartConnectsToTheTypedUrlAndAbortStops) {
  npktest::CamServer server;
  ASSERT_TRUE(server.ok());
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}, {"width", "352"}, {"height", "288"}}});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.host));
  const std::string url = server.baseUrl() + "/display_pic.cgi?cam=2";
  // The control was created with a URL that cannot answer, so frames can only come from the
  // address typed here.
  c.Edit1->setText(QString::fromStdString(url));
  QTest::mouseClick(c.Button1, Qt::LeftButton);
  EXPECT_EQ(c.Url.URLText.find("display_pic.cgi?cam=2") != std::string::npos, true) << c.Url.URLText;
  ASSERT_TRUE(WaitFor([&] { return c.FramePath.FrameCount > 0; }));
  QTest::mouseClick(c.Button2, Qt::LeftButton);
  EXPECT_EQ(c.Connection.Livesocket->State(), npk::wsClosed);
  EXPECT_FALSE(c.Connection.Proctimer->isActive());
}

namespace {
// The widget a click at the middle of `w` reaches on the form.
QWidget* ReachedAt(TNPKaltoPlugin& c, QWidget* w) {
  // Returns the topmost visible child at that point, so a widget that covers w is returned in its
  // place. This is how the tests notice a button that is shown but cannot be clicked.
  return c.childAt(w->mapTo(&c, w->rect().center()));
}
// A name that is not in the dump also reads as false, so the checks for "not seen" depend on the
// right spelling.
bool Seen(TNPKaltoPlugin& c, const char* name) {
  return c.DumpState()["components"].toObject()[name].toObject()["seen"].toBool();
}
}  // namespace

// Debug mode shows its three controls uncovered, with or without a panel
// area, and a click where they are reaches them.
TEST(DebugControls, AreSeenAndReachedWhereTheyAre) {
  npktest::CamServer server;
  ASSERT_TRUE(server.ok());
  const std::vector<std::pair<std::string, std::string>> sizes[] = {{},
                                                                    {{"width", "704"}, {"height", "576"}}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.empty() ? "no panel area" : "704 x 576");
    ControlFixture f;
    // A copy, because size itself must stay as it is: whether it is empty decides below if the
    // test goes on.
    auto params = size;
    params.emplace_back("URL", kDeadUrl);
    params.emplace_back("debug", "true");
    TNPKaltoPlugin& c = f.Create(params);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.host));
    for (const char* name : {"Button1", "Button2", "Edit1"}) EXPECT_TRUE(Seen(c, name)) << name;
    for (QWidget* w : std::initializer_list<QWidget*>{c.Button1, c.Button2, c.Edit1})
      ASSERT_EQ(ReachedAt(c, w), w) << w->objectName().toStdString();
    for (int n = 2; n <= 16; ++n) EXPECT_TRUE(c.Panel[n]->isHidden()) << n;
    // Start lays the panels out to the panel area; without one they have no size.
    if (size.empty()) continue;

    // Typed and started through the form, as a user does.
    const std::string url = server.baseUrl() + "/display_pic.cgi?cam=2";
    QTest::mouseClick(&c, Qt::LeftButton, {}, c.Edit1->mapTo(&c, c.Edit1->rect().center()));
    // With the old URL selected, the typed characters replace it; otherwise they would be added to
    // it.
    c.Edit1->selectAll();
    QTest::keyClicks(ReachedAt(c, c.Edit1), QString::fromStdString(url));
    QTest::mouseClick(ReachedAt(c, c.Button1), Qt::LeftButton);
    EXPECT_NE(c.Url.URLText.find("display_pic.cgi?cam=2"), std::string::npos) << c.Url.URLText;
    EXPECT_TRUE(WaitFor([&] { return c.FramePath.FrameCount > 0; }));
    QTest::mouseClick(ReachedAt(c, c.Button2), Qt::LeftButton);
    EXPECT_EQ(c.Connection.Livesocket->State(), npk::wsClosed);
  }
}

// "seen" is whether the user can see a component; "visible" stays the flag.
TEST(StateDump, SeenIsNotHiddenInsideShownParentsAndUncovered) {
  // Each step takes away one condition for being seen: the component's own flag, a shown parent,
  // nothing drawn over it, and a place inside its parent.
  ControlFixture f;
  TNPKaltoPlugin& c = LaidOut(f, kDeadUrl);
  EXPECT_TRUE(Seen(c, "Image1"));
  EXPECT_FALSE(Seen(c, "Tempimage")) << "hidden";
  EXPECT_FALSE(Seen(c, "Image2")) << "its panel is hidden";
  c.Panel[2]->setGeometry(c.Panel[1]->geometry());
  c.Panel[2]->show();
  // Raised above Panel1 and given the same rectangle, Panel2 covers all that Panel1 holds, Button1
  // included. The button's own visible flag does not change.
  c.Panel[2]->raise();
  const QJsonObject start = c.DumpState()["components"].toObject()["Button1"].toObject();
  EXPECT_TRUE(start["visible"].toBool());
  EXPECT_FALSE(start["seen"].toBool()) << "covered by a panel drawn above its own";
  // Panel2 is still on top but only 50 pixels square, so part of the button shows again, and that
  // is enough to be seen.
  c.Panel[2]->setGeometry(0, 0, 50, 50);
  EXPECT_TRUE(Seen(c, "Button1")) << "only partly covered";
  c.Button1->move(5000, 24);
  EXPECT_FALSE(Seen(c, "Button1")) << "outside its panel";
}

TEST(AboutBox, NothingIsDrawnUnderItsLabels) {
  ControlFixture f;
  TNPKaltoPlugin& c = LaidOut(f, kDeadUrl);
  c.About1->trigger();
  // With the children hidden, the grab holds only what the box paints itself, and every pixel that
  // is not white is counted.
  for (QWidget* child : c.Aboutpanel->findChildren<QWidget*>()) child->hide();
  const QImage bare = c.Aboutpanel->grab().toImage();
  int marked = 0;
  for (int y = 0; y < bare.height(); ++y)
    for (int x = 0; x < bare.width(); ++x) marked += bare.pixelColor(x, y) != QColor(Qt::white);
  EXPECT_EQ(marked, 0) << "the box's own caption is not painted";
  // The caption is still set, so the count of 0 is not just the result of an empty caption.
  EXPECT_EQ(c.Aboutpanel->Caption(), "Aboutpanel");
}

// A grid's first cell is smaller than the box: it is shown whole, on the
// form, and its OK button is reached; it goes back into Panel1 when closed.
TEST(AboutBox, IsShownWholeWhereTheFirstPanelIsTooSmall) {
  ControlFixture f;
  TNPKaltoPlugin& c = LaidOut(f, "http://127.0.0.1:1/display_pic.cgi?seq=FFFF");
  // The box needs 32 + 193 = 225 pixels in its usual place. The test makes sense only while the
  // first panel is narrower than that.
  ASSERT_LT(c.Panel[1]->width(), 32 + 193);
  c.About1->trigger();
  EXPECT_TRUE(Seen(c, "Aboutpanel"));
  EXPECT_TRUE(Seen(c, "Button3"));
  // Mapped to the form, since the box's own geometry is relative to its parent, which is not
  // Panel1 while it is shown whole.
  const QRect box(c.Aboutpanel->mapTo(&c, QPoint(0, 0)), c.Aboutpanel->size());
  // The status bar's height is taken off, so a box that reached down over the bar would fail.
  EXPECT_TRUE(QRect(0, 0, c.width(), c.height() - c.StatusBar1->height()).contains(box));
  EXPECT_EQ(box.size(), QSize(193, 105));
  // The click goes to whatever lies on top at the button's middle, so the box closes only if OK is
  // not covered.
  QTest::mouseClick(ReachedAt(c, c.Button3), Qt::LeftButton);
  EXPECT_TRUE(c.Aboutpanel->isHidden());
  EXPECT_EQ(c.Aboutpanel->parentWidget(), c.Panel[1]);
  EXPECT_EQ(c.Aboutpanel->geometry(), QRect(32, 72, 193, 105));
}

// The message panel: drawn with its control characters escaped, told whole
// in its tooltip, copied whole by the bar's menu or Ctrl+C.
TEST(StatusBar, TheMessageIsReachableWhole) {
  ControlFixture f;
  TNPKaltoPlugin& c = LaidOut(f, kDeadUrl);
  // The message holds a line break and a control byte, and 400 letters make it far wider than its
  // panel.
  const std::string message = "Saving to: /tmp/cam\r\nera\x01.mjp " + std::string(400, 'x');
  c.StatMsg(message);
  const QString shown = "Saving to: /tmp/cam\\r\\nera\\x01.mjp " + QString(400, u'x');
  EXPECT_EQ(c.StatusBar1->ShownText(3), shown);

  const QPoint inMessage(c.StatusBar1->width() - 20, c.StatusBar1->height() / 2);
  // Makes sure that the point, 20 pixels from the right edge, falls in the message panel; the
  // tooltip test depends on it.
  ASSERT_EQ(c.StatusBar1->PanelAt(inMessage.x()), 3);
  // The event is built and sent by hand, so the test need not hover and wait for the tooltip's
  // delay.
  QHelpEvent tip(QEvent::ToolTip, inMessage, c.StatusBar1->mapToGlobal(inMessage));
  QApplication::sendEvent(c.StatusBar1, &tip);
  EXPECT_EQ(QToolTip::text(), shown);

  QGuiApplication::clipboard()->clear();
  c.CopyMessage1->trigger();
  // The clipboard gets the raw message with its real control characters, not the escaped form that
  // the bar and the tooltip show.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), message);
  EXPECT_EQ(c.StatusBar1->Panels()[3].Text, message) << "copying keeps the message";
  EXPECT_TRUE(c.StatusBar1->actions().contains(c.CopyMessage1));

  // Emptied again, or the text left by the menu's copy would let the key's check pass without a
  // copy.
  QGuiApplication::clipboard()->clear();
  c.setFocus();
  QTest::keyClick(&c, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), message);
}
