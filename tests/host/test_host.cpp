// The host program end to end: pages, --param, dumps, snapshots and bad input.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "TestSupport.h"

namespace {

struct HostRun {
  int exitCode = -1;
  QByteArray out, err;
  QJsonObject json;
};

HostRun RunHost(const QStringList& args, int timeoutMs = 30000) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  static QTemporaryDir config;  // no settings file of the user's
  env.insert("NPKALTO_CONFIG_DIR", config.path());
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(NPK_HOST_PATH), args);
  HostRun r;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  r.json = QJsonDocument::fromJson(r.out).object();
  return r;
}

QJsonObject Control(const HostRun& r, int i) {
  return r.json["controls"].toArray()[i].toObject();
}
QJsonObject Comp(const QJsonObject& control, const char* name) {
  return control["components"].toObject()[name].toObject();
}

const char* kClassId = "clsid:5B8E2D41-7C3A-4F96-A1D2-9E6B0C47F318";

}  // namespace

TEST(Host, NoUrlParameterShowsTheErrorAndHidesDebugControls) {
  const HostRun r = RunHost({"--param", "URL=", "--dump-state", "--exit-after", "500"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonObject c = Control(r, 0);
  EXPECT_EQ(Comp(c, "StatusBar1")["panels"].toArray()[3].toObject()["text"].toString(),
            "Error - no URL in Embed tag");
  for (const char* name : {"Button1", "Button2", "Edit1"})
    EXPECT_FALSE(Comp(c, name)["visible"].toBool()) << name;
}

TEST(Host, DebugParameterShowsUrlAndButtons) {
  const HostRun r = RunHost({"--param", "debug=true", "--param", "URL=http://127.0.0.1:1/x", "--dump-state",
                             "--exit-after", "200"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonObject c = Control(r, 0);
  EXPECT_EQ(Comp(c, "Edit1")["text"].toString(), "http://127.0.0.1:1/x");
  EXPECT_TRUE(Comp(c, "Button1")["visible"].toBool());
  EXPECT_TRUE(Comp(c, "Button2")["visible"].toBool());
}

TEST(Host, PageWithTwoControlsAndAForeignObject) {
  QTemporaryDir dir;
  const QString page = dir.filePath("page.html");
  QFile f(page);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QStringLiteral(
              "<!DOCTYPE html><html><body>"
              "<object id=\"front\" classid=\"%1\" width=\"400\" height=\"300\">"
              "<param name=\"URL\" value=\"\"><param name=\"width\" value=\"400\"><param name=\"height\" "
              "value=\"300\">"
              "</object>"
              "<object classid=\"clsid:00000000-1111-2222-3333-444444444444\"><param name=\"URL\" "
              "value=\"x\"></object>"
              "<p><object classid=\"{5B8E2D41-7C3A-4F96-A1D2-9E6B0C47F318}\" width=\"200\" height=\"150\">"
              "<param name=\"debug\" value=\"true\"><param name=\"URL\" "
              "value=\"http://127.0.0.1:1/a\"></object></p>"
              "</body></html>")
              .arg(kClassId)
              .toUtf8());
  f.close();
  const QString png = dir.filePath("shot.png");
  const HostRun r = RunHost({page, "--dump-state", "--snapshot", png});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonArray controls = r.json["controls"].toArray();
  ASSERT_EQ(controls.size(), 2);
  EXPECT_EQ(Control(r, 0)["id"].toString(), "front");
  EXPECT_EQ(Control(r, 0)["state"].toObject()["EmbedWidth"].toInt(), 400);
  EXPECT_EQ(Control(r, 0)["form"].toObject()["width"].toInt(), 400);
  EXPECT_EQ(Control(r, 1)["id"].toString(), "2");
  EXPECT_EQ(Control(r, 1)["state"].toObject()["URLText"].toString(), "http://127.0.0.1:1/a");
  EXPECT_TRUE(Control(r, 1)["state"].toObject()["DebugMode"].toBool());
  const QImage shot(png);
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.width(), 400);
  EXPECT_EQ(shot.height(), 450);
}

TEST(Host, BadInputIsAOneLineErrorWithStatusTwo) {
  QTemporaryDir dir;
  const QString foreign = dir.filePath("foreign.html");
  QFile f(foreign);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<html><object classid=\"clsid:00000000-1111-2222-3333-444444444444\"></object></html>");
  f.close();
  const struct {
    QStringList args;
    const char* mentions;
  } rows[] = {
      {{dir.filePath("missing.html")}, "missing.html"},
      {{foreign}, "foreign.html"},
      {{"--param", "novalue"}, "novalue"},
      {{"--param", "=x"}, "=x"},
      {{"--exit-after", "soon", "--param", "URL="}, "soon"},
      {{}, "no page"},
  };
  for (const auto& row : rows) {
    const HostRun r = RunHost(row.args);
    EXPECT_EQ(r.exitCode, 2) << row.mentions;
    EXPECT_TRUE(r.err.contains(row.mentions)) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  }
}
