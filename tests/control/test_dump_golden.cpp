// The state dump of fixed inputs against a dump kept in the repository: a
// change of the control's inner shape must leave every key and value as it
// was. NPK_UPDATE_GOLDEN=1 writes the files anew (after a deliberate change).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <utility>
#include <vector>

#include "ControlFixture.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

using npk::TNPKaltoPlugin;
using npktest::ControlFixture;
using npktest::Script;
using npktest::Step;

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Keys whose values follow the clock, the machine or the run, not the inputs.
const char* const kVolatile[] = {"StartTick",       "StatTick",     "DownloadDirectory",
                                 "RecordingFolder", "LastDataTick", "ReconnectInMs"};

QJsonValue Normalised(const QJsonValue& v, const QString& port) {
  if (v.isObject()) {
    QJsonObject o = v.toObject();
    for (const char* key : kVolatile)
      if (o.contains(key)) o[key] = "(varies)";
    for (auto it = o.begin(); it != o.end(); ++it) it.value() = Normalised(it.value(), port);
    return o;
  }
  if (v.isArray()) {
    QJsonArray a = v.toArray();
    for (qsizetype i = 0; i < a.size(); ++i) a[i] = Normalised(a[i], port);
    return a;
  }
  if (v.isString() && !port.isEmpty()) return QString(v.toString()).replace(port, "PORT");
  return v;
}

void CompareWithGolden(const QJsonObject& dump, const std::string& name, const QString& port) {
  QJsonObject state = Normalised(dump, port).toObject();
  // The status bar's rate panel follows the clock.
  QJsonObject components = state["components"].toObject();
  QJsonObject bar = components["StatusBar1"].toObject();
  QJsonArray panels = bar["panels"].toArray();
  if (panels.size() > 2) {
    QJsonObject rates = panels[2].toObject();
    rates["text"] = "(varies)";
    panels[2] = rates;
  }
  bar["panels"] = panels;
  components["StatusBar1"] = bar;
  state["components"] = components;
  const QByteArray text = QJsonDocument(state).toJson(QJsonDocument::Indented);
  const QString path = QString(NPK_GOLDEN_DIR) + "/" + QString::fromStdString(name) + ".json";
  if (qEnvironmentVariableIsSet("NPK_UPDATE_GOLDEN")) {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    out.write(text);
    return;
  }
  QFile in(path);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString() << " (NPK_UPDATE_GOLDEN=1 writes it)";
  const QJsonObject golden = QJsonDocument::fromJson(in.readAll()).object();
  // Key by key, so that a failure names what changed.
  for (auto it = golden.begin(); it != golden.end(); ++it)
    EXPECT_EQ(state.value(it.key()), it.value()) << name << ": " << it.key().toStdString() << " is "
                                                 << QJsonDocument(QJsonObject{{"now", state.value(it.key())}})
                                                        .toJson(QJsonDocument::Compact)
                                                        .toStdString();
  for (auto it = state.begin(); it != state.end(); ++it)
    EXPECT_TRUE(golden.contains(it.key())) << name << ": new key " << it.key().toStdString();
}

std::string Frame(int camera, int n) {
  npktest::JpegRecipe r;
  r.width = 96;
  r.height = 72;
  r.comments = {"SITE-ID:Gate\r\nNAME:Cam " + std::to_string(camera) + "\r\nNUMBER:" +
                std::to_string(camera) + "\r\nDATE:31/12/2026\r\nTIME:10:16:" + std::to_string(10 + n) +
                "\r\nMSec:250\r\nUTCOFFSET:60\r\n" + "LOCALE:CET\r\nALARM-TEXT:door " + std::to_string(n) +
                "\r\nTEXT:" + std::to_string(n) + " line\r\nVMDZONE:0,0,10,10\r\n"};
  const std::vector<uint8_t> jpeg = npktest::MakeJpeg(r);
  return npktest::PartHead() + std::string(jpeg.begin(), jpeg.end()) + "\r\n";
}

}  // namespace

TEST(StateDumpGolden, ALoadWithEverySettingKindDumpsAsBefore) {
  ControlFixture f;
  f.WriteIni(
      "[General]\nlistbox=2\nlistmax=5\nlistback=#102030\nstats=TRUE\nsplit=H\nvmdactive=TRUE\n"
      "mindiskspace=12345\nmaxfilesize=99\nfilenamelimit=9\nmaxpixels=1000000\ndecodescale=fit\n"
      "stalltime=7\nstalltimeout=20\nbuffersize=300000\n[Datetime]\nutcoffset=30\nlocale=Here\n");
  TNPKaltoPlugin& c = f.Create(Params{{"URL", "http://127.0.0.1:1/display_pic.cgi?seq=5&res=MED"},
                                      {"width", "704"},
                                      {"height", "596"},
                                      {"topline", "false"},
                                      {"aviwidth", "320"},
                                      {"listtext", "#FF0000"},
                                      {"debug", "TRUE"}});
  CompareWithGolden(c.DumpState(), "load-settings", "");
}

TEST(StateDumpGolden, FramesOfAMultiCameraStreamDumpAsBefore) {
  std::string frames;
  for (int n = 0; n < 3; ++n) frames += Frame(1, n) + Frame(3, n);
  npktest::ScriptedServer server(
      Script{Step::AwaitRequest(), Step::Send(npktest::StreamHead() + frames), Step::Stall()});
  ASSERT_TRUE(server.ok());
  ControlFixture f;
  f.WriteIni("[General]\nlistbox=2\nvmdactive=TRUE\nstalltime=0\nstalltimeout=0\n");
  TNPKaltoPlugin& c = f.Create(Params{
      {"URL", server.url("/display_pic.cgi?seq=5")}, {"width", "704"}, {"height", "596"}, {"stats", "true"}});
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames == 6; }));
  CompareWithGolden(c.DumpState(), "multicamera-frames", QString::number(server.port()));
}
