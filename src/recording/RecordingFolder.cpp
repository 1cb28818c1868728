/*
 * Decides from text alone where a recording goes, without touching the disk. PlaceRecording checks
 * the folder and directory first, then the file name; the first failure fills refusal and returns.
 * The place is filled when no check failed, so a caller tests refusal before using it. PathParts
 * splits the text both for the checks and for the joined path, so the parts that were checked are
 * the parts that get joined.
 */
#include "recording/RecordingFolder.h"

#include <vector>

#include "platform/TextConv.h"

namespace npk {

namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there, count
// as below 0x20 and get accented names refused.
bool HasControlCharacter(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// ".jpg, .mjp or .avi"
std::string ExtensionList(std::span<const std::string_view> extensions) {
  std::string list;
  size_t k = 0;
  for (const std::string_view e : extensions) {
    if (k > 0) list += k + 1 == extensions.size() ? " or " : ", ";
    list += e;
    ++k;
  }
  return list;
}

// Why the parts of a page's folder (what = "directory") or name ("file name")
// would leave the folder or hide in it; empty when they do not.
std::string PartsRefusal(std::string_view what, std::string_view text, bool lastIsName) {
  const std::vector<std::string_view> parts = PathParts(text);
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string_view part = parts[k];
    // Tested ahead of the hidden check, since ".." starts with a dot too and would get the wrong
    // message. A lone "." falls through and is refused as hidden.
    if (part == "..") return std::string(what) + " " + std::string(text) + " has a \"..\" segment";
    if (!part.starts_with('.')) continue;
    if (lastIsName && k + 1 == parts.size())
      return std::string(what) + " " + std::string(text) + " starts with \".\"";
    return std::string(what) + " " + std::string(text) + " names a hidden folder (" + std::string(part) + ")";
  }
  return {};
}

std::string JoinRelative(std::string_view directory, std::string_view filename) {
  std::string relative;
  for (const std::string_view text : {directory, filename})
    for (const std::string_view part : PathParts(text)) {
      if (!relative.empty()) relative += '/';
      relative += part;
    }
  return relative;
}

// The checks both kinds of name share: the folder, the directory.
std::string FolderAndDirectoryRefusal(std::string_view folder, std::string_view directory) {
  if (folder.empty()) return "no recording folder";
  if (HasControlCharacter(directory)) return "directory has a control character";
  // PathParts drops a leading "/", so without this test "/etc" would quietly become "etc" beneath
  // the folder instead of being refused.
  if (directory.starts_with('/'))
    return "a page records only into the recording folder (" + std::string(folder) + ")";
  return PartsRefusal("directory", directory, false);
}

}  // namespace

// The parts are views into path, so its text must outlive them.
std::vector<std::string_view> PathParts(std::string_view path) {
  std::vector<std::string_view> parts;
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string TRecordingPlace::Path() const {
  if (relative.empty()) return folder;
  return folder.ends_with('/') ? folder + relative : folder + "/" + relative;
}

TPlacement PlaceRecording(std::string_view folder, std::string_view directory, std::string_view filename,
                          std::span<const std::string_view> extensions) {
  TPlacement p;
  p.refusal = FolderAndDirectoryRefusal(folder, directory);
  if (!p.refusal.empty()) return p;
  if (HasControlCharacter(filename)) {
    p.refusal = "file name has a control character";
    return p;
  }
  if (filename.starts_with('/')) {
    p.refusal = "a page records only into the recording folder (" + std::string(folder) + ")";
    return p;
  }
  p.refusal = PartsRefusal("file name", filename, true);
  if (!p.refusal.empty()) return p;
  const std::vector<std::string_view> parts = PathParts(filename);
  // Lowered so that "CAM.AVI" matches ".avi"; the extensions themselves must come in lower case.
  // An empty file name gives an empty name, which matches nothing and is refused below.
  const std::string name = parts.empty() ? std::string() : LowerCase(std::string(parts.back()));
  bool known = false;
  for (const std::string_view e : extensions) known = known || (name.size() > e.size() && name.ends_with(e));
  if (!known) {
    p.refusal = "file name " + std::string(filename) + " does not end in " + ExtensionList(extensions);
    return p;
  }
  p.place = {std::string(folder), JoinRelative(directory, filename)};
  return p;
}

// On success place.relative ends in the literal "generated.KIND": it shows that the directory and
// the kind are acceptable and is not the name to write to.
TPlacement PlaceGeneratedRecording(std::string_view folder, std::string_view directory, std::string_view kind,
                                   std::span<const std::string_view> extensions) {
  // A generated name is the address with "_" for ".", digits and the kind:
  // only its kind can be refused.
  TPlacement p = PlaceRecording(folder, directory, "generated." + std::string(kind), extensions);
  if (p.refusal.starts_with("file name "))
    p.refusal = "file name *." + std::string(kind) + p.refusal.substr(p.refusal.find(" does not end"));
  return p;
}

std::string UserRecordingFolder(std::string_view fromSettings, std::string_view defaultFolder,
                                std::string_view currentDirectory) {
  std::string folder(fromSettings.empty() ? defaultFolder : fromSettings);
  // The default passes through here too, so it may be relative. With "/home/u" as current
  // directory, "rec/" becomes "/home/u/rec/" and then loses its last "/"; a lone "/" keeps it.
  if (!folder.starts_with('/')) folder = std::string(currentDirectory) + "/" + folder;
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  return folder;
}

}  // namespace npk
