/*
 * Pins down how settings text is read: which names match, how values are trimmed and unquoted, and
 * when the caller's default is returned. Most checks parse one sample held in memory, and the last
 * test goes through real paths to show that an unreadable one yields an object that answers with
 * defaults instead of failing.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "platform/IniFile.h"

namespace {

using npk::TIniFile;

// Packs the awkward cases into one text: both line endings, a key and a section repeated in
// another case, a comment containing an equals sign, and a line without one. Changing a line
// affects both tests that parse it.
const char* const kSample =
    "; viewer settings\r\n"
    "[General]\r\n"
    "Stats = True \r\n"
    "listback=\"#102030\"\r\n"
    "listtext='#FFFFFF'\r\n"
    "odd=\"half\r\n"
    "STATS=False\r\n"
    "   ; indented comment=not a key\r\n"
    "no equals sign here\r\n"
    "listbox= 3\r\n"
    "listmax=lots\r\n"
    "aviwidth=0x20\r\n"
    "empty=\r\n"
    "[ DateTime ]\n"
    "utcoffset=+0100\n"
    "[general]\n"
    "stats=ignored\n"
    "late=found\n";

TEST(IniFile, ReadsWithTheProfileRules) {
  const TIniFile ini = TIniFile::FromText(kSample);
  EXPECT_TRUE(ini.Loaded());
  struct Row {
    const char *section, *key, *expected;
  } rows[] = {
      {"general", "stats", "True"},        // names case-insensitive, value trimmed, first occurrence wins
      {"GENERAL", "listback", "#102030"},  // one pair of quotes removed
      {"General", "listtext", "#FFFFFF"},
      {"General", "odd", "\"half"},  // an unmatched quote stays
      {"General", "; indented comment", "(default)"},
      {"General", "empty", ""},            // present but empty is not the default
      {"Datetime", "utcoffset", "+0100"},  // blanks inside the brackets ignored
      {"General", "late", "found"},        // a repeated section continues the first
      {"Datetime", "stats", "(default)"},
      {"Missing", "stats", "(default)"},
  };
  // The default passed here occurs nowhere in the sample, so a missing key can be told from one
  // that is present but empty.
  for (const Row& r : rows)
    EXPECT_EQ(ini.ReadString(r.section, r.key, "(default)"), r.expected) << r.section << "/" << r.key;
  EXPECT_TRUE(ini.HasKey("GENERAL", "Empty"));
  EXPECT_FALSE(ini.HasKey("General", "no equals sign here"));
}

TEST(IniFile, IntegersFallBackToTheirDefault) {
  const TIniFile ini = TIniFile::FromText(kSample);
  // Each default differs from the stored number, so a fallback cannot pass for a successful read.
  // Text that is no number, an empty value and an absent key all give the default, while 0x20 is
  // read as hexadecimal 32.
  EXPECT_EQ(ini.ReadInteger("General", "listbox", 0), 3);
  EXPECT_EQ(ini.ReadInteger("General", "aviwidth", 0), 32);
  EXPECT_EQ(ini.ReadInteger("General", "listmax", 7), 7);
  EXPECT_EQ(ini.ReadInteger("General", "empty", 15), 15);
  EXPECT_EQ(ini.ReadInteger("General", "listmaxlinejump", 200), 200);
}

TEST(IniFile, LoadsAFileAndToleratesAMissingOne) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("NPKalto.ini").toStdString();
  // The temporary stream is destroyed at the end of this statement, which writes the file out
  // before Load opens it.
  std::ofstream(path) << "[General]\nlistbox=2\n";

  const TIniFile loaded = TIniFile::Load(path);
  EXPECT_TRUE(loaded.Loaded());
  EXPECT_EQ(loaded.ReadInteger("general", "LISTBOX", 0), 2);

  // The second path is the directory itself: it exists but cannot be read as a settings file, and
  // must count as not loaded too.
  for (const std::string& absent : {dir.filePath("none.ini").toStdString(), dir.path().toStdString()}) {
    const TIniFile missing = TIniFile::Load(absent);
    EXPECT_FALSE(missing.Loaded()) << absent;
    EXPECT_EQ(missing.ReadString("General", "listback", "#FFFFFF"), "#FFFFFF");
    EXPECT_EQ(missing.ReadInteger("General", "filenamelimit", 15), 15);
  }
}

}  // namespace
