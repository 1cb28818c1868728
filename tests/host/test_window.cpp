// The host's window with real controls, driven through Qt: the controls and
// their panels follow a resize, F11 and Esc.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>

#include "ControlFixture.h"
#include "TestSupport.h"
#include "control/ClassFactory.h"
#include "control/NPKaltoImpl.h"
#include "host/HostWindow.h"

using namespace npk;
using npktest::WaitFor;

namespace {

// A control made as the host makes it, through the factory and the interfaces.
TNPKaltoPlugin* Hosted(THostWindow& window, const QRect& start, const std::string& url) {
  void* factory = nullptr;
  EXPECT_EQ(DllGetClassObject(&CLASS_NPKaltoPlugin, &IID_IUnknown, &factory), S_OK);
  void* unknown = nullptr;
  EXPECT_EQ(static_cast<IClassFactory*>(factory)->CreateInstance(&window, IID_IUnknown, &unknown), S_OK);
  auto* u = static_cast<npk::IUnknown*>(unknown);
  void *widget = nullptr, *persist = nullptr, *area = nullptr;
  u->QueryInterface(IID_IControlWidget, &widget);
  u->QueryInterface(IID_IPersistPropertyBag, &persist);
  u->QueryInterface(IID_IPanelArea, &area);
  static_cast<IPanelArea*>(area)->SetPanelArea(start.width(), start.height());
  auto bag = std::make_shared<TPropertyBag>();
  bag->Write("URL", url);
  static_cast<IPersistPropertyBag*>(persist)->Load(bag, std::make_shared<TErrorLog>());
  window.Place(static_cast<QWidget*>(widget), static_cast<IPanelArea*>(area), start, start.size());
  return qobject_cast<TNPKaltoPlugin*>(static_cast<QWidget*>(widget));
}

// Panel 4 of a four-camera grid in a control of `size` (status bar 19 high).
QRect FourthCell(QSize size) {
  const int w = size.width() / 2, h = (size.height() - 19) / 2;
  return QRect(w, h, w, h);
}

}  // namespace

TEST(HostWindow, ThePanelsFollowAResizeAndFullScreen) {
  npktest::ControlFixture settings;  // no settings file of the user's
  THostWindow window;
  const std::string url = "http://127.0.0.1:1/display_pic.cgi?seq=F";
  TNPKaltoPlugin* left = Hosted(window, QRect(0, 0, 712, 446), url);
  TNPKaltoPlugin* right = Hosted(window, QRect(712, 0, 712, 446), url);
  ASSERT_EQ(window.StartSize(), QSize(1424, 446));
  window.resize(window.StartSize());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(left->Panel[4]->geometry(), FourthCell({712, 446}));

  window.resize(2000, 619);
  ASSERT_TRUE(WaitFor([&] { return right->geometry() == QRect(1000, 0, 1000, 619); }))
      << right->geometry().x() << "," << right->geometry().width();
  EXPECT_EQ(left->geometry(), QRect(0, 0, 1000, 619));
  EXPECT_EQ(left->Display.EmbedWidth, 1000);
  EXPECT_EQ(left->Display.EmbedHeight, 619);
  EXPECT_EQ(left->Panel[4]->geometry(), FourthCell({1000, 619}));
  EXPECT_EQ(right->Panel[4]->geometry(), FourthCell({1000, 619}));

  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_F11);
  const QSize screen = window.screen()->geometry().size();
  ASSERT_TRUE(WaitFor([&] { return window.isFullScreen() && window.size() == screen; }))
      << window.width() << "x" << window.height();
  const QSize half(screen.width() / 2, screen.height());
  EXPECT_TRUE(WaitFor([&] { return left->size() == half; }));
  EXPECT_EQ(left->Panel[4]->geometry(), FourthCell(half));

  // Esc, pressed where the keys go (the control), leaves full screen.
  left->setFocus();
  QTest::keyClick(left, Qt::Key_Escape);
  ASSERT_TRUE(WaitFor([&] { return !window.isFullScreen() && window.size() == QSize(2000, 619); }));
  EXPECT_TRUE(WaitFor([&] { return left->Panel[4]->geometry() == FourthCell({1000, 619}); }));
}
