/*
 * Keeps class entries in a text file of bracketed sections holding key=value lines. A change reads
 * the whole file into a list of sections, edits that list and writes all of it back through a
 * temporary file, so sections of other classes are carried along. Nothing is cached between calls.
 */
#include "platform/ClassRegistry.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/TextConv.h"

namespace npk {

namespace {
struct Section {
  std::string name;
  std::vector<std::string> lines;
};

std::vector<Section> ReadSections(const std::string& path) {
  // Starts with an unnamed section, so back() is valid for lines ahead of the first header; a file
  // that cannot be opened yields just this one.
  std::vector<Section> sections{{"", {}}};
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    // The size test keeps front() and back() off an empty line. "[abc]" has 5 characters, so
    // substr(1, 3) gives "abc".
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
      sections.push_back({t.substr(1, t.size() - 2), {}});
    else if (!t.empty())
      sections.back().lines.push_back(t);
  }
  return sections;
}

bool WriteSections(const std::string& path, const std::vector<Section>& sections) {
  std::error_code ec;
  const auto dir = std::filesystem::path(path).parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  const std::string tmp = path + ".tmp";
  {
    // The inner scope closes the stream, and so flushes it, before the rename.
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& s : sections) {
      // An unnamed section without lines leaves no trace; one with lines is written without a
      // header and so reads back as unnamed.
      if (s.name.empty() && s.lines.empty()) continue;
      if (!s.name.empty()) out << '[' << s.name << "]\n";
      for (const auto& l : s.lines) out << l << '\n';
      out << '\n';
    }
    if (!out) return false;
  }
  // Replace in one step, so a reader never sees half a registry.
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}
}  // namespace

bool RegisterClassEntry(const std::string& registryPath, const std::string& classId,
                        const RegistryValues& values) {
  auto sections = ReadSections(registryPath);
  // Erasing every match first also clears duplicates; the new entry then goes to the end of the
  // file.
  std::erase_if(sections, [&](const Section& s) { return SameText(s.name, classId); });
  Section s{classId, {}};
  for (const auto& [k, v] : values) s.lines.push_back(k + "=" + v);
  sections.push_back(std::move(s));
  return WriteSections(registryPath, sections);
}

bool UnregisterClassEntry(const std::string& registryPath, const std::string& classId) {
  if (!std::filesystem::exists(registryPath)) return true;
  auto sections = ReadSections(registryPath);
  std::erase_if(sections, [&](const Section& s) { return SameText(s.name, classId); });
  return WriteSections(registryPath, sections);
}

RegistryValues ReadClassEntry(const std::string& registryPath, const std::string& classId) {
  RegistryValues values;
  for (const auto& s : ReadSections(registryPath)) {
    if (!SameText(s.name, classId)) continue;
    for (const auto& l : s.lines) {
      // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". A later line with the
      // same key replaces the earlier value.
      const auto eq = l.find('=');
      if (eq != std::string::npos) values[Trim(l.substr(0, eq))] = Trim(l.substr(eq + 1));
    }
  }
  return values;
}

}  // namespace npk
