// One panel's liveness, the same rule for every kind of source: a table of
// steps on a clock of our own, each row what the watch says afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/PanelWatch.h"

using npk::TPanelMark;
using npk::TPanelWatch;

namespace {

enum class Do { Begin, Attempt, Picture, Fail, Check, CheckHidden, End, Forget };

struct Step {
  Do what;
  int64_t atMs;
  // Expected afterwards.
  TPanelMark mark;
  const char* reason;
  int64_t nextMs = -2;        // Check's answer (-2: not a check)
  bool reasonGone = false;    // Picture's answer
};

struct Case {
  const char* name;
  int stallTimeS;
  std::vector<Step> steps;
};

constexpr TPanelMark None = TPanelMark::None, Yet = TPanelMark::NoPictureYet, Since = TPanelMark::NoPictureSince;

const Case kCases[] = {
    {"never a picture: marked 'yet' at the stall time, counted from the start",
     5,
     {{Do::Begin, 1000, None, ""},
      {Do::Check, 1000, None, "", 5000},
      {Do::Check, 5999, None, "", 1},
      {Do::Check, 6000, Yet, "", -1},
      {Do::Picture, 7000, None, ""}}},
    {"a frozen picture: 'since', and the next picture takes the mark away",
     2,
     {{Do::Begin, 0, None, ""},
      {Do::Picture, 100, None, ""},
      {Do::Check, 2099, None, "", 1},
      {Do::Check, 2100, Since, "", -1},
      {Do::Picture, 2500, None, ""},
      {Do::Check, 2500, None, "", 2000}}},
    {"a reconnection does not make a frozen picture young: the tick stays the last picture's",
     2,
     {{Do::Begin, 0, None, ""},
      {Do::Picture, 100, None, ""},
      {Do::Fail, 500, None, "server closed"},
      {Do::Begin, 600, None, "server closed"},
      {Do::Check, 2100, Since, "server closed", -1}}},
    {"the reason stays through a short run and goes once a run is clean (10 pictures over 3 s)",
     0,
     {{Do::Begin, 0, None, ""},
      {Do::Attempt, 0, None, ""},
      {Do::Fail, 100, None, "connection refused by 127.0.0.1:554"},
      {Do::Attempt, 1100, None, "connection refused by 127.0.0.1:554"},
      {Do::Picture, 1200, None, "connection refused by 127.0.0.1:554"},
      // nine more pictures, but only 2.9 s into the attempt
      {Do::Picture, 1300, None, "connection refused by 127.0.0.1:554"},
      {Do::Picture, 1400, None, "connection refused by 127.0.0.1:554"},
      {Do::Picture, 1500, None, "connection refused by 127.0.0.1:554"},
      {Do::Picture, 1600, None, "connection refused by 127.0.0.1:554"},
      {Do::Picture, 1700, None, "connection refused by 127.0.0.1:554"},
      {Do::Picture, 1800, None, "connection refused by 127.0.0.1:554"},
      {Do::Picture, 1900, None, "connection refused by 127.0.0.1:554"},
      {Do::Picture, 2000, None, "connection refused by 127.0.0.1:554"},
      {Do::Picture, 4000, None, "connection refused by 127.0.0.1:554"},
      {Do::Picture, 4100, None, "", -2, true},
      {Do::Picture, 4200, None, ""}}},
    {"a failure after the clean run brings the reason back until the next clean run",
     0,
     {{Do::Attempt, 0, None, ""},
      {Do::Fail, 100, None, "no data for 15 s"},
      {Do::Attempt, 200, None, "no data for 15 s"},
      {Do::Picture, 3300, None, "no data for 15 s"}}},
    {"hidden panels are not marked; stalltime 0 never marks and takes a mark away",
     1,
     {{Do::Begin, 0, None, ""},
      {Do::CheckHidden, 5000, None, "", -1},
      {Do::Check, 5000, Yet, "", -1},
      {Do::CheckHidden, 9000, Yet, "", -1}}},
    {"stopped by the user: no mark, the reason kept; another camera forgets both",
     1,
     {{Do::Begin, 0, None, ""},
      {Do::Fail, 10, None, "HTTP 404 Not Found from 127.0.0.1:8090"},
      {Do::Check, 1000, Yet, "HTTP 404 Not Found from 127.0.0.1:8090", -1},
      {Do::End, 1100, None, "HTTP 404 Not Found from 127.0.0.1:8090"},
      {Do::Check, 9000, None, "HTTP 404 Not Found from 127.0.0.1:8090", -1},
      {Do::Forget, 9100, None, ""}}},
};

TEST(PanelWatch, OneRuleForEveryKindOfSource) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    TPanelWatch w;
    int index = 0;
    for (const Step& s : k.steps) {
      SCOPED_TRACE("step " + std::to_string(index++));
      int64_t next = -2;
      bool gone = false;
      switch (s.what) {
        case Do::Begin:
          w.Begin(s.atMs);
          break;
        case Do::Attempt:
          w.Attempt(s.atMs);
          break;
        case Do::Picture:
          gone = w.Picture(s.atMs);
          break;
        case Do::Fail:
          w.Failed(s.reason);
          break;
        case Do::Check:
          next = w.Check(s.atMs, k.stallTimeS, true);
          break;
        case Do::CheckHidden:
          next = w.Check(s.atMs, k.stallTimeS, false);
          break;
        case Do::End:
          w.End(false);
          break;
        case Do::Forget:
          w.End(true);
          break;
      }
      EXPECT_EQ(w.Mark(), s.mark);
      EXPECT_EQ(w.Reason(), s.reason);
      if (s.nextMs != -2) EXPECT_EQ(next, s.nextMs);
      EXPECT_EQ(gone, s.reasonGone);
    }
  }
  // stalltime 0 takes a standing mark away.
  TPanelWatch w;
  w.Begin(0);
  w.Check(5000, 1, true);
  ASSERT_TRUE(w.Marked());
  EXPECT_EQ(w.Check(5001, 0, true), -1);
  EXPECT_FALSE(w.Marked());
}

TEST(PanelWatch, MarkTexts) {
  EXPECT_EQ(npk::PanelMarkText(Yet, 7, 5, 9), "No picture yet (trying since 07:05:09)");
  EXPECT_EQ(npk::PanelMarkText(Since, 23, 59, 0), "No picture since 23:59:00");
  EXPECT_EQ(npk::PanelMarkText(None, 1, 2, 3), "");
}

}  // namespace
