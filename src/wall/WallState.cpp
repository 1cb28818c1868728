#include "wall/WallState.h"

#include <algorithm>
#include <set>

#include "platform/Paths.h"
#include "wall/CamerasEdit.h"
#include "wall/TomlRecovery.h"
#include "wall/UserFile.h"

namespace npk {

namespace {

constexpr int64_t kMaxCoordinate = 65536;
constexpr size_t kMaxStateBytes = 1024 * 1024;

std::optional<QRect> GeometryOf(const toml::node* node) {
  const toml::array* a = node ? node->as_array() : nullptr;
  if (!a || a->size() != 4) return std::nullopt;
  int64_t v[4];
  for (size_t i = 0; i < 4; ++i) {
    const auto* n = a->get(i)->as_integer();
    if (!n) return std::nullopt;
    v[i] = n->get();
  }
  // A place on some screen of some size: positions either way, a size of at least a pixel.
  if (std::abs(v[0]) > kMaxCoordinate || std::abs(v[1]) > kMaxCoordinate || v[2] < 1 || v[3] < 1 ||
      v[2] > kMaxCoordinate || v[3] > kMaxCoordinate)
    return std::nullopt;
  return QRect(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
               static_cast<int>(v[3]));
}

}  // namespace

std::string DefaultWallStatePath() {
  return StateDirectory() + "/wall.toml";
}

TWallState ReadWallStateText(std::string_view text, std::vector<std::string>& problems) {
  std::vector<TTomlProblem> syntax;
  const toml::table root = ParseTomlTolerant(text, syntax);
  for (const TTomlProblem& p : syntax)
    problems.push_back("wall.toml:" + std::to_string(p.Line) + ": " + p.What);
  TWallState state;
  const toml::array* screens = root.get_as<toml::array>("screen");
  if (!screens) return state;
  std::set<int> seen;
  for (const toml::node& entry : *screens) {
    const toml::table* t = entry.as_table();
    if (!t) continue;
    const std::string where = "wall.toml:" + std::to_string(t->source().begin.line) + ": ";
    TScreenState s;
    const auto* screen = t->get_as<int64_t>("screen");
    const auto geometry = GeometryOf(t->get("geometry"));
    if (!screen || screen->get() < 1 || screen->get() > 64 || !geometry) {
      problems.push_back(
          where + "a [[screen]] needs a screen from 1 to 64 and a geometry [x, y, w, h]; it is left out");
      continue;
    }
    s.Screen = static_cast<int>(screen->get());
    if (!seen.insert(s.Screen).second) {
      problems.push_back(where + "screen " + std::to_string(s.Screen) +
                         " is there already; this one is left out");
      continue;
    }
    s.Geometry = *geometry;
    s.ScreenName = t->get_as<std::string>("name") ? t->get_as<std::string>("name")->get() : "";
    s.View = t->get_as<std::string>("view") ? t->get_as<std::string>("view")->get() : "";
    s.FullScreen = t->get_as<bool>("fullscreen") && t->get_as<bool>("fullscreen")->get();
    state.Screens.push_back(std::move(s));
  }
  std::sort(state.Screens.begin(), state.Screens.end(),
            [](const TScreenState& a, const TScreenState& b) { return a.Screen < b.Screen; });
  return state;
}

std::string WallStateText(const TWallState& state) {
  std::string out =
      "# The wall's windows as they were last shown; npkalto writes this file when a window\n"
      "# changes and reads it at the start. The cameras and views are in cameras.toml.\n";
  for (const TScreenState& s : state.Screens) {
    const QRect& g = s.Geometry;
    out += "\n[[screen]]\nscreen = " + std::to_string(s.Screen) + "\n";
    if (!s.ScreenName.empty()) out += "name = " + TomlQuoted(s.ScreenName) + "\n";
    out += "geometry = [" + std::to_string(g.x()) + ", " + std::to_string(g.y()) + ", " +
           std::to_string(g.width()) + ", " + std::to_string(g.height()) + "]\n";
    out += std::string("fullscreen = ") + (s.FullScreen ? "true" : "false") + "\n";
    if (!s.View.empty()) out += "view = " + TomlQuoted(s.View) + "\n";
  }
  return out;
}

TWallState LoadWallState(const std::string& path, std::vector<std::string>& problems) {
  const TFileText file = ReadUserFile(path, kMaxStateBytes);
  if (!file.Error.empty()) {
    problems.push_back("wall.toml: cannot read " + path + ": " + file.Error + "; the windows start afresh");
    return {};
  }
  return ReadWallStateText(file.Text, problems);
}

bool SaveWallState(const std::string& path, const TWallState& state, std::string* error) {
  return WriteFileAtomically(path, WallStateText(state), error);
}

}  // namespace npk
