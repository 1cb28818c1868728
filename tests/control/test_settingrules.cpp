/*
 * Feeds sample texts to the functions that turn a setting's text into a value, with one table of
 * texts for each group of rules. The file rules are compared with a plain bool, while the page
 * rules and the number parsers give an optional, so that a text that sets nothing can be told from
 * one that sets false or 0. Each failure prints the text behind it.
 */
#include <gtest/gtest.h>

#include <optional>

#include "control/SettingRules.h"

namespace {

TEST(SettingRules, AutomationTruth) {
  for (const char* yes : {"Yes", "yes", "x", "1", "ja", "True", "t", "Y"})
    EXPECT_TRUE(npk::IsTrueText(yes)) << yes;
  // Nothing is trimmed here: " yes" is false because of its leading blank, while MaxPixelsValue
  // below takes " 67108864".
  for (const char* no : {"2", "no", "0", "", "false", " yes"}) EXPECT_FALSE(npk::IsTrueText(no)) << no;
}

TEST(SettingRules, FileAndPageRules) {
  // An empty optional is not the same as one that holds false, so a page rule that answered false
  // for "" would fail its row.
  const std::optional<bool> unchanged;
  struct Row {
    const char* value;
    bool fileTrue, fileNotFalse;
    std::optional<bool> pageTrue, pageFalse, split;
  } rows[] = {
      {"TRUE", true, true, true, true, false},
      {"true", true, true, true, true, false},
      {"yes", false, true, false, true, false},  // only "TRUE" switches a B-TRUE setting on
      {"False", false, false, false, false, false},
      {"h", false, true, false, true, true},
      {"V", false, true, false, true, false},
      {"", false, true, unchanged, unchanged, unchanged},  // the page leaves the file's value
  };
  for (const Row& r : rows) {
    EXPECT_EQ(npk::FileTrue(r.value), r.fileTrue) << r.value;
    EXPECT_EQ(npk::FileNotFalse(r.value), r.fileNotFalse) << r.value;
    EXPECT_EQ(npk::PageRuleTrue(r.value), r.pageTrue) << r.value;
    EXPECT_EQ(npk::PageRuleFalse(r.value), r.pageFalse) << r.value;
    EXPECT_EQ(npk::PageSplit(r.value), r.split) << r.value;
  }
}

TEST(SettingRules, MaxPixels) {
  const std::optional<int64_t> bad;
  const struct {
    const char* text;
    std::optional<int64_t> pixels;
  } rows[] = {
      {"16777216", 16777216},
      {" 67108864", 67108864},
      {"1", 1},
      {"1073741824", 1073741824},  // 32768 x 32768, the bound
      {"1073741825", bad},
      {"2147483647", bad},
      {"99999999999", bad},
      {"0", bad},
      {"-1", bad},
      {"8192x8192", bad},
      {"", bad},
  };
  for (const auto& r : rows) EXPECT_EQ(npk::MaxPixelsValue(r.text), r.pixels) << r.text;
}

TEST(SettingRules, WatchdogSecondsAndBufferSize) {
  // Both parsers see the same texts because their ranges overlap only in part: 10000 passes both,
  // 9999 only as seconds and 86401 only as bytes.
  const std::nullopt_t bad = std::nullopt;
  const struct {
    const char* text;
    std::optional<int32_t> seconds, bytes;
  } rows[] = {
      {"0", 0, bad},  // 0 switches a watchdog off
      {"5", 5, bad},
      {"86400", 86400, 86400},
      {"86401", bad, 86401},
      {"-1", bad, bad},
      {"9999", 9999, bad},  // a buffer smaller than one read
      {"10000", 10000, 10000},
      {"200000", bad, 200000},
      {"67108864", bad, 67108864},  // 64 MiB
      {"67108865", bad, bad},
      {"5s", bad, bad},
      {"", bad, bad},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(npk::WatchdogSecondsValue(r.text), r.seconds) << r.text;
    EXPECT_EQ(npk::BufferSizeValue(r.text), r.bytes) << r.text;
  }
}

}  // namespace
