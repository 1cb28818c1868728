/*
 * Answers questions about a loaded configuration: which URL and login a camera's stream uses,
 * which item bears a name, and what a tour's step shows. StepView leads to a kept view or, through
 * GroupView, to one built on the spot from GroupMembers, GridFor and FillCells. Nothing here
 * changes the configuration.
 */
#include "wall/WallConfig.h"

#include <algorithm>
#include <cstdio>

#include "wall/CameraUrl.h"

namespace npk {

namespace {
// The first match wins. The pointer is into the vector, so it lasts only until that vector
// changes.
template <class T>
const T* FindNamed(const std::vector<T>& items, const std::string& name) {
  const auto it = std::find_if(items.begin(), items.end(), [&](const T& t) { return t.Name == name; });
  return it == items.end() ? nullptr : &*it;
}
}  // namespace

std::string TCamera::StreamUrl(TStreamChoice stream, const std::string& asked) const {
  return WithLogin(stream == TStreamChoice::Main && !Main.empty() ? Main : Url, asked);
}

// A user in the URL comes before the camera's User, and its URL stays as it is unless a password
// was asked for. With no user in either place, asked is not used.
std::string TCamera::WithLogin(const std::string& url, const std::string& asked) const {
  const std::string user = UrlUser(url);
  if (!user.empty()) return asked.empty() ? url : UrlWithLogin(url, user, asked);
  if (User.empty()) return url;
  return UrlWithLogin(url, User, asked.empty() ? Password : asked);
}

std::string TCamera::LoginUser() const {
  const std::string user = UrlUser(Url);
  return user.empty() ? User : user;
}

std::string TTourStep::Text() const {
  return Kind == TKind::Group ? "group:" + Name : Name;
}

const TCamera* TWallConfig::FindCamera(const std::string& name) const {
  return FindNamed(Cameras, name);
}
const TView* TWallConfig::FindView(const std::string& name) const {
  return FindNamed(Views, name);
}
const TTour* TWallConfig::FindTour(const std::string& name) const {
  return FindNamed(Tours, name);
}

std::vector<std::string> TWallConfig::GroupMembers(const std::string& group) const {
  std::vector<std::string> out;
  for (const TCamera& c : Cameras)
    if (std::find(c.Groups.begin(), c.Groups.end(), group) != c.Groups.end()) out.push_back(c.Name);
  return out;
}

// Five members get a 2x3 grid whose last cell is empty; a group without members gets one empty
// cell. Members beyond kMaxWallCells are left out.
TView TWallConfig::GroupView(const std::string& group) const {
  const std::vector<std::string> members = GroupMembers(group);
  TView view;
  view.Name = "group:" + group;
  view.Group = group;
  view.Layout = GridFor(static_cast<int>(members.size()));
  view.Cells = FillCells(members, view.Layout);
  return view;
}

std::optional<TView> TWallConfig::StepView(const TTourStep& step) const {
  if (step.Kind == TTourStep::TKind::Group) return GroupView(step.Name);
  if (const TView* view = FindView(step.Name)) return *view;
  return std::nullopt;
}

std::vector<std::string> FillCells(const std::vector<std::string>& cameras, const TLayout& layout) {
  std::vector<std::string> cells(static_cast<size_t>(layout.CellCount()));
  // The smaller count bounds the copy, whichever of the two lists is longer.
  std::copy_n(cameras.begin(), std::min(cameras.size(), cells.size()), cells.begin());
  return cells;
}

std::string RecordingNameAt(const std::string& pattern, const TCivilTime& at) {
  const size_t star = pattern.find('*');
  // Only a leading "*." is left alone; a bare "*" is replaced by the stamp.
  if (star == std::string::npos || pattern.starts_with("*.")) return pattern;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", at.year, at.month, at.day, at.hour,
                at.minute, at.second);
  return pattern.substr(0, star) + stamp + pattern.substr(star + 1);
}

}  // namespace npk
