// The automation interface over a private session bus, against a viewer on
// the camera server: the runtime commands' edge cases in one table, the
// service and object names, the signals and `npkalto ctl`.
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <functional>

#include "BusFixture.h"
#include "RtspTestServer.h"
#include "TestSupport.h"

using npktest::CamServer;
using npktest::PrivateBus;
using npktest::Viewer;
using npktest::WaitFor;

namespace {

const QString kPlugin = QStringLiteral("org.npkalto.NPKaltoPlugin");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPath = QStringLiteral("/controls/1");

QDBusMessage Param(const QDBusConnection& bus, const QString& name, const QString& value) {
  return npktest::CallControl(bus, kPath, kPlugin, QStringLiteral("PARAM"), {name, value});
}

// Properties are read through the standard D-Bus interface, where the plugin's interface name is
// an argument and not the target of the call.
QDBusMessage GetProperty(const QDBusConnection& bus, const QString& name) {
  return npktest::CallControl(bus, kPath, kProperties, QStringLiteral("Get"), {kPlugin, name});
}

// `Get` wraps its result in a D-Bus variant, which is removed here. A reply without arguments
// gives an invalid QVariant.
QVariant Value(const QDBusMessage& reply) {
  return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
}

// A missing key gives an empty object, so checks on it read false, 0 or empty text.
QJsonObject St(const QJsonObject& dump) {
  return dump["state"].toObject();
}
QJsonObject Comp(const QJsonObject& dump, const char* name) {
  return dump["components"].toObject()[name].toObject();
}
// Status panels count from 0, and `i` must lie within the array.
QJsonObject StatusPanel(const QJsonObject& dump, int i) {
  return Comp(dump, "StatusBar1")["panels"].toArray()[i].toObject();
}

// The camera server's log lines that name a request.
std::vector<std::string> Requests(CamServer& server) {
  std::vector<std::string> lines;
  const std::string& log = server.Log();
  for (size_t at = 0; at < log.size();) {
    // A last line without a line break runs to the end of the log; `at` then passes the size and
    // the loop ends.
    const size_t end = std::min(log.find('\n', at), log.size());
    const std::string line = log.substr(at, end - at);
    if (line.find(" requested GET ") != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

}  // namespace

// One viewer goes through all the rows, and each row relies on what the earlier ones left behind:
// the held restarts, the request count, the changed settings. Rows cannot be reordered or taken
// out without checking those that follow.
TEST(AutomationOverBus, RuntimeCommandEdgeCases) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  CamServer server({"--fps", "25"});
  ASSERT_TRUE(server.ok());
  const std::string url = server.baseUrl() + "/display_pic.cgi?cam=1&res=HI";
  // The list limit comes from the settings file and the statistics from the page parameters, so
  // the final reset can show that both sources are read again.
  Viewer viewer(bus.address(),
                {"--param", QString::fromStdString("URL=" + url), "--param", "width=352", "--param",
                 "height=288", "--param", "stats=true"},
                "[General]\nlistmax=5\n");
  const QDBusConnection c = bus.Connection();
  ASSERT_TRUE(viewer.WaitForService(c)) << viewer.Stderr().toStdString();
  // The first request has to be in the log before the table starts, because the rows compare the
  // number of requests with exactly 1 and later 2.
  ASSERT_TRUE(WaitFor([&] { return Requests(server).size() == 1; })) << server.Log();
  const int connectionsAtStart = server.CountLogLines(" connected");

  // `act` sends the call, and `check` gets its reply together with a state dump taken afterwards.
  struct Row {
    const char* what;
    std::function<QDBusMessage(const QDBusConnection&)> act;
    QString error;  // the expected error's name; empty: success
    std::function<void(const QDBusMessage& reply, const QJsonObject& dump)> check;
  };
  // The returned function copies the two pointers; they point to string literals, so they stay
  // valid when the rows run later.
  auto param = [](const char* name, const char* value) {
    return [=](const QDBusConnection& bus) { return Param(bus, name, value); };
  };
  // The first four rows form one batch: hold, change the camera, change the resolution, release.
  // Further down, "menudisp" follows "stats 0" to show that an unrelated command does not widen
  // the status panel again.
  const Row rows[] = {
      {"update yes holds restarts",
       param("update", "yes"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) {
         EXPECT_TRUE(St(d)["HoldRestarts"].toBool());
         EXPECT_EQ(Requests(server).size(), 1u);
       }},
      {"cam 3 waits",
       param("cam", "3"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) {
         // The URL changes at once, while the stream goes on with the old one; the pending flag
         // records that a restart is due.
         EXPECT_TRUE(St(d)["URLText"].toString().contains("cam=3"));
         EXPECT_TRUE(St(d)["RestartPending"].toBool());
         EXPECT_EQ(Requests(server).size(), 1u);
       }},
      {"res lo waits, upper-cased",
       param("res", "lo"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) {
         EXPECT_TRUE(St(d)["URLText"].toString().contains("res=LO"));
         EXPECT_EQ(Requests(server).size(), 1u);
       }},
      {"update no restarts once, at its end",
       param("update", "no"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) {
         // The call can return before the new request is in the server's log, hence the wait. An
         // ASSERT in here leaves only this check, and the loop goes on with the next row.
         ASSERT_TRUE(WaitFor([&] { return Requests(server).size() >= 2; })) << server.Log();
         const auto requests = Requests(server);
         // Exactly two requests: the camera and the resolution changed separately, but share a
         // single restart.
         ASSERT_EQ(requests.size(), 2u) << server.Log();
         EXPECT_NE(requests[1].find("cam=3"), std::string::npos) << requests[1];
         EXPECT_NE(requests[1].find("res=LO"), std::string::npos) << requests[1];
         EXPECT_EQ(server.CountLogLines(" connected"), connectionsAtStart + 1);
         // The dump dates from before the wait above, so the flag was already down when the
         // command had returned.
         EXPECT_FALSE(St(d)["RestartPending"].toBool());
       }},
      {"URL in upper case is no command",
       param("URL", "http://127.0.0.1:1/x"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) {
         // Command names are case-sensitive. The call still succeeds, but the URL keeps the camera
         // set earlier.
         EXPECT_TRUE(St(d)["URLText"].toString().contains("cam=3"));
       }},
      {"url with an empty value does nothing",
       param("url", ""),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) {
         EXPECT_TRUE(St(d)["URLText"].toString().contains("cam=3"));
         // The count is still 2, so the empty value did not restart the stream either.
         EXPECT_EQ(Requests(server).size(), 2u);
       }},
      {"reading URL gives an empty text",
       [](const QDBusConnection& bus) { return GetProperty(bus, "URL"); },
       {},
       [&](const QDBusMessage& reply, const QJsonObject&) { EXPECT_EQ(Value(reply).toString(), QString()); }},
      {"directory with its own value starts nothing",
       [](const QDBusConnection& bus) {
         // The current directory is read from the state and sent back unchanged, so the row does
         // not depend on where downloads go.
         return Param(bus, "directory", St(npktest::ControlState(bus))["DownloadDirectory"].toString());
       },
       {},
       [&](const QDBusMessage&, const QJsonObject& d) { EXPECT_FALSE(St(d)["Downloading"].toBool()); }},
      {"colour m is monochrome",
       param("colour", "m"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) {
         // This leaves grey output on, which the next row needs to show that its value turns it
         // off.
         EXPECT_TRUE(Comp(d, "JPEGFileDecompressor1")["GrayScaleOutput"].toBool());
       }},
      {"colour mono is colour",
       param("colour", "mono"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) {
         // Only the exact value counts: "mono" begins with "m" but selects colour.
         EXPECT_FALSE(Comp(d, "JPEGFileDecompressor1")["GrayScaleOutput"].toBool());
       }},
      {"stats 0 shrinks status panel 2 to 1 pixel",
       param("stats", "0"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) { EXPECT_EQ(StatusPanel(d, 2)["width"].toInt(), 1); }},
      {"a later command keeps it so",
       param("menudisp", "1"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) { EXPECT_EQ(StatusPanel(d, 2)["width"].toInt(), 1); }},
      {"statline 0 hides the bar and lays out without it",
       param("statline", "0"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) {
         EXPECT_FALSE(Comp(d, "StatusBar1")["visible"].toBool());
         // The dumped array starts with the height of a single cell, here the full 288 pixels
         // because the bar takes none.
         EXPECT_EQ(St(d)["CellHeight"].toArray()[0].toInt(), 288);
       }},
      {"statline 1 shows the hidden bar again",
       param("statline", "1"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) {
         EXPECT_TRUE(Comp(d, "StatusBar1")["visible"].toBool());
         // The bar's height is taken from the dump, so the check does not depend on a fixed number
         // of pixels.
         EXPECT_EQ(St(d)["CellHeight"].toArray()[0].toInt(), 288 - Comp(d, "StatusBar1")["height"].toInt());
       }},
      {"listbox with a non-number fails, the setting unchanged", param("listbox", "many"),
       "org.npkalto.Error.Unexpected",
       [&](const QDBusMessage& reply, const QJsonObject& d) {
         // The error names both the command and the rejected value, so a caller can tell what was
         // wrong.
         EXPECT_TRUE(reply.errorMessage().contains("listbox")) << reply.errorMessage().toStdString();
         EXPECT_TRUE(reply.errorMessage().contains("many")) << reply.errorMessage().toStdString();
         EXPECT_EQ(St(d)["ListLines"].toInt(), 0);
       }},
      {"flip x shows the conversion's message and succeeds",
       param("flip", "x"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) {
         // Unlike "listbox", a bad number here does not fail the call: the conversion's message
         // goes to the status bar and the setting stays 0.
         EXPECT_EQ(StatusPanel(d, 3)["text"].toString(), "'x' is not a valid integer value");
         EXPECT_EQ(St(d)["FlipSetting"].toInt(), 0);
       }},
      {"listmax 9",
       param("listmax", "9"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) { EXPECT_EQ(St(d)["ListMax"].toInt(), 9); }},
      {"reset 0 does nothing",
       param("reset", "0"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) {
         // The 9 set just before shows that nothing was reloaded; a reload would bring back 5.
         EXPECT_EQ(St(d)["ListMax"].toInt(), 9);
         EXPECT_NE(St(d)["LivesocketState"].toString(), "wsClosed");
       }},
      {"reset Yes reloads file and page and stops the stream",
       param("reset", "Yes"),
       {},
       [&](const QDBusMessage&, const QJsonObject& d) {
         // The values come back from both sources: 5 from the settings file, and the statistics
         // from the page parameters in place of the 0 sent earlier.
         EXPECT_EQ(St(d)["ListMax"].toInt(), 5);
         EXPECT_TRUE(St(d)["ShowStats"].toBool());
         EXPECT_GT(StatusPanel(d, 2)["width"].toInt(), 1);
         EXPECT_EQ(St(d)["LivesocketState"].toString(), "wsClosed");
         // The message left by the "flip" row must be gone as well.
         EXPECT_EQ(StatusPanel(d, 3)["text"].toString(), "");
       }},
  };
  // A reply of the wrong kind ends the test, since later rows would start from the wrong state.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const QDBusMessage reply = row.act(c);
    if (row.error.isEmpty())
      ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    else
      ASSERT_EQ(reply.errorName(), row.error);
    // The dump is requested after the command's reply, so it shows the state the command left.
    row.check(reply, npktest::ControlState(c));
  }
  // Zero means that the viewer ended on request with a normal exit code and did not have to be
  // killed.
  EXPECT_EQ(viewer.Stop(), 0) << viewer.Stderr().toStdString();
}

