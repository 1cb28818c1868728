#include "wall/CamerasEdit.h"

#include <algorithm>
#include <sstream>

#include "wall/CamerasFile.h"
#include "wall/TomlRecovery.h"
#include "wall/UserFile.h"

namespace npk {

namespace {

struct TEdit {
  size_t start = 0;
  size_t end = 0;
  std::string text;
};

std::string_view NewlineOf(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// The offset of line n's first byte (from 1); text.size() past the last.
size_t LineStart(std::string_view text, size_t line) {
  size_t at = 0;
  for (size_t n = 1; n < line; ++n) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return text.size();
    at = nl + 1;
  }
  return at;
}

bool OnlyBlanks(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The cells without the empty ones at the end, one row of the layout's grid
// a line when they are more than a row: a view of 20 cameras stays readable.
std::string CellsValue(const TView& view, std::string_view nl) {
  std::vector<std::string> cells = view.Cells;
  while (!cells.empty() && cells.back().empty()) cells.pop_back();
  const size_t row = static_cast<size_t>(std::max(1, view.Layout.Columns));
  std::string out = "[";
  if (cells.size() <= row) {
    for (size_t i = 0; i < cells.size(); ++i) out += (i ? ", " : "") + TomlQuoted(cells[i]);
    return out + "]";
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    out += i % row == 0 ? std::string(nl) + "  " : std::string(" ");
    out += TomlQuoted(cells[i]) + ",";
  }
  return out + std::string(nl) + "]";
}

std::string StringsValue(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + TomlQuoted(items[i]);
  return out + "]";
}

// The entries of one kind ([[view]]) and the one of a name among them.
struct TEntries {
  const toml::array* list = nullptr;
  const toml::table* named = nullptr;
  bool inlineWritten = false;  // "view = [{...}]": no [[view]] block can follow it
};

TEntries FindEntries(const toml::table& root, const char* kind, const std::string& name) {
  TEntries found;
  found.list = root.get_as<toml::array>(kind);
  if (!found.list) return found;
  for (const toml::node& entry : *found.list) {
    const toml::table* t = entry.as_table();
    if (!t) continue;
    if (t->is_inline()) found.inlineWritten = true;
    const auto* n = t->get_as<std::string>("name");
    if (!found.named && n && n->get() == name) found.named = t;
  }
  return found;
}

// Where a line after the table's last value begins: the place of a new key.
size_t LastLine(const toml::table& t) {
  size_t line = t.source().begin.line;
  for (auto&& [key, value] : t) line = std::max<size_t>(line, value.source().end.line);
  return line;
}

// The text to put at the start of line `line` (past the end: at the end,
// after a newline of its own when the text has none).
TEdit InsertAtLine(std::string_view text, size_t line, std::string lines, std::string_view nl) {
  const size_t at = LineStart(text, line);
  if (at == text.size() && !text.empty() && text.back() != '\n') lines = std::string(nl) + lines;
  // A block in a new file needs no blank line before it.
  if (text.empty() && lines.starts_with(nl)) lines.erase(0, nl.size());
  return {at, at, std::move(lines)};
}

// A key and its value taken out: whole lines when nothing else stands on them.
TEdit Removal(std::string_view text, const toml::key& key, const toml::node& value) {
  size_t start = OffsetOf(text, key.source().begin);
  size_t end = OffsetOf(text, value.source().end);
  const size_t lineStart = LineStart(text, key.source().begin.line);
  const size_t lineEnd = std::min(
      text.size(), text.find('\n', end) == std::string_view::npos ? text.size() : text.find('\n', end) + 1);
  const std::string_view after = text.substr(end, lineEnd - end);
  const size_t hash = after.find('#');
  if (OnlyBlanks(text.substr(lineStart, start - lineStart)) && OnlyBlanks(after.substr(0, hash))) {
    start = lineStart;
    end = lineEnd;
  }
  return {start, end, {}};
}

TEdit Replacement(std::string_view text, const toml::node& value, std::string replacement) {
  return {OffsetOf(text, value.source().begin), OffsetOf(text, value.source().end), std::move(replacement)};
}

std::string Applied(std::string_view text, std::vector<TEdit> edits) {
  std::sort(edits.begin(), edits.end(), [](const TEdit& a, const TEdit& b) { return a.start > b.start; });
  std::string out(text);
  for (const TEdit& e : edits) out.replace(e.start, e.end - e.start, e.text);
  return out;
}

// The keys a view is written with, in order; an empty value is a key it must not have.
std::vector<std::pair<std::string, std::string>> ViewKeys(const TView& view, const toml::table* existing,
                                                          std::string_view nl) {
  const bool keepaspectWritten = existing && existing->get("keepaspect");
  return {
      {"layout", TomlQuoted(view.Layout.Text())},
      {"cells", view.Group.empty() ? CellsValue(view, nl) : ""},
      {"group", view.Group.empty() ? "" : TomlQuoted(view.Group)},
      {"screen", view.Screen > 0 ? std::to_string(view.Screen) : ""},
      {"keepaspect", keepaspectWritten || !view.KeepAspect ? (view.KeepAspect ? "true" : "false") : ""},
  };
}

std::string Block(const char* kind, const std::vector<std::pair<std::string, std::string>>& keys,
                  std::string_view nl) {
  std::string out = std::string(nl) + "[[" + kind + "]]" + std::string(nl);
  for (const auto& [key, value] : keys)
    if (!value.empty()) out += key + " = " + value + std::string(nl);
  return out;
}

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

std::string Printed(const toml::node& node) {
  std::ostringstream out;
  out << toml::node_view<const toml::node>(&node);
  return out.str();
}

// Whether the edited text reads back with the view as it was saved and no
// fault the text did not have before.
bool ReadsBack(std::string_view before, const std::string& after, const char* kind, const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& keys) {
  std::vector<TTomlProblem> was, is;
  (void)ParseTomlTolerant(before, was);
  const toml::table root = ParseTomlTolerant(after, is);
  if (is.size() > was.size()) return false;
  const TEntries entries = FindEntries(root, kind, name);
  if (!entries.named) return false;
  for (const auto& [key, value] : keys) {
    const toml::node* node = entries.named->get(key);
    if (value.empty() != (node == nullptr)) return false;
    if (!node) continue;
    // The value as it stands in the new text, compared by what it means.
    std::vector<TTomlProblem> ignored;
    const toml::table wanted = ParseTomlTolerant("v = " + value, ignored);
    const toml::node* want = wanted.get("v");
    if (!want || Printed(*want) != Printed(*node)) return false;
  }
  return true;
}

std::optional<std::string> ReadText(const std::string& path, std::string* error) {
  TFileText file = ReadUserFile(path, kMaxCamerasFileBytes);
  if (!file.Error.empty()) {
    Fail(error, "cannot read " + path + ": " + file.Error);
    return std::nullopt;
  }
  return std::move(file.Text);
}

}  // namespace

std::string TomlQuoted(std::string_view s) {
  // The library's own writing of a string: quotes and escapes as TOML has
  // them, the text's characters kept as they are.
  std::ostringstream out;
  out << toml::toml_formatter{toml::value<std::string>(std::string(s)),
                              toml::format_flags::allow_unicode_strings};
  return out.str();
}

std::optional<std::string> WithViewSaved(std::string_view text, const TView& view, std::string* error) {
  if (view.Name.empty() || view.Layout.Kind == TLayoutKind::Invalid) {
    Fail(error, "a view needs a name and a layout");
    return std::nullopt;
  }
  const std::string_view nl = NewlineOf(text);
  std::vector<TTomlProblem> ignored;
  const toml::table root = ParseTomlTolerant(text, ignored);
  const TEntries views = FindEntries(root, "view", view.Name);
  if (views.inlineWritten) {
    Fail(error, "the file writes its views inline (view = [...]); save the view there by hand");
    return std::nullopt;
  }
  const auto keys = ViewKeys(view, views.named, nl);
  std::vector<TEdit> edits;
  if (views.named) {
    const toml::table& t = *views.named;
    std::string added;
    for (const auto& [key, value] : keys) {
      bool present = false;
      for (auto&& [k, v] : t) {
        if (k.str() != key) continue;
        present = true;
        edits.push_back(value.empty() ? Removal(text, k, v) : Replacement(text, v, value));
      }
      if (!present && !value.empty()) added += key + " = " + value + std::string(nl);
    }
    if (!added.empty()) edits.push_back(InsertAtLine(text, LastLine(t) + 1, added, nl));
  } else {
    std::vector<std::pair<std::string, std::string>> all = {{"name", TomlQuoted(view.Name)}};
    all.insert(all.end(), keys.begin(), keys.end());
    const size_t line = views.list && !views.list->empty()
                            ? LastLine(*views.list->back().as_table()) + 1
                            : static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 2;
    edits.push_back(InsertAtLine(text, line, Block("view", all, nl), nl));
  }
  std::string out = Applied(text, std::move(edits));
  if (!ReadsBack(text, out, "view", view.Name, keys)) {
    Fail(error, "the view '" + view.Name + "' would not read back from the edited file; it is not saved");
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> WithCameraAdded(std::string_view text, const TCamera& camera, std::string* error) {
  const std::string_view nl = NewlineOf(text);
  std::vector<TTomlProblem> ignored;
  const toml::table root = ParseTomlTolerant(text, ignored);
  const TEntries cameras = FindEntries(root, "camera", camera.Name);
  if (camera.Name.empty() || cameras.named) {
    Fail(error, camera.Name.empty() ? "a camera needs a name"
                                    : "a camera named '" + camera.Name + "' is there already");
    return std::nullopt;
  }
  if (cameras.inlineWritten) {
    Fail(error, "the file writes its cameras inline (camera = [...]); add the camera there by hand");
    return std::nullopt;
  }
  auto optional = [](const std::string& s) { return s.empty() ? std::string() : TomlQuoted(s); };
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"name", TomlQuoted(camera.Name)},
      {"url", optional(camera.Url)},
      {"main", optional(camera.Main)},
      {"groups", camera.Groups.empty() ? "" : StringsValue(camera.Groups)},
      {"record", optional(camera.Record)},
      {"onvif", optional(camera.Onvif)},
      {"user", optional(camera.User)},
      {"password", optional(camera.Password)},
  };
  const size_t line = cameras.list && !cameras.list->empty()
                          ? LastLine(*cameras.list->back().as_table()) + 1
                          : static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 2;
  std::string out = Applied(text, {InsertAtLine(text, line, Block("camera", keys, nl), nl)});
  if (!ReadsBack(text, out, "camera", camera.Name, keys)) {
    Fail(error, "the camera '" + camera.Name + "' would not read back from the edited file; it is not added");
    return std::nullopt;
  }
  return out;
}

bool SaveViewToFile(const std::string& path, const TView& view, std::string* error) {
  const auto text = ReadText(path, error);
  if (!text) return false;
  const auto out = WithViewSaved(*text, view, error);
  return out && WriteFileAtomically(path, *out, error);
}

bool AddCameraToFile(const std::string& path, const TCamera& camera, std::string* error) {
  const auto text = ReadText(path, error);
  if (!text) return false;
  const auto out = WithCameraAdded(*text, camera, error);
  return out && WriteFileAtomically(path, *out, error);
}

}  // namespace npk
