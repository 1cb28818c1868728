// What the cameras file holds: the cameras, the views the operator keeps and
// the tours through them. Read by CamerasFile, written back by CamerasEdit;
// the wall's windows show it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/FormatSettings.h"
#include "wall/WallLayout.h"

namespace npk {

struct TCamera {
  std::string Name;  // unique; the caption's name
  std::string Url;   // the sub-stream, or the camera's only stream
  std::string Main;  // the main stream; empty when the camera has one stream
  std::vector<std::string> Groups;
  std::string Record;  // a recording's file name in the recording directory; empty: not recorded
  // An ONVIF device's address and the login for it and for the streams.
  std::string Onvif;
  std::string User;
  std::string Password;
  // The file held a password for it that was not taken (others can read
  // the file): the login asks for it.
  bool PasswordWithheld = false;
  int Line = 0;  // of its [[camera]]; 0 for one made by the program

  // The stream's URL as a source opens it: the file's url (Sub) or main
  // (Main; url when there is none). A URL without a userinfo of its own
  // takes `user` and `password`; `asked`, a password the login was given,
  // goes in place of the file's.
  std::string StreamUrl(TStreamChoice stream, const std::string& asked = {}) const;
  // url (a stream's, as the file or a device gave it) with the same login.
  std::string WithLogin(const std::string& url, const std::string& asked = {}) const;
  // The user a login asks the password of: the URL's, else `user`.
  std::string LoginUser() const;
};

struct TView {
  std::string Name;
  TLayout Layout;
  // A camera's name per cell, Layout.CellCount() of them; "" is an empty cell.
  std::vector<std::string> Cells;
  // When the view is filled from a group ("group = NAME"), the group: its
  // cameras were put into the cells in the file's order.
  std::string Group;
  int Screen = 0;  // 1, 2, ...; 0 when the view names no screen
  bool KeepAspect = true;
  int Line = 0;
};

struct TTourStep {
  enum class TKind { Invalid, View, Group };
  TKind Kind = TKind::Invalid;
  std::string Name;
  // As the cameras file writes it: the view's name or "group:NAME".
  std::string Text() const;
  bool operator==(const TTourStep&) const = default;
};

struct TTour {
  std::string Name;
  std::vector<TTourStep> Steps;
  int Seconds = 10;
  int Line = 0;
};

inline constexpr int kDefaultTourSeconds = 10;
inline constexpr int kMaxTourSeconds = 86400;

struct TWallConfig {
  std::vector<TCamera> Cameras;
  std::vector<TView> Views;
  std::vector<TTour> Tours;
  // One line per fault, "cameras.toml:LINE: what is wrong", in the file's order
  // (the refusal of passwords first).
  std::vector<std::string> Problems;
  // The file could be read by others and held passwords: none were taken.
  bool PasswordsWithheld = false;

  const TCamera* FindCamera(const std::string& name) const;
  const TView* FindView(const std::string& name) const;
  const TTour* FindTour(const std::string& name) const;
  // The cameras of a group, in the file's order.
  std::vector<std::string> GroupMembers(const std::string& group) const;
  // A view filled from a group, in the smallest grid that holds it (up to 64 cells).
  TView GroupView(const std::string& group) const;
  // What a tour's step shows; nothing for a view that is not in the file.
  std::optional<TView> StepView(const TTourStep& step) const;
};

// The cells of a view filled from a group: the group's cameras in order, as
// many as the layout has cells, the rest empty.
std::vector<std::string> FillCells(const std::vector<std::string>& cameras, const TLayout& layout);

// A camera's `record` name as recorded from `at`: its first "*" becomes the
// date and time (Gate-*.mkv: Gate-20240131-235959.mkv), so that each run
// records into files of its own; "*.mkv" alone is left for the recorder's
// own generated name, and a name without "*" stays as it is.
std::string RecordingNameAt(const std::string& pattern, const TCivilTime& at);

}  // namespace npk