namespace {

// Support.PanelSources of a control, parsed.
QJsonArray PanelSources(const QDBusConnection& bus) {
  // The reply is JSON text holding an array, with panel 1 at index 0. An error gives an empty
  // array, so callers can poll without handling failures.
  const QDBusMessage reply =
      npktest::CallControl(bus, kPath, QStringLiteral("org.npkalto.Support"), QStringLiteral("PanelSources"));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return QJsonDocument::fromJson(reply.arguments().constFirst().toString().toUtf8()).array();
}

}  // namespace

// A viewer of RTSP cameras steered over the bus: each panel's source as the
// bus reports it (never its password), and PARAM cameraN restarting it.
TEST(AutomationOverBus, PanelSourcesReportEachCameraWithoutItsPassword) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  npktest::RtspTestServer rtsp;
  ASSERT_TRUE(rtsp.ok()) << rtsp.Log();
  Viewer viewer(bus.address(),
                {"--param", QString::fromStdString("camera1=" + rtsp.url("/sub", "viewer:s3cret")), "--param",
                 "camera1name=Gate", "--param", "width=352", "--param", "height=288"});
  const QDBusConnection c = bus.Connection();
  ASSERT_TRUE(viewer.WaitForService(c)) << viewer.Stderr().toStdString();
  // `at` gives an undefined value when the index is out of range, so the result is an empty object
  // until the viewer reports a source.
  auto panel1 = [&] { return PanelSources(c).at(0).toObject(); };
  // Waiting for frames as well as the state means the stream has delivered pictures before its
  // codec and size are checked.
  ASSERT_TRUE(
      WaitFor([&] { return panel1()["State"] == "playing" && panel1()["Frames"].toDouble() > 2; }, 45000))
      << QJsonDocument(PanelSources(c)).toJson().toStdString();
  // The fields are checked on one reply, so they describe the same moment.
  const QJsonObject p = panel1();
  EXPECT_EQ(p["Panel"].toInt(), 1);
  // The user name and the password are both replaced: the expected URL has three asterisks in
  // place of the whole login part.
  EXPECT_EQ(p["Url"].toString().toStdString(), rtsp.url("/sub", "***"));
  EXPECT_EQ(p["Codec"], "h264");
  EXPECT_EQ(p["Width"].toInt(), 320);
  EXPECT_EQ(p["Height"].toInt(), 180);
  EXPECT_EQ(p["Name"], "Gate");

  // The new address has no login and serves another codec, so the change from h264 to hevc shows
  // that the panel restarted with it.
  ASSERT_EQ(Param(c, "camera1", QString::fromStdString(rtsp.url("/h265"))).type(),
            QDBusMessage::ReplyMessage);
  ASSERT_TRUE(WaitFor([&] { return panel1()["Codec"] == "hevc"; }, 45000))
      << QJsonDocument(PanelSources(c)).toJson().toStdString();
  const QJsonObject dump = npktest::ControlState(c);
  // The whole dump is searched as text, so the password is found under whatever key it might
  // appear; -1 means no match. Doing this after the switch also covers what might be kept from the
  // first source.
  EXPECT_EQ(QJsonDocument(dump).toJson().indexOf("s3cret"), -1);
  // The viewer's messages from both streams are searched too, as `Stderr` returns the whole text
  // since the start.
  EXPECT_EQ(viewer.Stderr().indexOf("s3cret"), -1);
  EXPECT_EQ(viewer.Stop(), 0);
}
