// The host on the bus (names, introspection, signals, no bus) and the exit
// statuses of `npkalto ctl`.
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "BusFixture.h"
#include "TestSupport.h"

using npktest::CtlRun;
using npktest::PrivateBus;
using npktest::RunCtl;
using npktest::Viewer;
using npktest::WaitFor;

namespace {

// Starts the real host program on a bus of the test's own and checks it from outside, either by
// D-Bus calls on a control's path or by running `npkalto ctl` and judging its status and output.
// Each test that needs a bus first asserts that it is up, and each viewer must own its service
// name before it is called, since the process starts asynchronously. The parameters here point the
// viewer at port 1 of the local machine, so no camera is needed.
const QStringList kDeadParams{"--param", "URL=http://127.0.0.1:1/display_pic.cgi?cam=1",
                              "--param", "width=352",
                              "--param", "height=288"};

// Counts the lines that are not blank and not Qt's own, so "a\n\nb\n" gives 2. The tests compare
// the count with 1 to prove that a failure is told in a single line.
int StderrLines(const std::string& err) {
  int n = 0;
  for (const QString& line : QString::fromStdString(err).split('\n', Qt::SkipEmptyParts))
    if (!line.startsWith("QStandardPaths:")) ++n;  // Qt's own note about XDG_RUNTIME_DIR
  return n;
}

}  // namespace

// Searches the introspection XML for literal fragments, so the order of the attributes and the
// quoting matter, while members beyond those listed do not fail the test.
TEST(HostOnBus, IntrospectionListsEveryMemberWithItsType) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  Viewer viewer(bus.address(), kDeadParams);
  const QDBusConnection c = bus.Connection();
  ASSERT_TRUE(viewer.WaitForService(c)) << viewer.Stderr().toStdString();
  const QDBusMessage reply =
      npktest::CallControl(c, "/controls/1", "org.freedesktop.DBus.Introspectable", "Introspect");
  // Asserted, because an error reply has no XML in it and every check below would then fail
  // without showing the cause.
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  const QString xml = reply.arguments().value(0).toString();
  const struct {
    const char* name;
    const char* type;
    const char* access;
  } properties[] = {
      {"AutoScroll", "b", "readwrite"},    {"AxBorderStyle", "i", "readwrite"},
      {"Caption", "s", "readwrite"},       {"Color", "u", "readwrite"},
      {"Font", "o", "readwrite"},          {"KeyPreview", "b", "readwrite"},
      {"PixelsPerInch", "i", "readwrite"}, {"PrintScale", "i", "readwrite"},
      {"Scaled", "b", "readwrite"},        {"Active", "b", "read"},
      {"DropTarget", "b", "readwrite"},    {"HelpFile", "s", "readwrite"},
      {"WindowState", "i", "readwrite"},   {"Visible", "b", "readwrite"},
      {"Enabled", "b", "readwrite"},       {"Cursor", "n", "readwrite"},
      {"URL", "s", "readwrite"},           {"Version", "s", "read"},
      {"ReleaseDate", "s", "read"},
  };
  // The types are D-Bus signature letters: b is a boolean, n and i are 16-bit and 32-bit integers,
  // u is unsigned, s is a string and o is an object path.
  for (const auto& p : properties)
    EXPECT_TRUE(xml.contains(
        QStringLiteral("<property name=\"%1\" type=\"%2\" access=\"%3\"/>").arg(p.name, p.type, p.access)))
        << p.name;
  EXPECT_TRUE(xml.contains("<method name=\"PARAM\">"));
  for (const char* signal :
       {"OnActivate", "OnClick", "OnCreate", "OnDblClick", "OnDestroy", "OnDeactivate", "OnPaint"})
    EXPECT_TRUE(xml.contains(QStringLiteral("<signal name=\"%1\"/>").arg(signal))) << signal;
  EXPECT_TRUE(xml.contains("<arg name=\"Key\" type=\"n\"/>"));

  // Typed writes: a boolean takes a D-Bus boolean, not a text.
  const QDBusMessage wrong = npktest::CallControl(
      c, "/controls/1", "org.freedesktop.DBus.Properties", "Set",
      {"org.npkalto.NPKaltoPlugin", "Visible", QVariant::fromValue(QDBusVariant(QStringLiteral("yes")))});
  EXPECT_EQ(wrong.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
  // The value has the property's own type, a string, so only the missing write access can be the
  // reason for the refusal.
  const QDBusMessage readOnly = npktest::CallControl(
      c, "/controls/1", "org.freedesktop.DBus.Properties", "Set",
      {"org.npkalto.NPKaltoPlugin", "Version", QVariant::fromValue(QDBusVariant(QStringLiteral("5")))});
  EXPECT_EQ(readOnly.errorName(), "org.freedesktop.DBus.Error.PropertyReadOnly");
}

