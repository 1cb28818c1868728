// --add's writer of the cameras file: the file kept byte for byte with the
// new cameras after it, names unique, nothing twice, the password only in a
// file of the user's alone, a bad file left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "onvif/CamerasFileAppend.h"

using namespace npk::onvif;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file, so a test that
// must tell the two apart needs another check.
std::string Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// The mode is set by chmod after the write, because the mode a file gets at creation also depends
// on the process's umask. A failing ASSERT here returns from this helper only; the calling test
// goes on.
void Write(const QString& path, const std::string& text, mode_t mode) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text.data(), static_cast<qint64>(text.size()));
  f.close();
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The mask drops the file type bits, so the result compares directly with 0600 or 0644. A file
// that cannot be examined gives 0, which matches neither.
mode_t Mode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TCameraEntry Entry(const char* name, const char* url, const char* password = "pw") {
  return {name, QUrl(url), "admin", password, {}};
}

class CamerasFile : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // Built from dir, so it must stay declared after it. The file itself does not exist until a test
  // writes it.
  QString path = dir.filePath("cameras.toml");
};

TEST_F(CamerasFile, TheNewCamerasFollowTheFileAsItWas) {
  // Yard's address has an upper-case scheme, the default port 80 and a trailing slash. The entry
  // added below has none of these and must still count as the same device.
  const std::string before =
      "# my cameras\n[[camera]]\nname = \"Gate\"   # by the gate\nurl = \"rtsp://10.0.0.5/sub\"\n\n"
      "[[camera]]\nname = 'Yard'\nonvif = \"HTTP://10.0.0.7:80/onvif/device_service/\"\n\n"
      "[[view]]\nname = \"All\"\nlayout = \"2x2\"\ncells = [\"Gate\", \"Yard\"]";  // no newline at the end
  Write(path, before, 0600);
  TCameraEntry gate = Entry("Gate", "http://10.0.0.6/onvif/device_service");
  gate.comment = "sub Profile_2 640x360 H264, main Profile_1 1920x1080 H264";
  // Gate is taken in the file, so the first new one becomes "Gate 2"; the last must avoid that
  // name as well and becomes "Gate 3".
  const TAddedCameras r = AddOnvifCameras(path, {gate, Entry("Yard", "http://10.0.0.7/onvif/device_service"),
                                                 Entry("Gate", "http://10.0.0.8:8080/x")});
  ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
  EXPECT_EQ(r.added, (std::vector<QString>{"Gate 2", "Gate 3"}));
  EXPECT_EQ(r.known, (std::vector<QString>{"Yard"}));  // the same device, spelt otherwise
  EXPECT_FALSE(r.passwordsLeftOut);
  const std::string after = Read(path);
  EXPECT_EQ(after.substr(0, before.size()), before);
  // The first newline ends the old last line, which had none, and the second leaves a blank line.
  // Without the first, the new header would land on the line of the cells array.
  EXPECT_EQ(after.substr(before.size()),
            "\n\n[[camera]]\n# sub Profile_2 640x360 H264, main Profile_1 1920x1080 H264\nname = \"Gate 2\"\n"
            "onvif = \"http://10.0.0.6/onvif/device_service\"\nuser = \"admin\"\npassword = \"pw\"\n"
            "\n[[camera]]\nname = \"Gate 3\"\nonvif = \"http://10.0.0.8:8080/x\"\nuser = \"admin\"\n"
            "password = \"pw\"\n");
  EXPECT_EQ(Mode(path), 0600u);
  // toml++ reads it back with the cameras after the view as before.
  const toml::table t = toml::parse_file(path.toStdString());
  // Two cameras from before and two added; Yard is not written again.
  EXPECT_EQ(t["camera"].as_array()->size(), 4u);
  EXPECT_EQ(t["view"][0]["name"].value<std::string>(), "All");
}

TEST_F(CamerasFile, ANewFileIsTheUsersAlone) {
  const QString nested = dir.filePath("npkalto/cameras.toml");
  // The npkalto directory does not exist yet, so the writer has to create it too. The quote and
  // backslash must come back through TOML escaping unchanged, while the newline in the name
  // becomes a space.
  const TAddedCameras r =
      AddOnvifCameras(nested, {Entry("Quote \"and\\ back\nslash", "http://10.0.0.6/onvif")});
  ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
  EXPECT_EQ(Mode(nested), 0600u);
  const toml::table t = toml::parse_file(nested.toStdString());
  EXPECT_EQ(t["camera"][0]["name"].value<std::string>(), "Quote \"and\\ back slash");
  EXPECT_EQ(t["camera"][0]["password"].value<std::string>(), "pw");
}

TEST_F(CamerasFile, AFileOthersCanReadGetsNoPassword) {
  Write(path, "", 0644);
  const TAddedCameras r = AddOnvifCameras(path, {Entry("Door", "http://10.0.0.6/onvif")});
  ASSERT_TRUE(r.error.isEmpty());
  EXPECT_TRUE(r.passwordsLeftOut);
  // In an empty file the block starts at the first byte, with no blank line before it. The user
  // name is still written; only the password line is missing.
  EXPECT_EQ(Read(path), "[[camera]]\nname = \"Door\"\nonvif = \"http://10.0.0.6/onvif\"\nuser = \"admin\"\n");
  EXPECT_EQ(Mode(path), 0644u);
}

TEST_F(CamerasFile, ABadFileIsLeftAsItWas) {
  const std::string bad = "[[camera]]\nname = \"Gate\"\nurl = rtsp://unquoted\n";
  Write(path, bad, 0600);
  const TAddedCameras r = AddOnvifCameras(path, {Entry("Door", "http://10.0.0.6/onvif")});
  EXPECT_TRUE(r.added.empty());
  // The unquoted address is on the third line, and the message names the file without its
  // directory.
  EXPECT_TRUE(r.error.startsWith("cameras.toml:3: ")) << r.error.toStdString();
  EXPECT_TRUE(r.error.endsWith("(nothing was added)")) << r.error.toStdString();
  EXPECT_EQ(Read(path), bad);
}

TEST_F(CamerasFile, ALinkStaysALink) {
  const QString real = dir.filePath("real.toml");
  Write(real, "", 0600);
  ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(path).constData()), 0);
  ASSERT_TRUE(AddOnvifCameras(path, {Entry("Door", "http://10.0.0.6/onvif")}).error.isEmpty());
  // Writing a new file over the path would replace the link with a regular file. This check and
  // the next together show that the link stayed and its target got the camera.
  EXPECT_TRUE(QFileInfo(path).isSymLink());
  EXPECT_NE(Read(real).find("name = \"Door\""), std::string::npos);
}

}  // namespace
