/*
 * Turns the text of a cameras file into a TWallConfig, gathering each fault as a problem line
 * instead of failing on it. LoadCamerasFile reads the file and its mode, ReadCamerasText has
 * ParseTomlTolerant salvage a table from the text, and a TReader walks that table and fills the
 * config it holds by reference. Cameras are stored first, then views, then tours, because each
 * kind is checked against the ones already stored. Syntax faults go to the same reader before the
 * walk, so that one sort puts them in line order with the rest. Passwords are taken out last, once
 * the whole config can be searched for them.
 */
#include "wall/CamerasFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "platform/Paths.h"
#include "wall/CameraUrl.h"
#include "wall/TomlRecovery.h"
#include "wall/UserFile.h"

namespace npk {

namespace {

// The words complete the phrase "must be a string, not ..."; the default takes in the date, time
// and date-time types.
const char* KindOf(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a number";
    case toml::node_type::boolean:
      return "true or false";
    case toml::node_type::array:
      return "a list";
    case toml::node_type::table:
      return "a table";
    default:
      return "a date or time";
  }
}

// The line is also right for text that was recovered, since the recovery blanks the lines it
// leaves out and so never shifts the others.
int LineOf(const toml::node& node) {
  return static_cast<int>(node.source().begin.line);
}

std::string Quoted(std::string_view s) {
  return "'" + std::string(s) + "'";
}

std::string Joined(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::string_view n : names) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

// Serves for one file: Read is called once, then Lines. It keeps a reference to the config and,
// between the two passes of Read, pointers into the parsed table, so both must outlive it.
class TReader {
 public:
  TReader(std::string fileName, TWallConfig& config) : fileName_(std::move(fileName)), config_(config) {}

  void Problem(int line, const std::string& what) { problems_.emplace_back(line, what); }

  void Read(const toml::table& root) {
    for (auto&& [key, node] : root) {
      const std::string_view name = key.str();
      if (name == "camera" || name == "view" || name == "tour") {
        const toml::array* entries = node.as_array();
        // One item that is not a table turns the whole list away, so as_table() below is never
        // null.
        if (!entries || !entries->is_array_of_tables()) {
          Problem(LineOf(node), "'" + std::string(name) + "' must be written as [[" + std::string(name) +
                                    "]] tables; it is left out");
          continue;
        }
        for (const toml::node& entry : *entries) {
          const toml::table& t = *entry.as_table();
          if (name == "camera") ReadCamera(t);
          // Views and tours are only remembered here: their names can be checked only after the
          // loop has stored every camera.
          if (name == "view") views_.push_back(&t);
          if (name == "tour") tours_.push_back(&t);
        }
      } else {
        Problem(static_cast<int>(key.source().begin.line),
                "unknown entry " + Quoted(name) +
                    " (the file holds [[camera]], [[view]] and [[tour]]); it is left out");
      }
    }
    // Views name cameras and tours name views, wherever in the file they are.
    for (const toml::table* t : views_) ReadView(*t);
    // A view that was left out is not found here, so a step naming it goes too, with a problem of
    // its own.
    for (const toml::table* t : tours_) ReadTour(*t);
  }

  // The problems in the file's order, each "NAME:LINE: what".
  std::vector<std::string> Lines() {
    std::stable_sort(problems_.begin(), problems_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& [line, what] : problems_)
      out.push_back(fileName_ + ":" + std::to_string(line) + ": " + what);
    return out;
  }

 private:
  // The keys an entry may hold; any other is one problem.
  void CheckKeys(const toml::table& t, const char* entry, const std::vector<std::string_view>& known) {
    // An unknown key costs nothing but its problem line; the entry's other keys are still read.
    for (auto&& [key, node] : t) {
      if (std::find(known.begin(), known.end(), key.str()) == known.end())
        Problem(static_cast<int>(key.source().begin.line), "unknown key " + Quoted(key.str()) + " in [[" +
                                                               entry + "]] (it takes " + Joined(known) + ")");
    }
  }

  // Nothing comes back both for a missing key and for a value of another type, but only the second
  // is a problem. A caller that must tell them apart asks t.get(key) itself.
  std::optional<std::string> String(const toml::table& t, std::string_view key, const std::string& owner) {
    const toml::node* node = t.get(key);
    if (!node) return std::nullopt;
    if (const auto* s = node->as_string()) return s->get();
    Problem(LineOf(*node), owner + Quoted(key) + " must be a string, not " + KindOf(*node));
    return std::nullopt;
  }

