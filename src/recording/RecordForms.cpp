/*
 * Turns settings and paths into recording names, and checks or builds the few bytes around
 * recorded frames. The extension helpers share one search, so replaced extensions and part names
 * split a path at the same dot. GeneratedFileName adds the dot before kind itself, which fits the
 * dotless text that DownloadKindOf returns.
 */
#include "recording/RecordForms.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "platform/TextConv.h"

namespace npk {

namespace {

// Position of the extension's "." in the last path element, or npos.
size_t ExtensionDot(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // In "/rec.d/clip" the dot at 4 lies before the slash at 6, so it belongs to a folder.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

}  // namespace

std::string DownloadKindOf(const std::string& filename) {
  const size_t dot = filename.rfind('.');
  if (dot == std::string::npos) return "mjp";
  return LowerCase(filename.substr(dot + 1));
}

// The recorder reads the kind from "*.avi" before a generated name replaces it; that name no
// longer matches here, so later calls keep it.
bool WantsGeneratedName(const std::string& filename) {
  return filename.size() <= 4 || LowerCase(filename) == "true" || filename.starts_with("*.");
}

std::string GeneratedFileName(const std::string& address, int32_t limit, const TCivilTime& at,
                              const std::string& kind) {
  std::string part = address;
  for (char& c : part)
    if (c == '.') c = '_';
  // A negative limit would become a huge size_t and keep the whole address, so it counts as 0.
  part = part.substr(0, static_cast<size_t>(std::max<int32_t>(limit, 0)));
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%04d_%02d%02d%02d", at.day, at.month, at.year, at.hour,
                at.minute, at.second);
  return part + "_" + stamp + "." + kind;
}

int32_t DriveLetterToNumber(char letter) {
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return c >= 'A' && c <= 'Z' ? c - 'A' + 1 : 3;
}

std::string FileExtension(const std::string& path) {
  const size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string ChangeFileExtension(const std::string& path, const std::string& extension) {
  const size_t dot = ExtensionDot(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

std::string SplitPartName(const std::string& path, int part) {
  const size_t dot = ExtensionDot(path);
  const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
  return stem + "-" + std::to_string(part) + FileExtension(path);
}

bool EndsWithClosingBoundary(std::span<const uint8_t> tail) {
  // The last line that opens like a delimiter decides; a picture after it
  // means the stream went on.
  static constexpr size_t kMaxBoundary = 70;
  const std::string_view text(reinterpret_cast<const char*>(tail.data()), tail.size());
  bool closing = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (line.starts_with("--")) {
      // At least one character must stand between the dashes, so "--" and "----" do not close. A
      // later "--frame" line sets the result back to false.
      closing = line.size() > 4 && line.size() <= kMaxBoundary + 4 && line.ends_with("--") &&
                std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    } else if (line.find("\xff\xd8") != std::string_view::npos) {
      closing = false;
    }
    // Without a final newline this passes the text's size and ends the loop.
    start = end + 1;
  }
  return closing;
}

size_t MjpRecordHeader(size_t frameSize, std::array<uint8_t, 6>& header) {
  // 4660 (0x1234) gives 12 34; 70000 (0x11170) gives 00 00 00 01 11 70, all in hex.
  if (frameSize < kMjpLargeFrame) {
    header[0] = static_cast<uint8_t>(frameSize >> 8);
    header[1] = static_cast<uint8_t>(frameSize);
    return 2;
  }
  const auto size = static_cast<uint32_t>(frameSize);
  header = {0,
            0,
            static_cast<uint8_t>(size >> 24),
            static_cast<uint8_t>(size >> 16),
            static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(size)};
  return 6;
}

}  // namespace npk
