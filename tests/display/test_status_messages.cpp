// The message panel's texts with their owners: a table of steps, each row
// what the panel and its tooltip show afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/StatusMessages.h"

namespace {

using npk::kStatusOwnerControl;
using npk::kStatusOwnerPanel;
using npk::kStatusOwnerPanelRecording;
using npk::kStatusOwnerStream;

// One call of `Set` and the state expected right after it. The tooltip lists the standing messages
// with the newest first, one to a line, whichever of them the panel shows. Owners of one kind are
// told apart by adding a panel number to the base constant.
struct Step {
  int owner;
  const char* text;  // "" takes the owner's message back
  const char* shown;
  const char* tooltip;
};

// The steps of a case act on one object, so each expectation depends on the steps before it and
// their order matters.
struct Case {
  const char* name;
  std::vector<Step> steps;
};

// In the second case the refused download stays on show although "Saving to" is newer and heads
// the tooltip; once the problem is withdrawn the notice appears. In the third, repeating camera
// 2's text leaves camera 1 in front, while in the fourth a changed text moves its owner to the
// front. The last step clears an owner that has no message, which changes nothing.
const Case kCases[] = {
    {"a recovery takes back only its own message",
     {{kStatusOwnerPanel + 2, "Camera 2: Connection refused — retrying in 4 s",
       "Camera 2: Connection refused — retrying in 4 s", "Camera 2: Connection refused — retrying in 4 s"},
      {kStatusOwnerPanel + 1, "Camera 1: no data for 15 s — retrying in 1 s",
       "Camera 1: no data for 15 s — retrying in 1 s",
       "Camera 1: no data for 15 s — retrying in 1 s\nCamera 2: Connection refused — retrying in 4 s"},
      {kStatusOwnerPanel + 1, "", "Camera 2: Connection refused — retrying in 4 s",
       "Camera 2: Connection refused — retrying in 4 s"}}},
    {"a problem outranks a newer notice, which shows once no problem stands",
     {{kStatusOwnerPanelRecording + 2, "Download terminated: a.mkv is recorded by Camera 1",
       "Download terminated: a.mkv is recorded by Camera 1",
       "Download terminated: a.mkv is recorded by Camera 1"},
      {kStatusOwnerPanelRecording + 1, "Saving to: a.mkv",
       "Download terminated: a.mkv is recorded by Camera 1",
       "Saving to: a.mkv\nDownload terminated: a.mkv is recorded by Camera 1"},
      {kStatusOwnerPanelRecording + 2, "", "Saving to: a.mkv", "Saving to: a.mkv"}}},
    {"the same text again does not push a newer message of another owner aside",
     {{kStatusOwnerPanel + 2, "Camera 2: No data for 15 s — retrying in 1 s",
       "Camera 2: No data for 15 s — retrying in 1 s", "Camera 2: No data for 15 s — retrying in 1 s"},
      {kStatusOwnerPanel + 1, "Camera 1: Server closed — retrying in 1 s",
       "Camera 1: Server closed — retrying in 1 s",
       "Camera 1: Server closed — retrying in 1 s\nCamera 2: No data for 15 s — retrying in 1 s"},
      {kStatusOwnerPanel + 2, "Camera 2: No data for 15 s — retrying in 1 s",
       "Camera 1: Server closed — retrying in 1 s",
       "Camera 1: Server closed — retrying in 1 s\nCamera 2: No data for 15 s — retrying in 1 s"}}},
    {"a new text of an owner replaces its old one and is the newest",
     {{kStatusOwnerStream, "Connection refused by 127.0.0.1:8090 — retrying in 1 s",
       "Connection refused by 127.0.0.1:8090 — retrying in 1 s",
       "Connection refused by 127.0.0.1:8090 — retrying in 1 s"},
      {kStatusOwnerControl, "Error - no URL in Embed tag", "Error - no URL in Embed tag",
       "Error - no URL in Embed tag\nConnection refused by 127.0.0.1:8090 — retrying in 1 s"},
      {kStatusOwnerStream, "Connection refused by 127.0.0.1:8090 — retrying in 2 s",
       "Connection refused by 127.0.0.1:8090 — retrying in 2 s",
       "Connection refused by 127.0.0.1:8090 — retrying in 2 s\nError - no URL in Embed tag"},
      {kStatusOwnerStream, "", "Error - no URL in Embed tag", "Error - no URL in Embed tag"},
      {kStatusOwnerControl, "", "", ""},
      {kStatusOwnerControl, "", "", ""}}},
};

TEST(StatusMessages, EachMessageHasAnOwner) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    // A new object for each case keeps messages from one case out of the next.
    npk::TStatusMessages m;
    int index = 0;
    for (const Step& s : k.steps) {
      SCOPED_TRACE("step " + std::to_string(index++));
      // The kind is derived from the text for each owner, so the wording decides whether a message
      // ranks as a problem or a notice.
      m.Set(s.owner, s.text, npk::RecordingMessageKind(s.text));
      EXPECT_EQ(m.Shown(), s.shown);
      EXPECT_EQ(m.Tooltip(), s.tooltip);
      // An owner's own text can be read back even while another owner's message is on show, and is
      // empty once taken back.
      EXPECT_EQ(m.Of(s.owner), s.text);
    }
  }
}

}  // namespace
