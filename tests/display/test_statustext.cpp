/*
 * Checks the functions that compose the texts of the status bar and the panel titles, mostly by
 * tables of inputs and expected strings. Byte counts, escaping and titles depend on their
 * arguments alone. The statistics line also works on a `StatsState`, which it changes when it
 * yields a line, so those tests check the state as well as the text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "display/StatusText.h"
#include "platform/TextConv.h"

namespace {

using npk::StatsState;

// Units step by 1024 and are chosen before rounding: 1048575 is still below a megabyte and prints
// as 1024.00 KB. Gigabytes are the largest unit, so 5e12 stays at 4656.61 GB.
TEST(StatusText, NumberOfBytes) {
  struct Row {
    double value;
    const char* text;
  } rows[] = {{0, "0 bytes"},        {1023, "1023 bytes"},    {1024, "1.00 KB"},
              {1536, "1.50 KB"},     {1048575, "1024.00 KB"}, {1048576, "1.00 MB"},
              {10000000, "9.54 MB"}, {1073741824, "1.00 GB"}, {5e12, "4656.61 GB"}};
  for (const Row& r : rows) EXPECT_EQ(npk::NumberOfBytes(r.value), r.text) << r.value;
}

// Rates are in kilobits and cut to whole numbers. In "rates and frames" 400000 of the 550000 bytes
// were counted before, so 150000 * 8 / 1000 ms = 1200k, and the average over 45 s is 550000 * 8 /
// 45000 = 97k. With no time since the start the average is left out.
TEST(StatusText, StatsLine) {
  const int64_t t = 5'000'000;
  struct Row {
    const char* name;
    StatsState before;
    int64_t now;
    std::optional<std::string> line;
  } rows[] = {
      {"not due yet", {150000, 0, t, t - 5000, 3}, t + 999, std::nullopt},
      {"rates and frames",
       {150000 + 400000, 400000, t, t - 44000, 12},
       t + 1000,
       "Inst=1200k/sec, Avg= 97k/sec (12)"},
      {"padded", {15000, 0, t, t - 1000, 12}, t + 1000, "Inst=120k/sec, Avg= 60k/sec (12)"},
      {"just restarted: no average", {150000, 0, t, t + 1000, 3}, t + 1000, "Inst=1200k/sec (3)"},
      {"nothing received", {0, 0, t, t - 2000, 0}, t + 2000, "Inst=  0k/sec, Avg=  0k/sec (0)"},
      {"tick before the last update", {150000, 0, t, t, 3}, t - 5000, std::nullopt},
  };
  for (const Row& r : rows) {
    // The call changes its argument, so it gets a copy and the row keeps the values to compare
    // with.
    StatsState s = r.before;
    const auto line = npk::StatsLine(s, r.now);
    EXPECT_EQ(line, r.line) << r.name;
    // A line starts a new interval; without one the state must stay untouched, so that bytes and
    // frames go on adding up.
    if (line) {
      EXPECT_EQ(s.StatTick, r.now) << r.name;
      EXPECT_EQ(s.StatRecvCount, r.before.RecvCount) << r.name;
      EXPECT_EQ(s.StatFrames, 0) << r.name;
    } else {
      EXPECT_EQ(s.StatTick, r.before.StatTick) << r.name;
      EXPECT_EQ(s.StatRecvCount, r.before.StatRecvCount) << r.name;
      EXPECT_EQ(s.StatFrames, r.before.StatFrames) << r.name;
    }
  }
}

TEST(StatusText, UpdatesAtMostOncePerSecond) {
  // An update at t; frames at t + 400 and t + 1100: only the second updates, 2 * 1000 / 1100 = 1 fps.
  const int64_t t = 100'000;
  // Both byte counts are equal, so only the frames matter here.
  StatsState s{1000, 1000, t, t - 10'000, 0};
  s.StatFrames += 1;
  EXPECT_EQ(npk::StatsLine(s, t + 400), std::nullopt);
  s.StatFrames += 1;
  const auto line = npk::StatsLine(s, t + 1100);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->substr(line->size() - 4), " (1)");
}

}  // namespace

TEST(StatusText, ControlCharactersShowEscaped) {
  // The explicit length of 14 keeps the text from ending at its NUL. Characters without a short
  // escape become two upper-case hex digits, 0x85 included, while the accented letter stays.
  const struct {
    QString text, shown;
  } rows[] = {
      {QStringLiteral("Saving to: /tmp/a.mjp"), QStringLiteral("Saving to: /tmp/a.mjp")},
      {QStringLiteral("a\r\nb\tc"), QStringLiteral("a\\r\\nb\\tc")},
      {QString::fromLatin1("nul\0 esc\x1b del\x7f", 14), QStringLiteral("nul\\x00 esc\\x1B del\\x7F")},
      {QString(QChar(0x85)) + QStringLiteral("caf\u00e9"), QStringLiteral("\\x85caf\u00e9")},
  };
  for (const auto& r : rows)
    EXPECT_EQ(npk::EscapeControlCharacters(r.text), r.shown) << r.shown.toStdString();
}

// A line break is added only if the comment is not empty and does not already end with one.
TEST(StatusText, TheRecordingsPathStartsALineOfItsOwn) {
  const struct {
    std::string comment;
    bool recording;
    std::string title;
  } rows[] = {
      {"NAME:Gate\r\n", true, "NAME:Gate\r\nFile: /r/a.mjp"},
      {"NAME:Gate", true, "NAME:Gate\r\nFile: /r/a.mjp"},
      {"", true, "File: /r/a.mjp"},
      {"NAME:Gate", false, "NAME:Gate"},
  };
  for (const auto& r : rows) EXPECT_EQ(npk::PanelTitleText(r.comment, r.recording, "/r/a.mjp"), r.title);
}