  // A list of strings (a single string is a list of one).
  std::optional<std::vector<std::string>> Strings(const toml::table& t, std::string_view key,
                                                  const std::string& owner, bool emptyForOthers) {
    const toml::node* node = t.get(key);
    if (!node) return std::nullopt;
    if (const auto* s = node->as_string()) return std::vector<std::string>{s->get()};
    const toml::array* list = node->as_array();
    if (!list) {
      Problem(LineOf(*node), owner + Quoted(key) + " must be a list of strings, not " + KindOf(*node));
      return std::nullopt;
    }
    std::vector<std::string> out;
    for (const toml::node& item : *list) {
      if (const auto* s = item.as_string()) {
        out.push_back(s->get());
        continue;
      }
      Problem(LineOf(item), owner + Quoted(key) + " holds " + KindOf(item) + "; only strings are taken");
      // With emptyForOthers an item that is not a string leaves an empty one in its place, so that
      // item i of the result is still item i of the file. Of ["a", 5, "b"] come "a", "" and "b",
      // and "b" stays in the third cell.
      if (emptyForOthers) out.emplace_back();
    }
    return out;
  }

  // Both bounds are allowed, and a value outside them is refused, not clamped: screen = 65 with
  // the range 1 to 64 is a problem and gives nothing. A float such as 2.0 is refused as well.
  std::optional<int64_t> Integer(const toml::table& t, std::string_view key, const std::string& owner,
                                 int64_t low, int64_t high) {
    const toml::node* node = t.get(key);
    if (!node) return std::nullopt;
    const auto* i = node->as_integer();
    if (i && i->get() >= low && i->get() <= high) return i->get();
    Problem(LineOf(*node), owner + Quoted(key) + " must be a whole number from " + std::to_string(low) +
                               " to " + std::to_string(high));
    return std::nullopt;
  }

  // The name is what other entries refer to, so an entry without one, or with one already in
  // `seen`, is given up by its caller. Each kind has its own map: a camera and a view may share a
  // name.
  std::optional<std::string> UniqueName(const toml::table& t, const char* entry,
                                        std::map<std::string, int>& seen) {
    const int line = LineOf(t);
    const auto name = String(t, "name", std::string("[[") + entry + "]]: ");
    if (!name || name->empty()) {
      // A name of the wrong type has been reported by String already; only a missing or an empty
      // one needs this line.
      if (!t.get("name") || name) Problem(line, std::string("[[") + entry + "]] without a name is left out");
      return std::nullopt;
    }
    if (const auto it = seen.find(*name); it != seen.end()) {
      Problem(line, std::string(entry) + " " + Quoted(*name) + " is already at line " +
                        std::to_string(it->second) + "; this one is left out");
      return std::nullopt;
    }
    // Noted before the rest of the entry is read, so a tour dropped later for having no steps
    // still keeps its name from a second one.
    seen.emplace(*name, line);
    return name;
  }

