// The layering of src/: which folder may include what. One table says it; the
// test names every file and line that breaks it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Stands in the table for every header of Qt Widgets.
const std::string kWidgets = "<Qt Widgets>";
const std::string kControlHeader = "control/NPKaltoImpl.h";

// Folder (under src/) -> include prefixes it must not use. Only the control
// itself includes the control's header.
const std::map<std::string, std::vector<std::string>> kForbidden = {
    {"platform",
     {"control/", "display/", "net/", "pipeline/", "recording/", "host/", "sources/", "wall/", "review/",
      kWidgets}},
    {"net", {"control/", "display/", "host/", "sources/", "wall/", "review/", kWidgets}},
    {"pipeline", {"control/", "display/", "host/", "sources/", "wall/", "review/", kWidgets}},
    {"recording", {"control/", "display/", "host/", "sources/", "wall/", "review/", kWidgets}},
    {"sources", {"control/", "display/", "host/", "wall/", "review/", kWidgets}},
    {"review", {"control/", "display/", "host/", "wall/", kWidgets}},
    {"wall", {"control/", "display/", "host/", kWidgets}},
    {"onvif",
     {"control/", "display/", "host/", "sources/", "pipeline/", "recording/", "wall/", "review/", kWidgets}},
    {"display", {"control/", "host/", "wall/"}},
    {"control", {"host/", "wall/"}},
    {"host", {kControlHeader}},
};

struct TInclude {
  int line;
  std::string name;  // as written, without the quotes or brackets
  bool angled;
};

std::vector<TInclude> IncludesOf(const fs::path& file) {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<TInclude> out;
  std::ifstream in(file);
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    std::smatch m;
    if (std::regex_search(text, m, include)) out.push_back({n, m[2].str(), m[1].str() == "<"});
  }
  return out;
}

// A quoted include as a path under src/, whether written from src/ or from
// the including file's own folder ("../control/X.h", "X.h").
std::string UnderSource(const fs::path& root, const fs::path& file, const std::string& name) {
  const fs::path local = (file.parent_path() / name).lexically_normal();
  if (fs::exists(local)) return local.lexically_relative(root).generic_string();
  return fs::path(name).lexically_normal().generic_string();
}

bool Breaks(const std::string& rule, const TInclude& inc, const std::string& resolved,
            const std::set<std::string>& widgetHeaders) {
  if (rule == kWidgets)
    return inc.angled && (inc.name.starts_with("QtWidgets") || widgetHeaders.count(inc.name) > 0);
  return !inc.angled && resolved.starts_with(rule);
}

// Every include in `root` that the table forbids, as "file:line: include".
std::vector<std::string> Offences(const fs::path& root, const std::set<std::string>& widgetHeaders) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const fs::path rel = entry.path().lexically_relative(root);
    const std::string folder = rel.begin()->string();
    std::vector<std::string> rules;
    if (auto it = kForbidden.find(folder); it != kForbidden.end()) rules = it->second;
    if (folder != "control") rules.push_back(kControlHeader);
    for (const TInclude& inc : IncludesOf(entry.path())) {
      const std::string resolved = inc.angled ? inc.name : UnderSource(root, entry.path(), inc.name);
      for (const std::string& rule : rules) {
        if (Breaks(rule, inc, resolved, widgetHeaders)) {
          out.push_back(rel.generic_string() + ":" + std::to_string(inc.line) + ": " + inc.name);
          break;
        }
      }
    }
  }
  return out;
}

std::set<std::string> WidgetHeaders(const fs::path& dir) {
  std::set<std::string> names;
  if (!fs::is_directory(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

TEST(IncludeRules, TheSourceTreeKeepsThem) {
  const fs::path root = NPK_SOURCE_ROOT;
  const std::set<std::string> widgets = WidgetHeaders(NPK_QT_WIDGETS_HEADERS);
  ASSERT_TRUE(widgets.count("QWidget")) << "no Qt Widgets headers in " << NPK_QT_WIDGETS_HEADERS;
  // A folder the table does not know has no rules: a renamed or new one must
  // be placed in it.
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_directory()) {
      EXPECT_TRUE(kForbidden.count(entry.path().filename().string()))
          << entry.path().filename() << " has no row in the table";
    }
  }
  const std::vector<std::string> offences = Offences(root, widgets);
  EXPECT_TRUE(offences.empty()) << Joined(offences);
}

// Every unit under src/ (a .h and its .cpp, folder/Name) has its line in the
// map, as `folder/Name`: a file the map does not name is a room nobody can find.
std::vector<std::string> UnmappedUnits(const fs::path& root, const std::string& map) {
  std::set<std::string> units;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    fs::path rel = entry.path().lexically_relative(root);
    rel.replace_extension();
    units.insert(rel.generic_string());
  }
  std::vector<std::string> out;
  for (const std::string& unit : units)
    if (map.find("`" + unit + "`") == std::string::npos) out.push_back(unit);
  return out;
}

TEST(IncludeRules, TheMapNamesEveryUnit) {
  std::ifstream in(NPK_ARCHITECTURE_MAP);
  ASSERT_TRUE(in) << NPK_ARCHITECTURE_MAP;
  const std::string map((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::string> missing = UnmappedUnits(NPK_SOURCE_ROOT, map);
  EXPECT_TRUE(missing.empty()) << "without a line in docs/architecture.md:\n" << Joined(missing);

  // And the check itself: a unit the map does not name is found.
  const fs::path root = fs::temp_directory_path() / ("npk-map-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "net");
  std::ofstream(root / "net" / "Known.h") << "";
  std::ofstream(root / "net" / "Known.cpp") << "";
  std::ofstream(root / "net" / "Unknown.cpp") << "";
  EXPECT_EQ(UnmappedUnits(root, "- `net/Known`: named.\n"), std::vector<std::string>{"net/Unknown"});
  fs::remove_all(root);
}

// The scan itself, on a small tree that breaks each kind of rule once.
TEST(IncludeRules, TheScanNamesEachOffendingFileAndLine) {
  const fs::path root = fs::temp_directory_path() / ("npk-include-rules-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (const char* dir : {"platform", "net", "display", "control", "host"})
    fs::create_directories(root / dir);
  auto write = [&](const char* rel, const std::string& text) { std::ofstream(root / rel) << text; };
  write("control/NPKaltoImpl.h", "#pragma once\n");
  write("control/Own.cpp", "#include \"control/NPKaltoImpl.h\"\n#include <QWidget>\n");
  write("platform/Low.cpp", "#include <string>\n#include \"net/Up.h\"\n");
  write("net/Up.h", "#pragma once\n#include <QImage>\n  #  include <QLabel>\n#include <QtWidgets/QMenu>\n");
  write("display/Member.cpp", "#include \"display/Ok.h\"\n#include \"../control/NPKaltoImpl.h\"\n");
  write("display/Ok.h", "#include <QWidget>\n");
  write("host/Main.cpp", "#include \"control/NPKalto_TLB.h\"\n#include \"control/NPKaltoImpl.h\"\n");
  std::vector<std::string> got = Offences(root, {"QWidget", "QLabel", "QMenu"});
  std::sort(got.begin(), got.end());
  const std::vector<std::string> want = {
      "display/Member.cpp:2: ../control/NPKaltoImpl.h",
      "host/Main.cpp:2: control/NPKaltoImpl.h",
      "net/Up.h:3: QLabel",
      "net/Up.h:4: QtWidgets/QMenu",
      "platform/Low.cpp:2: net/Up.h",
  };
  EXPECT_EQ(got, want) << Joined(got);
  fs::remove_all(root);
}

}  // namespace