TEST(HostOnBus, SecondHostTakesItsOwnNameAndPageIdsBecomePaths) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  const QDBusConnection c = bus.Connection();
  Viewer first(bus.address(), kDeadParams);
  // The first host must hold the default name before the second one starts. Otherwise the second
  // could take that name itself and never use the one made from its process id.
  ASSERT_TRUE(first.WaitForService(c)) << first.Stderr().toStdString();

  QTemporaryDir dir;
  const QString page = dir.filePath("page.html");
  QFile f(page);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(
      "<html><object id=\"front-door\" classid=\"clsid:5B8E2D41-7C3A-4F96-A1D2-9E6B0C47F318\">"
      "<param name=\"URL\" value=\"\"></object>"
      "<object classid=\"clsid:5B8E2D41-7C3A-4F96-A1D2-9E6B0C47F318\"><param name=\"URL\" value=\"\">"
      "</object></html>");
  // Closing writes out the buffered text. The second host reads the page from disk, so this has to
  // come before it starts.
  f.close();
  Viewer second(bus.address(), {page});
  const QString own = QStringLiteral("org.npkalto.Viewer.p%1").arg(second.pid());
  ASSERT_TRUE(second.WaitForService(c, own)) << second.Stderr().toStdString();
  // The name can be on the bus before the line about it has arrived on stderr, hence the wait
  // instead of a single look.
  EXPECT_TRUE(WaitFor([&] { return second.Stderr().contains(own); })) << second.Stderr().toStdString();

  const CtlRun list = RunCtl(bus.address(), {"--service", own, "list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  // A D-Bus path element may hold only letters, digits and underscores. The hyphen, character
  // 0x2d, is therefore written as _2d, and front-door becomes front_2ddoor.
  EXPECT_NE(list.out.find("front-door\t/controls/front_2ddoor"), std::string::npos) << list.out;
  // The second OBJECT has no id, so its position in the page serves as both its id and its path.
  EXPECT_NE(list.out.find("2\t/controls/2"), std::string::npos) << list.out;
  // Two controls: which one must be said.
  EXPECT_EQ(RunCtl(bus.address(), {"--service", own, "get", "Version"}).exitCode, 2);
  // The control is chosen by its id as the page spells it, not by the escaped form in the path.
  const CtlRun version =
      RunCtl(bus.address(), {"--service", own, "--control", "front-door", "get", "Version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, "4.0.2\n");
}

// An empty bus address is handed to the environment, and --exit-after lets the host end by itself.
// Doing without a bus is no error: the status stays 0 and the dump is still written.
TEST(HostOnBus, WithoutABusTheHostRunsAndSaysSoOnce) {
  QProcess p;
  QTemporaryDir config;
  p.setProcessEnvironment(npktest::HostEnvironment({}, config.path()));
  p.start(NPK_HOST_PATH, QStringList(kDeadParams) << "--dump-state"
                                                  << "--exit-after"
                                                  << "200");
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0);
  const std::string err = p.readAllStandardError().toStdString();
  // Exactly one line: the missing bus may not be reported again for later events or for the
  // control.
  EXPECT_EQ(StderrLines(err), 1) << err;
  EXPECT_NE(err.find("running without automation"), std::string::npos) << err;
  EXPECT_NE(p.readAllStandardOutput().indexOf("\"controls\""), -1);
}

// Covers the four statuses: 0 for success, 1 for a parameter the control refuses, 2 for a wrong
// command line, name or value, and 3 when the bus, the viewer or the control cannot be reached.
TEST(Ctl, ExitStatuses) {
  // No bus at all.
  const CtlRun noBus = RunCtl({}, {"get", "Version"});
  EXPECT_EQ(noBus.exitCode, 3) << noBus.err;
  EXPECT_EQ(StderrLines(noBus.err), 1) << noBus.err;
  // Usage errors need no bus.
  for (const QStringList& args : {QStringList{}, QStringList{"frobnicate"}, QStringList{"get"},
                                  QStringList{"--control"}, QStringList{"param", "res"}}) {
    // These runs have no bus either, yet must give 2 and not 3, which shows that the arguments are
    // judged before a connection is tried.
    const CtlRun r = RunCtl({}, args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString() << ": " << r.err;
  }

  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  // Here the bus works but nobody owns the viewer's name. The status is again 3, so the text has
  // to tell the two cases apart.
  const CtlRun noViewer = RunCtl(bus.address(), {"get", "Version"});
  EXPECT_EQ(noViewer.exitCode, 3) << noViewer.err;
  EXPECT_NE(noViewer.err.find("no viewer"), std::string::npos) << noViewer.err;

  Viewer viewer(bus.address(), kDeadParams);
  ASSERT_TRUE(viewer.WaitForService(bus.Connection())) << viewer.Stderr().toStdString();
  // The rows run in order against one viewer, and later rows read what earlier ones set: Visible
  // set to 0 reads back as false, then set to -1 as true. Moving a row can change the result of
  // those after it.
  const struct {
    QStringList args;
    int status;
    const char* out;  // expected stdout, or nullptr
  } cases[] = {
      {{"get", "Version"}, 0, "4.0.2\n"},
      {{"get", "releasedate"}, 0, "08/06/2005\n"},
      {{"set", "Visible", "0"}, 0, nullptr},
      {{"get", "Visible"}, 0, "false\n"},
      {{"set", "Visible", "-1"}, 0, nullptr},
      {{"get", "Visible"}, 0, "true\n"},
      {{"set", "Caption", "Gate"}, 0, nullptr},
      {{"get", "Caption"}, 0, "Gate\n"},
      {{"url", "http://127.0.0.1:1/display_pic.cgi?cam=2"}, 0, nullptr},
      {{"get", "URL"}, 0, "\n"},
      {{"param", "res", "HI"}, 0, nullptr},
      {{"param", "listbox", "x"}, 1, nullptr},
      {{"set", "Version", "5"}, 2, nullptr},
      {{"set", "Visible", "maybe"}, 2, nullptr},
      {{"get", "NoSuchThing"}, 2, nullptr},
      {{"--control", "7", "get", "Version"}, 3, nullptr},
      {{"--service", "org.npkalto.Nobody", "list"}, 3, nullptr},
  };
  for (const auto& k : cases) {
    const CtlRun r = RunCtl(bus.address(), k.args);
    SCOPED_TRACE(k.args.join(' ').toStdString());
    EXPECT_EQ(r.exitCode, k.status) << r.err;
    // A null means that stdout is not compared, unlike an empty string, which would demand that
    // nothing is printed.
    if (k.out) {
      EXPECT_EQ(r.out, k.out);
    }
    if (k.status != 0) {
      EXPECT_FALSE(r.err.empty());
    }
  }
  // Runs the refused parameter once more, because the loop asks only for some text on stderr, and
  // here the text must name the parameter.
  const CtlRun failed = RunCtl(bus.address(), {"param", "listbox", "x"});
  EXPECT_NE(failed.err.find("listbox"), std::string::npos) << failed.err;
  // The dump shows the combined effect of the rows: cam=2 comes from the url command and res=HI
  // from param. The closing quote in the pattern proves that nothing was appended after them, so
  // the refused listbox left no trace.
  const std::string state = RunCtl(bus.address(), {"dump"}).out;
  EXPECT_NE(state.find("display_pic.cgi?cam=2&res=HI\""), std::string::npos) << state;
}

TEST(Ctl, WatchPrintsTheControlsEventsUntilTheViewerEnds) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  auto viewer = std::make_unique<Viewer>(bus.address(), kDeadParams);
  ASSERT_TRUE(viewer->WaitForService(bus.Connection())) << viewer->Stderr().toStdString();

  QProcess watch;
  QTemporaryDir config;
  watch.setProcessEnvironment(npktest::HostEnvironment(bus.address(), config.path()));
  watch.start(NPK_HOST_PATH, {"ctl", "watch"});
  ASSERT_TRUE(watch.waitForStarted());
  // The watcher listens once its match rules are on the bus, so the control
  // is made to paint its own surface (a border) until a paint is seen.
  QByteArray out;
  // Each pass sets the border to 3 and back to 0, which makes the control paint. Output is added
  // up over the passes, because each read empties the pipe and an event's line may arrive in
  // pieces.
  ASSERT_TRUE(WaitFor([&] {
    RunCtl(bus.address(), {"set", "AxBorderStyle", "3"});
    RunCtl(bus.address(), {"set", "AxBorderStyle", "0"});
    out += watch.readAllStandardOutput();
    return out.contains("1 OnPaint\n");
  }));
  // Stopped only after a paint was seen. By then the watcher is known to be listening, so it
  // cannot miss the OnDestroy that follows.
  viewer->Stop();
  ASSERT_TRUE(watch.waitForFinished(10000));
  // The last events may have been written between the final pass and the watcher's end, so the
  // rest is collected after it has exited.
  out += watch.readAllStandardOutput();
  EXPECT_TRUE(out.contains("1 OnDestroy\n")) << out.toStdString();
  // The end of the viewer ends the watch with the same status as a viewer that was not there to
  // begin with.
  EXPECT_EQ(watch.exitCode(), 3);
}