  // Gives an empty string for whatever cannot be used, so one bad URL does not cost the camera its
  // other keys. A missing or empty URL is no problem here; ReadCamera reports the missing one.
  std::string CameraUrl(const toml::table& t, std::string_view key, const std::string& owner) {
    const auto url = String(t, key, owner);
    if (!url || url->empty()) return {};
    // The byte is taken as unsigned, or the bytes of UTF-8 characters, 0x80 and up, could be
    // negative and count as below 0x20.
    if (std::any_of(url->begin(), url->end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
      Problem(LineOf(*t.get(key)), owner + Quoted(key) + " holds a control character; it is left out");
      return {};
    }
    if (!IsCameraUrl(*url)) {
      // The URL may hold a password and this text ends up in the problem lines, so it is quoted
      // only through RedactedUrl.
      Problem(LineOf(*t.get(key)),
              owner + Quoted(key) + " \"" + RedactedUrl(*url) +
                  "\" is not an rtsp, rtsps, http or https URL with a host; it is left out");
      return {};
    }
    return *url;
  }

  // Once the name is accepted the camera is stored whatever else is wrong with it; each bad key is
  // left at its empty value.
  void ReadCamera(const toml::table& t) {
    CheckKeys(t, "camera", {"name", "url", "main", "groups", "record", "onvif", "user", "password"});
    const auto name = UniqueName(t, "camera", cameraLines_);
    if (!name) return;
    const std::string owner = "camera " + Quoted(*name) + ": ";
    TCamera c;
    c.Name = *name;
    c.Line = LineOf(t);
    c.Url = CameraUrl(t, "url", owner);
    c.Main = CameraUrl(t, "main", owner);
    c.Groups = Strings(t, "groups", owner, false).value_or(std::vector<std::string>{});
    // Strings skips items of other types here, but an empty string the user wrote still comes
    // through and names no group.
    std::erase(c.Groups, std::string());
    if (auto record = String(t, "record", owner)) {
      if (record->find('/') != std::string::npos || *record == "." || *record == "..")
        Problem(LineOf(*t.get("record")),
                owner + "'record' is a file name in the recording directory, without a '/'; it is left out");
      else
        c.Record = *record;
    }
    c.Onvif = String(t, "onvif", owner).value_or("");
    c.User = String(t, "user", owner).value_or("");
    c.Password = String(t, "password", owner).value_or("");
    // A camera without a stream stays, so that its cells and groups still
    // name it: it shows nothing until its url is mended.
    if (!t.get("url") && c.Onvif.empty()) Problem(c.Line, owner + "no url (nor onvif) to show");
    config_.Cameras.push_back(std::move(c));
  }

  // Works out the cells from the list or the group, then the layout, then fits the one to the
  // other. The cameras must all be in config_ by now.
  void ReadView(const toml::table& t) {
    CheckKeys(t, "view", {"name", "layout", "cells", "group", "screen", "keepaspect"});
    const auto name = UniqueName(t, "view", viewLines_);
    if (!name) return;
    const std::string owner = "view " + Quoted(*name) + ": ";
    if (name->starts_with("group:")) {
      // A tour's step of that name is a group's.
      Problem(LineOf(t), owner + "a view's name cannot begin with 'group:'; it is left out");
      return;
    }
    TView v;
    v.Name = *name;
    v.Line = LineOf(t);
    std::vector<std::string> cells = Strings(t, "cells", owner, true).value_or(std::vector<std::string>{});
    if (auto group = String(t, "group", owner)) {
      if (t.get("cells")) {
        Problem(LineOf(*t.get("group")), owner + "has both cells and a group; the cells are taken");
      } else {
        v.Group = *group;
        // The members are looked up once, as the file is read, and become the view's cells; a
        // group with none leaves the view in place, empty.
        cells = config_.GroupMembers(v.Group);
        if (cells.empty())
          Problem(LineOf(*t.get("group")), owner + "no camera is in group " + Quoted(v.Group));
      }
    }
    // The grid that fits the number of cameras stands in both when no layout is given and when the
    // one given cannot be parsed.
    const TLayout fitting = GridFor(static_cast<int>(cells.size()));
    v.Layout = fitting;
    if (auto text = String(t, "layout", owner)) {
      if (auto layout = ParseLayout(*text))
        v.Layout = *layout;
      else
        Problem(LineOf(*t.get("layout")),
                owner + "layout \"" + *text +
                    "\" is not RxC (1x1 to 8x8) nor 1+5, 1+7, 1+12 or 2+8; it is shown as " + fitting.Text());
    }
    // Five cameras in a 2x2 layout are one too many for its 4 cells: the view is kept and the
    // fifth camera is not shown.
    if (static_cast<int>(cells.size()) > v.Layout.CellCount()) {
      Problem(LineOf(*t.get(v.Group.empty() ? "cells" : "group")),
              owner + std::to_string(cells.size()) + " cameras for the " +
                  std::to_string(v.Layout.CellCount()) + " cells of " + v.Layout.Text() + "; the first " +
                  std::to_string(v.Layout.CellCount()) + " are shown");
    }
    // Done before the names are checked, so that cameras past the layout's last cell, already
    // reported above, are not looked up.
    v.Cells = FillCells(cells, v.Layout);
    if (const toml::node* list = t.get("cells")) {
      for (size_t i = 0; i < v.Cells.size(); ++i) {
        // Only names from a cells list are looked up, since a group's members are cameras by
        // themselves. An unknown one is blanked in place, not erased, so the cells after it do not
        // move.
        if (v.Cells[i].empty() || config_.FindCamera(v.Cells[i])) continue;
        const toml::array* items = list->as_array();
        // The problem points at the item's own line in a list spread over several; cells written
        // as a single string have no items, and the key's value gives the line.
        const toml::node* item = items && i < items->size() ? items->get(i) : list;
        Problem(LineOf(*item), owner + "no camera " + Quoted(v.Cells[i]) + "; cell " + std::to_string(i + 1) +
                                   " is left empty");
        v.Cells[i].clear();
      }
    }
    // 0 stands for no screen chosen, which the range from 1 keeps apart from any number the file
    // can give.
    v.Screen = static_cast<int>(Integer(t, "screen", owner, 1, 64).value_or(0));
    if (const toml::node* keep = t.get("keepaspect")) {
      if (const auto* b = keep->as_boolean())
        v.KeepAspect = b->get();
      else
        Problem(LineOf(*keep), owner + "'keepaspect' must be true or false");
    }
    config_.Views.push_back(std::move(v));
  }

  // Keeps the steps that name a view or a group with cameras. A tour left with none is dropped,
  // whether its steps were all bad or the key is missing.
  void ReadTour(const toml::table& t) {
    CheckKeys(t, "tour", {"name", "steps", "seconds"});
    const auto name = UniqueName(t, "tour", tourLines_);
    if (!name) return;
    const std::string owner = "tour " + Quoted(*name) + ": ";
    TTour tour;
    tour.Name = *name;
    tour.Line = LineOf(t);
    // Kept beside the strings only for the line of each step; it is null when steps is a single
    // string, and the tour's line is used then.
    const toml::array* items = t.get("steps") ? t.get("steps")->as_array() : nullptr;
    const std::vector<std::string> steps =
        Strings(t, "steps", owner, true).value_or(std::vector<std::string>{});
    for (size_t i = 0; i < steps.size(); ++i) {
      const int line = items && i < items->size() ? LineOf(*items->get(i)) : tour.Line;
      TTourStep step;
      if (steps[i].starts_with("group:")) {
        // "group:" is 6 characters long, so "group:yard" becomes a step of the group "yard".
        step = {TTourStep::TKind::Group, steps[i].substr(6)};
        if (config_.GroupMembers(step.Name).empty()) {
          Problem(line, owner + "no camera is in group " + Quoted(step.Name) + "; the step is left out");
          continue;
        }
      } else {
        step = {TTourStep::TKind::View, steps[i]};
        if (!config_.FindView(step.Name)) {
          // An empty step goes without a line of its own: Strings leaves one where it has already
          // reported an item that is not a string.
          if (!steps[i].empty())
            Problem(line, owner + "no view " + Quoted(step.Name) + "; the step is left out");
          continue;
        }
      }
      tour.Steps.push_back(std::move(step));
    }
    tour.Seconds =
        static_cast<int>(Integer(t, "seconds", owner, 1, kMaxTourSeconds).value_or(kDefaultTourSeconds));
    if (tour.Steps.empty()) {
      Problem(tour.Line, owner + "no step to show; it is left out");
      return;
    }
    config_.Tours.push_back(std::move(tour));
  }

  std::string fileName_;
  TWallConfig& config_;
  std::vector<std::pair<int, std::string>> problems_;
  // The line where each name was first seen, quoted when a second entry has it.
  std::map<std::string, int> cameraLines_, viewLines_, tourLines_;
  std::vector<const toml::table*> views_, tours_;
};

// Looks at all three places a password can be: the password key and both URLs. Without one, a file
// others can read loads with no complaint.
bool HoldsPassword(const TWallConfig& config) {
  return std::any_of(config.Cameras.begin(), config.Cameras.end(), [](const TCamera& c) {
    return !c.Password.empty() || UrlHasPassword(c.Url) || UrlHasPassword(c.Main);
  });
}

}  // namespace

std::string DefaultCamerasFilePath() {
  return SettingsDirectory() + "/cameras.toml";
}

TWallConfig ReadCamerasText(std::string_view text, const std::string& fileName, bool readableByOthers) {
  TWallConfig config;
  TReader reader(fileName, config);
  std::vector<TTomlProblem> syntax;
  const toml::table root = ParseTomlTolerant(text, syntax);
  // Handed over before Lines() is called, so that syntax faults are sorted in with the others.
  for (const TTomlProblem& p : syntax) reader.Problem(p.Line, p.What);
  reader.Read(root);
  config.Problems = reader.Lines();
  if (readableByOthers && HoldsPassword(config)) {
    for (TCamera& c : config.Cameras) {
      // Must come before the lines below it, which remove the very passwords it looks for. It is
      // set camera by camera, while the config's flag speaks for the file.
      c.PasswordWithheld = !c.Password.empty() || UrlHasPassword(c.Url) || UrlHasPassword(c.Main);
      c.Url = UrlWithoutPassword(c.Url);
      c.Main = UrlWithoutPassword(c.Main);
      c.Password.clear();
    }
    config.PasswordsWithheld = true;
    // Put in front after the sort, as it concerns the whole file and has no line number.
    config.Problems.insert(
        config.Problems.begin(),
        fileName + " is readable by others (chmod 600 it): passwords are not read from it");
  }
  return config;
}

TCamerasLoad LoadCamerasFile(const std::string& path) {
  TCamerasLoad load;
  load.Path = path;
  // Problem lines carry the bare file name; the full path appears only when the file cannot be
  // read.
  const std::string fileName = std::filesystem::path(path).filename().string();
  const TFileText file = ReadUserFile(path, kMaxCamerasFileBytes);
  load.Found = file.Found;
  // A file neither found nor in error leaves the config empty and without a problem. For one that
  // was read, either read bit is enough: mode 640 withholds the passwords, 600 does not.
  if (!file.Error.empty())
    load.Config.Problems.push_back(fileName + ": cannot read " + path + ": " + file.Error);
  else if (file.Found)
    load.Config = ReadCamerasText(file.Text, fileName, (file.Mode & (S_IRGRP | S_IROTH)) != 0);
  return load;
}

}  // namespace npk
