// `npkalto discover` as a user runs it, in a network of the test's own: what
// it prints, and what --add writes to the cameras file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "OnvifSimulator.h"
#include "OwnNetwork.h"
#include "TestSupport.h"

using namespace npktest;

namespace {

// Runs the built program as a child process, with a temporary directory as its configuration
// directory, so that --add without --cameras writes there and not to the cameras file of whoever
// runs the tests.
class DiscoverCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    env.insert("NPKALTO_CONFIG_DIR", dir.path());
    QFile f(dir.filePath("pw"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file ends in a newline, while the simulators are given "secret" without one. A login
    // through this file therefore also shows that the line end is not taken as part of the
    // password.
    f.write("secret\n");
  }
  ProcessRun Discover(QStringList args) {
    args.prepend(QStringLiteral("discover"));
    return RunProcess(QStringLiteral(NPK_HOST_PATH), args, 60000, env);
  }
  // A missing file gives a text of its own, so that it cannot be mistaken for an empty one.
  std::string Cameras() const {
    QFile f(dir.filePath("cameras.toml"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(no file)");
  }
  QStringList Login() const { return {"--user", "admin", "--password-file", dir.filePath("pw")}; }

  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

class DiscoverInOwnNetwork : public DiscoverCommand {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before the base class prepares anything, and googletest then
    // does not run the test body.
    if (!net.ok()) GTEST_SKIP() << "no network of the test's own: " << net.why();
    DiscoverCommand::SetUp();
  }
  // Constructed with the fixture, so it exists before SetUp checks it and before a test body
  // starts its simulator.
  OwnNetwork net;
};

TEST_F(DiscoverInOwnNetwork, PrintsEachCameraAndWithALoginItsStreams) {
  OnvifSimulator sim({"--user", "admin", "--password", "secret", "--rtsp-port", "5554", "--name", "Yard"});
  ASSERT_TRUE(sim.ok() && sim.discovery()) << sim.Log();
  const std::string device = "  device:   " + sim.url() + "\n";

  const ProcessRun plain = Discover({"--seconds", "1", "--interface", "lo"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // output begins with the camera's name.
  EXPECT_EQ(plain.out.rfind("Yard\n", 0), 0u) << plain.out;
  EXPECT_NE(plain.out.find(device), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("  hardware: SimCam\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("(give --user and --password for its profiles)"), std::string::npos) << plain.out;

  // With a login the heading also carries what the device tells about itself, and the profiles are
  // listed. Main has the largest picture and gets [main]; MJPEG at 320x240 is larger than the sub
  // profile's 320x180, so the [sub] mark goes to the latter.
  const ProcessRun full = Discover(QStringList{"--seconds", "1"} + Login());
  EXPECT_EQ(full.exitCode, 0) << full.err;
  EXPECT_EQ(full.out.rfind("Yard (NPK Sim SimCam 1)\n", 0), 0u) << full.out;
  for (const char* line : {"  profile MJPEG: 320x240 JPEG rtsp://127.0.0.1:5554/mjpeg snapshot http://",
                           "  profile Main: 1280x720 H264 rtsp://127.0.0.1:5554/main snapshot ",
                           "main.jpg [main]\n", "sub.jpg [sub]\n", "  ptz:      yes\n", "  events:   yes\n"})
    EXPECT_NE(full.out.find(line), std::string::npos) << line << "\n" << full.out;
  // The count goes to the error stream, which leaves standard output to the cameras alone. The
  // comparison is exact, so any further warning would fail here.
  EXPECT_EQ(full.err, "npkalto discover: 1 camera(s) found\n");

  const ProcessRun wrong = Discover({"--seconds", "1", "--user", "admin", "--password", "nope"});
  // A refused login is reported under its camera and does not fail the command: the camera was
  // found, so the status stays 0.
  EXPECT_EQ(wrong.exitCode, 0);
  EXPECT_NE(wrong.out.find("  failed:   the device refused the login (NotAuthorized"), std::string::npos)
      << wrong.out;
}

TEST_F(DiscoverInOwnNetwork, AddWritesEachNewCameraOnce) {
  OnvifSimulator sim({"--devices", "2", "--user", "admin", "--password", "secret", "--name", "Gate"});
  ASSERT_TRUE(sim.ok() && sim.discovery()) << sim.Log();
  const ProcessRun first = Discover(QStringList{"--seconds", "2", "--add"} + Login());
  ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
  EXPECT_NE(first.out.find("added 2 camera(s) to " + dir.filePath("cameras.toml").toStdString()),
            std::string::npos)
      << first.out;
  const std::string file = Cameras();
  // Each device's block is looked up on its own, because the two may answer, and so be written, in
  // either order.
  for (int i = 0; i < 2; ++i) {
    const std::string block =
        "[[camera]]\n# profiles chosen by resolution: sub \"sub\" 320x180 H264, main \"main\" 1280x720 H264\n"
        "name = \"Gate " +
        std::to_string(i + 1) + "\"\n";
    const size_t at = file.find(block);
    ASSERT_NE(at, std::string::npos) << file;
    // The address must follow directly after the block with the matching name. Finding both
    // somewhere in the file would not show that they belong together.
    EXPECT_EQ(file.substr(at + block.size()).rfind("onvif = \"" + sim.url(i) + "\"\n", 0), 0u) << file;
  }
  EXPECT_NE(file.find("user = \"admin\"\npassword = \"secret\"\n"), std::string::npos) << file;
  struct stat st {};
  ASSERT_EQ(::stat(dir.filePath("cameras.toml").toLocal8Bit().constData(), &st), 0);
  // The program created this file itself and put a password in it, so only the owner may have
  // access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The second run finds the same two devices, now listed in the file. It must report them as
  // known and leave every byte as it was, which the comparison with the earlier text checks.
  const ProcessRun again = Discover(QStringList{"--seconds", "1", "--add"} + Login());
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out.find("added "), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("already in "), std::string::npos) << again.out;
  EXPECT_EQ(Cameras(), file);
}

TEST_F(DiscoverInOwnNetwork, AFileOthersCanReadGetsNoPassword) {
  OnvifSimulator sim({"--user", "admin", "--password", "secret"});
  ASSERT_TRUE(sim.ok() && sim.discovery()) << sim.Log();
  const QString path = dir.filePath("shared.toml");
  {
    // The inner block closes the file at its end, so the text is on disk before the program, a
    // separate process, reads it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# the lobby\n[[camera]]\nname = \"Lobby\"\nurl = \"rtsp://10.0.0.9/sub\"\n");
  }
  ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0644), 0);
  const ProcessRun run = Discover(QStringList{"--seconds", "1", "--add", "--cameras", path} + Login());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Leaving out the password is a warning, not a failure: the status is 0 and the camera is still
  // added.
  EXPECT_NE(run.err.find("shared.toml is readable by others (chmod 600 it): the password was not written"),
            std::string::npos)
      << run.err;
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const std::string text = f.readAll().toStdString();
  EXPECT_EQ(text.rfind("# the lobby\n[[camera]]\nname = \"Lobby\"\n", 0), 0u) << text;
  EXPECT_NE(text.find("user = \"admin\"\n"), std::string::npos) << text;
  // The text written above does not contain this word, so any match would come from what the
  // program appended.
  EXPECT_EQ(text.find("password"), std::string::npos) << text;
}

TEST_F(DiscoverInOwnNetwork, NothingAnsweringIsSaid) {
  const ProcessRun run = Discover({"--seconds", "1", "--interface", "lo"});
  // No simulator runs here. Finding nothing has a status of its own, 1, apart from 2 for wrong
  // arguments and 3 for a probe that cannot be sent.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "npkalto discover: no ONVIF camera answered within 1 s on lo\n");
  // A run without --add that finds nothing must not create the cameras file.
  EXPECT_EQ(Cameras(), "(no file)");
}

// Uses the plain fixture, so it also runs where a network of the test's own cannot be had. Each
// row has to fail before any camera is looked for; the last one relies on the machine having no
// interface named eth9.
TEST_F(DiscoverCommand, UsageErrors) {
  struct Row {
    QStringList args;
    int status;
    const char* says;
  };
  const Row rows[] = {
      {{"--seconds", "0"}, 2, "--seconds takes a number from 1 to 60"},
      {{"--password", "x"}, 2, "a password needs --user"},
      {{"--user", "u", "--password", "x", "--password-file", "f"}, 2, "not both"},
      {{"--cameras", "x.toml"}, 2, "--cameras goes with --add"},
      {{"--user", "u", "--password-file", "/nonexistent/pw"}, 2, "cannot read the password file"},
      {{"extra"}, 2, "unexpected operand extra"},
      {{"--interface", "eth9", "--seconds", "1"}, 3, "cannot send the probe: no interface named eth9"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.says);
    const ProcessRun run = Discover(r.args);
    EXPECT_EQ(run.exitCode, r.status) << run.err;
    EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
  }
  const ProcessRun help = Discover({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Help that was asked for goes to standard output with status 0, unlike the errors above, which
  // are read from the error stream.
  EXPECT_EQ(help.out.rfind("usage: npkalto discover", 0), 0u);
}

}  // namespace
