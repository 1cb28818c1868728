// Feeds arbitrary bytes to the reader of a recording directory's index: what
// it keeps must write back as it read, and read again the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "review/IndexFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<npk::TIndexEntry> entries = npk::ReadIndexText(text);
  for (const auto& e : entries) {
    if (e.name.empty() || e.name.find('/') != std::string::npos || e.size < 0) std::abort();
    if (e.recording && (e.part.endUs <= e.part.startUs || e.part.width <= 0 || e.part.height <= 0))
      std::abort();
  }
  const std::string written = npk::WriteIndexText(entries);
  int dropped = -1;
  const std::vector<npk::TIndexEntry> again = npk::ReadIndexText(written, &dropped);
  if (dropped != 0 || again.size() != entries.size() || npk::WriteIndexText(again) != written) std::abort();
  return 0;
}
