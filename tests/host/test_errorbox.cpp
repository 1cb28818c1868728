// An error that ends the host, started where nobody reads its stderr (a file
// manager's desktop file): also a message box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "TestSupport.h"
#include "host/ErrorBox.h"

using npk::TErrorBoxSetting;

TEST(ErrorBox, OnlyWhereStderrIsNoTerminalAndADisplayIsThere) {
  const struct {
    bool stderrIsTerminal;
    TErrorBoxSetting env;
    bool box;
  } rows[] = {
      {false, {"", ":0", ""}, true},
      {false, {"", "", "wayland-0"}, true},
      {false, {"xcb", ":0", ""}, true},
      {true, {"", ":0", ""}, false},            // the terminal reads it
      {false, {"", "", ""}, false},             // no display: nobody would see a box
      {false, {"offscreen", ":0", ""}, false},  // asked for no display
      {false, {"minimal", ":0", ""}, false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(npk::WantsErrorBox(r.stderrIsTerminal, r.env), r.box)
        << r.stderrIsTerminal << " '" << r.env.platform << "' '" << r.env.display << "' '" << r.env.wayland
        << "'";
}

TEST(ErrorBox, ShowsTheErrorUntilTheUserAnswers) {
  QString seen;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // The user, once the box is up: reads it and presses OK.
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen = box->text();
    icon = box->icon();
    box->button(QMessageBox::Ok)->click();
  });
  user.start(10);
  npk::ShowErrorBox("cannot read page x.html: No such file or directory");
  EXPECT_EQ(seen, QStringLiteral("cannot read page x.html: No such file or directory"));
  EXPECT_EQ(icon, QMessageBox::Critical);
}

// A display that cannot be reached: the error is still the line on stderr
// and status 2, never a crash of the platform's plugin.
TEST(ErrorBox, ADisplayThatCannotBeReachedEndsAsBefore) {
  QTemporaryDir dir;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.remove("WAYLAND_DISPLAY");
  env.insert("DISPLAY", ":4711");
  env.insert("NPKALTO_CONFIG_DIR", dir.path());
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(NPK_HOST_PATH), {dir.filePath("missing.html")});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 2);
  EXPECT_TRUE(p.readAllStandardError().contains("npkalto: cannot read page"));
}
