// The file layer beneath the recording folder: folders made on the way, no
// link followed out of the folder (with openat2 and by the walk without it),
// and no existing name ever taken.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cerrno>
#include <filesystem>

#include "RecordingTestSupport.h"
#include "recording/RecordingFile.h"

namespace {

namespace fs = std::filesystem;

struct Walk {
  explicit Walk(bool noFollow) { npk::UseNoFollowWalkForTest(noFollow); }
  ~Walk() { npk::UseNoFollowWalkForTest(false); }
};

TEST(RecordingFile, NoLinkLeadsOutOfTheRecordingFolder) {
  for (const bool noFollow : {false, true}) {
    SCOPED_TRACE(noFollow ? "walk with O_NOFOLLOW" : "openat2");
    const Walk walk(noFollow);
    QTemporaryDir dir;
    const std::string rec = dir.filePath("rec").toStdString(), out = dir.filePath("out").toStdString();
    fs::create_directories(rec + "/real");
    fs::create_directories(out);
    fs::create_directory_symlink(out, rec + "/gate");            // leads out
    fs::create_directory_symlink("real", rec + "/alias");        // stays inside
    fs::create_symlink(out + "/keys", rec + "/authorized.jpg");  // a file's name that leads out
    struct Case {
      std::string relative;
      int error;  // 0: created
    } cases[] = {
        {"cam.avi", 0},
        {"site/gate/cam.avi", 0},  // folders made on the way
        {"gate/cam.avi", EXDEV},
        {"gate/sub/cam.avi", EXDEV},
        {"alias/cam.avi", EXDEV},  // inside, but only openat2 can tell (its own row below)
        {"authorized.jpg", EEXIST},
        {"cam.avi", EEXIST},  // made above: never taken again
    };
    for (const auto& k : cases) {
      int error = -1;
      const std::string path = rec + "/" + k.relative;
      auto file = npk::CreatePosixFile({rec, path}, error);
      int want = k.error;
      if (k.relative == "alias/cam.avi") want = noFollow ? ELOOP : 0;
      if (noFollow && want == EXDEV) want = ELOOP;
      EXPECT_EQ(error, want) << k.relative;
      EXPECT_EQ(file != nullptr, want == 0) << k.relative;
      if (file) {
        EXPECT_TRUE(file->Append({npk::TBytes(reinterpret_cast<const uint8_t*>("x"), 1)}));
      }
    }
    EXPECT_TRUE(fs::is_empty(out)) << "nothing was made outside the folder";
    EXPECT_FALSE(fs::exists(out + "/keys"));
    EXPECT_EQ(npk::CreationErrorText(EXDEV), "a link on the way leads out of the recording folder");
  }
}

}  // namespace
