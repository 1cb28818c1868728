// Texts of the status bar: byte counts and the rate statistics line.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace npk {

// The counters the statistics line is computed from (milliseconds, bytes).
struct StatsState {
  int64_t RecvCount;      // bytes received since the control was created
  int64_t StatRecvCount;  // RecvCount at the last update
  int64_t StatTick;       // tick of the last update
  int64_t StartTick;      // tick of the last restart
  int32_t StatFrames;     // frames since the last update
};

// The rate line, e.g. "Inst=120k/sec, Avg= 98k/sec (12)", when an update is
// due (at least 1000 ms since StatTick); it moves StatTick, StatRecvCount and
// StatFrames on. Not due: nullopt and nothing changes. A tick before StatTick
// (a bogus or restored value) is never due, so no negative rates are shown.
std::optional<std::string> StatsLine(StatsState& s, int64_t nowMs);

// Control characters (C0, DEL, C1) as \r, \n, \t or \xNN: a status text with
// a file name or a server's words in it shows as the one line it is.
QString EscapeControlCharacters(const QString& text);

// A panel's title: the frame's comment, and while recording "File: " and the
// path on a line of its own.
std::string PanelTitleText(const std::string& comment, bool recording, const std::string& path);

}  // namespace npk
